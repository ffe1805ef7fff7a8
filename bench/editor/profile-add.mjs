#!/usr/bin/env node
// Profiles one add-child in the real window, on the engine alone over the program's page (as the
// editor benchmark's "engine alone" side), hop by hop: see profile-add.page.ts.
//
//   [SHAPE=balanced|wide] [EXTRA_CSS=...] [PROBE=1] [PERF=1] dbus-run-session -- node bench/editor/profile-add.mjs [rounds=3] [nodes=10000] [modes=tab]
//
// modes: comma-separated, taken in turn by the rounds: tab (a new child by key, with its editor),
// plain (addChild with a node, no editor), leaf (the same under the main topic's middle child, a
// leaf on the wide map), colour (a control: one topic's colour), root (Tab on the root: a new main
// topic with its editor). Per round it prints each hop (ms after the key, its length, what it was)
// until the third frame after the edit, and at the end the medians of the edit's own task and of
// its first drawn frame. SHAPE=wide profiles the editor
// bench's wide map; EXTRA_CSS is a style sheet tried over the engine's own for the run. PROBE=1
// prints instead, per round, the style and the layout that single kinds of writes leave for the
// next read. PERF=1 records the web process with `perf record` around each edit (written to
// $PERF_DIR, /tmp by default): the browser's own work, which the page cannot time.

import path from "node:path";
import { statSync } from "node:fs";
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { startEditorDesktop, tempProfile, zentroveBinary } from "../../tests/e2e/harness.mjs";
import { balancedTree, bundlePage, ensureDisplay, pageModule, webProcessOf, wideTree } from "../common/start.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] ?? 3);
const nodes = Number(process.argv[3] ?? 10000);
const modes = (process.argv[4] ?? "tab").split(",");
const perfDir = process.env.PERF_DIR ?? "/tmp";

statSync(zentroveBinary);
const script = await bundlePage(path.join(here, "profile-add.page.ts"), "ztProfileAddPage");
const stopDisplay = await ensureDisplay();
const profile = tempProfile();
let app;
try {
  app = await startEditorDesktop(profile, { timeoutMs: 30000 });
  const run = await pageModule(app, script, "__ztProfileAdd");
  // SHAPE=wide: the editor bench's wide map (100 main topics of 99 children) in place of the balanced one.
  const tree = process.env.SHAPE === "wide" ? wideTree(100, 99) : balancedTree(nodes);
  const data = { nodeData: tree, arrows: [], summaries: [], direction: 2 };
  const summary = [];
  for (let r = 0; r < rounds; r++) {
    const firstPaint = await run("setup", data, process.env.EXTRA_CSS ?? "");
    if (process.env.PROBE) {
      console.log(`\n=== round ${r}: the style and the layout one write leaves for the next read (ms)`);
      for (const [what, style, layout] of await run("probe")) console.log(`${style.toFixed(1).padStart(7)} ${layout.toFixed(1).padStart(7)}  ${what}`);
      continue;
    }
    const mode = modes[r % modes.length];
    let perf = null;
    const out = path.join(perfDir, `zt-profile-add-${r}.perf.data`);
    if (process.env.PERF) {
      perf = spawn("perf", ["record", "-F", "1500", "--call-graph", "dwarf,8192", "-p", webProcessOf(profile.env.HOME), "-o", out], { stdio: "ignore" });
      await new Promise((res) => setTimeout(res, 500));
    }
    const hops = await run("editOnce", mode);
    if (perf) {
      perf.kill("SIGINT");
      await new Promise((res) => perf.on("exit", res));
    }
    if (!process.env.QUIET) {
      console.log(`\n=== round ${r}: ${mode}${perf ? ` (perf data: ${out})` : ""}`);
      for (const h of hops) console.log(`${h.t.toFixed(1).padStart(7)} +${h.ms.toFixed(1).padStart(6)}  ${h.what}`);
    }
    // The round's own task and its first drawn frame, for the medians below (the first round warms up).
    const own = hops.find((h) => h.what.endsWith("edit's own task"));
    const first = hops.find((h) => h.what.startsWith("frame 1"));
    if (r > 0 && own && first) summary.push({ mode, firstPaint, own: own.ms, painted: first.t + first.ms });
  }
  for (const mode of modes) {
    const rows = summary.filter((s) => s.mode === mode);
    if (!rows.length) continue;
    const med = (k) => rows.map((s) => s[k]).sort((a, b) => a - b)[Math.floor(rows.length / 2)];
    console.log(`${mode}: median of ${rows.length} rounds: own task ${med("own").toFixed(1)} ms, first frame drawn ${med("painted").toFixed(1)} ms; the map's first paint ${med("firstPaint").toFixed(0)} ms`);
  }
} finally {
  await app?.close();
  profile.cleanup();
  stopDisplay();
}
