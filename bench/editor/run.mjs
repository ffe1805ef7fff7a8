#!/usr/bin/env node
// Editor benchmark in the real window: a 10,000-node map file opened through the real core and the
// editor page of build/zentrove (time to first paint), Ctrl+S on it, and one add-child by key,
// next to the engine alone loading the same data and adding the same child by the same key in the
// same web view, in the same run, and next to a bare page of as many nested elements adding one (the
// floor of an add in this web view, which paints without a GPU). Both sides start from the library
// once it has drawn its cards' pictures; the editor is also opened from the library in the middle of the saved map's picture, as
// a person does who opens a map soon after saving it.
//
//   [DISPLAY=:N] [ZT_BUILD_DIR=build] dbus-run-session -- node bench/editor/run.mjs [rounds] [nodes]
//
// Starts an Xvfb display of its own when $DISPLAY is unset. Prints medians and the targets: the
// editor adds at most 20% to the engine's first paint, a save takes at most 100 ms, and the new
// child is painted within 1.5x the bare page's add.

import { statSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeDialogs, pressElement, startEditorDesktop, tempProfile, zentroveBinary } from "../../tests/e2e/harness.mjs";
import { balancedTree, bundlePage, ensureDisplay, fmt, median, pageModule, storeMap } from "../common/start.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] ?? 5);
const nodes = Number(process.argv[3] ?? 10000);
const MAP_ID = "1765800000000-bench10k";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  statSync(zentroveBinary);
  const script = await bundlePage(path.join(here, "page.ts"), "ztEditorBenchPage");
  const stopDisplay = await ensureDisplay();
  const profile = tempProfile();
  let app;
  try {
    const data = { nodeData: balancedTree(nodes), arrows: [], summaries: [], direction: 2 };
    const text = storeMap(profile, MAP_ID, data);
    console.log(`${nodes} nodes, map file ${(text.length / 1e6).toFixed(2)} MB`);

    app = await startEditorDesktop(profile, { timeoutMs: 30000 });
    const run = await pageModule(app, script, "__ztEditorBench");
    const clickTopic = async (id) => {
      // A real press: the driver's element click refuses a topic that an overlay's edge covers.
      await pressElement(app, `#map [data-nodeid="zt${id}"]`);
      await sleep(300);
    };

    await run("leave");
    const loadBefore = loadavg()[0];
    const res = { engine: [], editor: [], editorMidPicture: [], engineAdd: [], add: [], addHandler: [], bareAdd: [], save: [], saveHandler: [], floorText: [], floorWrite: [] };
    const saves = [];
    // One round to warm caches and code paths for both, then the measured rounds.
    for (let r = -1; r < rounds; r++) {
      // The library draws the picture of the map as saved last (never drawn yet): opened meanwhile.
      await run("libraryDrawing", MAP_ID, nodes);
      const editorMidPicture = await run("editorFirstPaint", MAP_ID, nodes);
      await sleep(500);
      await closeDialogs(app);
      await run("leave");
      await run("libraryIdle");
      await sleep(300);
      const engine = await run("engineFirstPaint", data);
      const engineAdd = await run("engineAddChild");
      await run("engineClose");
      await sleep(200);
      const editor = await run("editorFirstPaint", MAP_ID, nodes);
      await sleep(500);
      // The first visit opens the shortcuts dialog over the map: Escape closes it.
      await closeDialogs(app);
      await clickTopic(data.nodeData.id);
      const add = await run("editorAddChild");
      if (add.id !== engineAdd.id) throw new Error(`the sides added under different topics: ${engineAdd.id}, ${add.id}`);
      await sleep(300);
      const save = await run("editorSave");
      await sleep(300);
      const floor = await run("bareWrite", data);
      await sleep(300);
      const bareAdd = await run("bareAddChild", nodes, 10);
      await sleep(300);
      await run("leave");
      await sleep(300);
      if (r < 0) continue;
      res.engine.push(engine);
      res.engineAdd.push(engineAdd.painted);
      res.editor.push(editor);
      res.editorMidPicture.push(editorMidPicture);
      res.add.push(add.painted);
      res.addHandler.push(add.handler);
      res.save.push(save.total);
      res.saveHandler.push(save.handler);
      res.floorText.push(floor.text);
      res.floorWrite.push(floor.write);
      res.bareAdd.push(bareAdd);
      saves.push(save);
    }

    const m = Object.fromEntries(Object.entries(res).map(([k, v]) => [k, median(v)]));
    const ratio = m.editor / m.engine;
    console.log(`median of ${rounds} rounds`);
    console.log(`first paint   engine alone ${fmt(m.engine)}   editor page ${fmt(m.editor)}   x${ratio.toFixed(2)}  (target <= 1.20: ${ratio <= 1.2 ? "met" : "missed"})`);
    console.log(`              editor page  ${fmt(m.editorMidPicture)}   x${(m.editorMidPicture / m.engine).toFixed(2)}  opened from the library in the middle of the map's card picture`);
    console.log(`Ctrl+S        editor page  ${fmt(m.save)}   (target <= 100 ms: ${m.save <= 100 ? "met" : "missed"}; key handler's own turn ${fmt(m.saveHandler)})`);
    console.log(`              floor        ${fmt(m.floorText + m.floorWrite)}   (the same map's text made once ${fmt(m.floorText)}, written once through the channel ${fmt(m.floorWrite)})`);
    // The median round's channel calls: where the save waited.
    const typical = [...saves].sort((a, b) => a.total - b.total)[Math.floor(saves.length / 2)];
    for (const c of typical?.channel ?? []) console.log(`                at ${fmt(c.start)}  ${fmt(c.ms)}  ${c.command} (${(c.bytes / 1e6).toFixed(2)} MB)`);
    const addRatio = m.add / m.bareAdd;
    console.log(`add-child     engine alone ${fmt(m.engineAdd)}   editor page ${fmt(m.add)} to its frame (Tab on a main topic; key handler ${fmt(m.addHandler)})`);
    console.log(`              floor        ${fmt(m.bareAdd)}   (a bare page of ${nodes} nested elements adding one, in this web view)   x${addRatio.toFixed(2)} (target <= 1.5: ${addRatio <= 1.5 ? "met" : "missed"})`);
    console.log(`load ${loadBefore.toFixed(1)} -> ${loadavg()[0].toFixed(1)}`);
  } finally {
    await app?.close();
    profile.cleanup();
    stopDisplay();
  }
}

await main();
