#!/usr/bin/env node
// Editor benchmark in the real window, on three shapes of map of about 10,000 nodes each: balanced
// (10 children a topic), wide (100 main topics of 99 children) and balanced with long topics. For
// each: the map file opened through the real core in the editor page of build/zentrove (time to
// first paint), one add-child and one new main topic by key, and Ctrl+S, next to the engine alone
// loading the same data and adding the same topics by the same keys in the same web view, and next
// to a bare page of the same tree as nested elements adding one where the editor adds (the floor of
// an add in this web view), all in the same run. Both sides start from the library once it has
// drawn its cards' pictures; the balanced map's editor is also opened from the library in the middle
// of its card's picture, as a person does who opens a map soon after saving it.
//
//   [DISPLAY=:N] [ZT_BUILD_DIR=build] dbus-run-session -- node bench/editor/run.mjs [rounds=5] [nodes=10000] [shapes=balanced,wide,long]
//
// Starts an Xvfb display of its own when $DISPLAY is unset. Prints medians and the targets: the
// editor adds at most 20% to the engine's first paint, a save takes at most 100 ms, a new topic is
// painted within 1.5x the bare page's add and, on every shape, within 1.5x its time on the balanced
// map, and no add holds the page more than 200 ms at a time.

import { statSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeDialogs, pressElement, startEditorDesktop, tempProfile, zentroveBinary } from "../../tests/e2e/harness.mjs";
import { balancedTree, bundlePage, ensureDisplay, fmt, longTopicTree, median, pageModule, storeMap, wideTree } from "../common/start.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] ?? 5);
const nodes = Number(process.argv[3] ?? 10000);
const only = process.argv[4] ? process.argv[4].split(",") : null;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The shapes of map, each of about `nodes` topics: balanced (10 children a topic), wide (100 main
// topics of 99 children, whatever `nodes` says) and balanced with long topics (every 100th of 2,000
// characters, one of 10,000).
const shapes = [
  { name: "balanced", id: "1765800000000-bench10k", tree: () => balancedTree(nodes) },
  { name: "wide", id: "1765800000001-benchwide", tree: () => wideTree(100, 99) },
  { name: "long topics", id: "1765800000002-benchlong", tree: () => longTopicTree(nodes) },
].filter((s) => !only || only.includes(s.name.split(" ")[0]));

const countOf = (node) => 1 + (node.children ?? []).reduce((n, c) => n + countOf(c), 0);

async function main() {
  statSync(zentroveBinary);
  const script = await bundlePage(path.join(here, "page.ts"), "ztEditorBenchPage");
  const stopDisplay = await ensureDisplay();
  const profile = tempProfile();
  let app;
  try {
    for (const shape of shapes) {
      shape.data = { nodeData: shape.tree(), arrows: [], summaries: [], direction: 2 };
      shape.count = countOf(shape.data.nodeData);
      const text = storeMap(profile, shape.id, shape.data);
      console.log(`${shape.name}: ${shape.count} nodes, map file ${(text.length / 1e6).toFixed(2)} MB`);
    }

    app = await startEditorDesktop(profile, { timeoutMs: 30000 });
    const run = await pageModule(app, script, "__ztEditorBench");
    const clickTopic = async (id) => {
      // A real press: the driver's element click refuses a topic that an overlay's edge covers.
      await pressElement(app, `#map [data-nodeid="zt${id}"]`);
      await sleep(300);
    };

    await run("leave");
    const loadBefore = loadavg()[0];
    const keys = ["engine", "editor", "editorMidPicture", "engineAdd", "add", "addHandler", "addHeld", "engineMain", "main", "mainHandler", "mainHeld", "bareAdd", "bareMain", "save", "saveHandler", "floorText", "floorWrite"];
    for (const shape of shapes) {
      shape.res = Object.fromEntries(keys.map((k) => [k, []]));
      shape.saves = [];
    }
    // One round to warm caches and code paths for both, then the measured rounds; the shapes take
    // turns inside every round, so that the machine's load falls alike on each.
    // The balanced map goes last in a round: saved last, its card is the first picture the library
    // draws as the next round begins, in the middle of which its editor is opened.
    const base = shapes[0];
    const order = [...shapes.slice(1), base];
    for (let r = -1; r < rounds; r++) {
      if (r >= 0) {
        await run("libraryDrawing", base.id, base.count);
        base.res.editorMidPicture.push(await run("editorFirstPaint", base.id, base.count));
        await sleep(500);
        await closeDialogs(app);
        await run("leave");
      }
      for (const shape of order) {
        const { data, id: mapId, count } = shape;
        await run("libraryIdle");
        await sleep(300);
        const engine = await run("engineFirstPaint", data);
        const engineAdd = await run("engineAddChild");
        await sleep(300);
        const engineMain = await run("engineAddMainTopic");
        await run("engineClose");
        await sleep(200);
        const editor = await run("editorFirstPaint", mapId, count);
        await sleep(500);
        // The first visit opens the shortcuts dialog over the map: Escape closes it.
        await closeDialogs(app);
        await clickTopic(data.nodeData.id);
        const add = await run("editorAddChild");
        if (add.id !== engineAdd.id) throw new Error(`the sides added under different topics: ${engineAdd.id}, ${add.id}`);
        await sleep(300);
        const main = await run("editorAddMainTopic");
        await sleep(300);
        // Both adds undone, so that every round adds to the same map; the save writes it.
        await run("editorUndoTo", count);
        await sleep(300);
        const save = await run("editorSave");
        await sleep(300);
        const floor = await run("bareWrite", data);
        await sleep(300);
        const bareAdd = await run("bareAdd", data.nodeData, "main");
        await sleep(300);
        const bareMain = await run("bareAdd", data.nodeData, "root");
        await sleep(300);
        await run("leave");
        await sleep(300);
        if (r < 0) continue;
        const res = shape.res;
        res.engine.push(engine);
        res.engineAdd.push(engineAdd.painted);
        res.engineMain.push(engineMain.painted);
        res.editor.push(editor);
        res.add.push(add.painted);
        res.addHandler.push(add.handler);
        res.addHeld.push(add.held);
        res.main.push(main.painted);
        res.mainHandler.push(main.handler);
        res.mainHeld.push(main.held);
        res.save.push(save.total);
        res.saveHandler.push(save.handler);
        res.floorText.push(floor.text);
        res.floorWrite.push(floor.write);
        res.bareAdd.push(bareAdd);
        res.bareMain.push(bareMain);
        shape.saves.push(save);
      }
    }

    base.m = medians(base.res);
    for (const shape of shapes) {
      const m = (shape.m ??= medians(shape.res));
      const res = shape.res;
      console.log(`\n=== ${shape.name} (${shape.count} nodes): median of ${rounds} rounds`);
      const paint = m.editor / m.engine;
      console.log(`first paint   engine alone ${fmt(m.engine)}   editor page ${fmt(m.editor)}   x${paint.toFixed(2)}  (target <= 1.20: ${paint <= 1.2 ? "met" : "missed"})`);
      if (res.editorMidPicture.length) console.log(`              editor page  ${fmt(m.editorMidPicture)}   x${(m.editorMidPicture / m.engine).toFixed(2)}  opened from the library in the middle of the map's card picture`);
      console.log(`Ctrl+S        editor page  ${fmt(m.save)}   (target <= 100 ms: ${m.save <= 100 ? "met" : "missed"}; key handler's own turn ${fmt(m.saveHandler)})`);
      console.log(`              floor        ${fmt(m.floorText + m.floorWrite)}   (the same map's text made once ${fmt(m.floorText)}, written once through the channel ${fmt(m.floorWrite)})`);
      // The median round's channel calls: where the save waited.
      const typical = [...shape.saves].sort((a, b) => a.total - b.total)[Math.floor(shape.saves.length / 2)];
      for (const c of typical?.channel ?? []) console.log(`                at ${fmt(c.start)}  ${fmt(c.ms)}  ${c.command} (${(c.bytes / 1e6).toFixed(2)} MB)`);
      const held = Math.max(...res.addHeld, ...res.mainHeld);
      for (const [label, what, engineKey, key, handlerKey, floorKey] of [
        ["add-child", "Tab on a main topic", "engineAdd", "add", "addHandler", "bareAdd"],
        ["add-main", "Tab on the root", "engineMain", "main", "mainHandler", "bareMain"],
      ]) {
        const toFloor = m[key] / m[floorKey];
        const toBase = m[key] / base.m[key];
        console.log(`${label.padEnd(14)}engine alone ${fmt(m[engineKey])}   editor page ${fmt(m[key])} to its frame (${what}; key handler ${fmt(m[handlerKey])})`);
        console.log(`              floor        ${fmt(m[floorKey])}   (a bare page of the same ${shape.count} nested elements adding one, in this web view)   x${toFloor.toFixed(2)} (target <= 1.5: ${toFloor <= 1.5 ? "met" : "missed"})`);
        if (shape !== base) console.log(`              against the ${base.name} map x${toBase.toFixed(2)} (target <= 1.5: ${toBase <= 1.5 ? "met" : "missed"})`);
      }
      console.log(`longest hold  ${fmt(held)}   (the page held at a time by an add, over every round; target <= 200 ms: ${held <= 200 ? "met" : "missed"})`);
    }
    console.log(`load ${loadBefore.toFixed(1)} -> ${loadavg()[0].toFixed(1)}`);
  } finally {
    await app?.close();
    profile.cleanup();
    stopDisplay();
  }
}

function medians(res) {
  return Object.fromEntries(Object.entries(res).map(([k, v]) => [k, v.length ? median(v) : NaN]));
}

await main();
