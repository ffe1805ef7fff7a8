#!/usr/bin/env node
// Editor benchmark in the real window: a 10,000-node map file opened through the real core and the
// editor page of build/zentrove (time to first paint), Ctrl+S on it, and one add-child by key,
// next to the engine alone loading the same data in the same web view, in the same run.
//
//   [DISPLAY=:N] [ZT_BUILD_DIR=build] dbus-run-session -- node bench/editor/run.mjs [rounds] [nodes]
//
// Starts an Xvfb display of its own when $DISPLAY is unset. Prints medians and the targets: the
// editor adds at most 20% to the engine's first paint, a save takes at most 100 ms, and the new
// child is painted within a frame.

import { createRequire } from "node:module";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { freePort, repoRoot, startDesktop, tempProfile, zentroveBinary } from "../../tests/e2e/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.join(repoRoot, "ui");
const rounds = Number(process.argv[2] ?? 5);
const nodes = Number(process.argv[3] ?? 10000);
const MAP_ID = "1765800000000-bench10k";
const FRAME_MS = 1000 / 60;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A balanced tree of exactly `count` nodes, ten children a node, as a user's big map grows. */
function balanced(count) {
  let made = 1;
  const root = { id: "n0", topic: "Root", children: [] };
  const queue = [root];
  while (made < count && queue.length) {
    const parent = queue.shift();
    parent.children = [];
    for (let i = 0; i < 10 && made < count; i++) {
      const child = { id: `n${made}`, topic: `Topic ${made}` };
      made++;
      parent.children.push(child);
      queue.push(child);
    }
  }
  return { nodeData: root, arrows: [], summaries: [], direction: 2 };
}

async function bundlePage() {
  const require = createRequire(path.join(uiRoot, "package.json"));
  const { build } = await import(require.resolve("vite"));
  const out = await build({
    configFile: false,
    root: uiRoot,
    logLevel: "warn",
    resolve: { alias: { "@engine": path.join(uiRoot, "engine"), "@app": path.join(uiRoot, "app") } },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: { write: false, minify: true, lib: { entry: path.join(here, "page.ts"), formats: ["iife"], name: "ztEditorBenchPage" } },
  });
  const output = (Array.isArray(out) ? out[0] : out).output;
  return output.find((o) => o.type === "chunk").code;
}

async function ensureDisplay() {
  if (process.env.DISPLAY) return () => {};
  const display = `:${600 + Math.floor(Math.random() * 300)}`;
  const xvfb = spawn("Xvfb", [display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: "ignore" });
  process.env.DISPLAY = display;
  await sleep(700);
  return () => xvfb.kill("SIGTERM");
}

const median = (xs) => {
  const v = [...xs].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1).padStart(8)} ms`;

async function main() {
  statSync(zentroveBinary);
  const script = await bundlePage();
  const stopDisplay = await ensureDisplay();
  const profile = tempProfile();
  let app;
  try {
    const data = balanced(nodes);
    const maps = path.join(profile.appData, "maps");
    mkdirSync(maps, { recursive: true });
    const now = Date.now();
    const text = JSON.stringify({ id: MAP_ID, createdAt: now, updatedAt: now, content: data }, null, 2);
    writeFileSync(path.join(maps, MAP_ID), text);
    console.log(`${nodes} nodes, map file ${(text.length / 1e6).toFixed(2)} MB`);

    app = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
    await app.command("POST", "/timeouts", { script: 600000 });
    await app.waitFor(() => app.execute(`return (document.getElementById("zentrove-app")?.childElementCount ?? 0) > 0;`), { what: "the interface", timeoutMs: 30000 });
    await app.execute(`${script}; return true;`);
    const run = async (name, ...args) => {
      const r = await app.executeAsync(
        `const done = arguments[arguments.length - 1]; const [name, args] = arguments;
         Promise.resolve(window.__ztEditorBench[name](...args)).then((v) => done({ ok: v }), (e) => done({ error: String(e?.message ?? e) }));`,
        [name, args],
      );
      if (r.error) throw new Error(`${name}: ${r.error}`);
      return r.ok;
    };
    const clickRoot = async () => {
      // The first visit opens the shortcuts dialog over the map: Escape closes it.
      if (await app.execute(`return !!document.querySelector('[role="dialog"]');`)) {
        await app.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });
        await sleep(500);
      }
      const el = await app.command("POST", "/element", { using: "css selector", value: '#map [data-nodeid="ztn0"]' });
      await app.command("POST", `/element/${Object.values(el)[0]}/click`, {});
      await sleep(300);
    };

    await run("leave");
    const res = { engine: [], editor: [], engineAdd: [], add: [], addHandler: [], save: [] };
    // One round to warm caches and code paths for both, then the measured rounds.
    for (let r = -1; r < rounds; r++) {
      const engine = await run("engineFirstPaint", data);
      const engineAdd = await run("engineAddChild");
      await run("engineClose");
      await sleep(200);
      const editor = await run("editorFirstPaint", MAP_ID, nodes);
      await sleep(500);
      await clickRoot();
      const add = await run("editorAddChild");
      await sleep(300);
      const save = await run("editorSave");
      await sleep(300);
      await run("leave");
      await sleep(300);
      if (r < 0) continue;
      res.engine.push(engine);
      res.engineAdd.push(engineAdd);
      res.editor.push(editor);
      res.add.push(add.painted);
      res.addHandler.push(add.handler);
      res.save.push(save);
    }

    const m = Object.fromEntries(Object.entries(res).map(([k, v]) => [k, median(v)]));
    const ratio = m.editor / m.engine;
    console.log(`median of ${rounds} rounds`);
    console.log(`first paint   engine alone ${fmt(m.engine)}   editor page ${fmt(m.editor)}   x${ratio.toFixed(2)}  (target <= 1.20: ${ratio <= 1.2 ? "met" : "missed"})`);
    console.log(`Ctrl+S        editor page  ${fmt(m.save)}   (target <= 100 ms: ${m.save <= 100 ? "met" : "missed"})`);
    console.log(`add-child     engine alone ${fmt(m.engineAdd)}   editor page ${fmt(m.add)} to its frame (key handler ${fmt(m.addHandler)}; target <= ${FRAME_MS.toFixed(1)} ms: ${m.add <= FRAME_MS ? "met" : "missed"})`);
  } finally {
    await app?.close();
    profile.cleanup();
    stopDisplay();
  }
}

await main();
