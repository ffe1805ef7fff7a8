// Profiles one add child and its undo on a balanced map in headless Chromium, as the engine
// benchmark's rounds make them (a fresh engine drawn and refreshed, after one round before): a CPU
// profile and a browser trace of each, written to the folder given (open them in the browser's
// tools), and printed: the main thread's CPU time by trace event, its tasks from the step until
// painted (CPU time each, and how much of it rendered a frame), and the script's self time by
// function. CPU time rather than wall time, so that a loaded machine still compares.
// INVALIDATIONS=1 adds the style and layout invalidation records to the trace.
// Run: node bench/engine/profile-edit.mjs [nodes] [dir]   (default 11111, /tmp/zt-profile)
import { startEngineHarness } from "../../ui/tests/engine/harness.mjs";
import { endTracing } from "../common/trace.mjs";
import { mountAsRounds } from "./editRounds.mjs";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const n = Number(process.argv[2] ?? 11111);
const dir = process.argv[3] ?? "/tmp/zt-profile";
mkdirSync(dir, { recursive: true });

const categories = [...(process.env.INVALIDATIONS ? ["disabled-by-default-devtools.timeline.invalidationTracking"] : []), "devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "blink.user_timing", "v8.execute", "blink", "cc"];

async function record(page, name, body) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Tracing.start", { transferMode: "ReturnAsStream", traceConfig: { includedCategories: categories, recordMode: "recordContinuously" } });
  await cdp.send("Profiler.start");
  const ms = await body();
  const { profile } = await cdp.send("Profiler.stop");
  const bytes = await endTracing(cdp);
  await cdp.detach();
  writeFileSync(join(dir, `${name}.cpuprofile`), JSON.stringify(profile));
  const trace = JSON.parse(bytes.toString("utf8"));
  writeFileSync(join(dir, `${name}.trace.json`), JSON.stringify(trace));
  summarise(name, ms, trace.traceEvents ?? trace, profile);
}

/**
 * The main thread's tasks from the step to the second frame after it (the marks the step sets), each
 * with its start, CPU time and the share of it spent rendering a frame. "Painted" counts whole
 * frames: a frame whose work runs past the next tick moves every later frame, so this tells which
 * one did where the wall times alone (rounded to frames, and stretched on a loaded machine) cannot.
 */
function printFrames(events, main, mine) {
  const at = (name) => events.find((e) => main && e.pid === main.pid && e.tid === main.tid && e.name === name)?.ts;
  const t0 = at("zt-step");
  const t1 = at("zt-painted");
  if (t0 === undefined || t1 === undefined) return;
  const tasks = mine.filter((e) => e.name === "RunTask" && e.ts + e.dur >= t0 && e.ts <= t1 && (e.tdur ?? e.dur) >= 300);
  console.log("  -- tasks until painted (start from the step, CPU ms, of it rendering a frame)");
  for (const t of tasks) {
    const inside = (e) => e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur;
    const render = mine.filter((e) => e.name === "WebFrameWidgetImpl::UpdateLifecycle" && inside(e)).reduce((sum, e) => sum + (e.tdur ?? e.dur), 0);
    console.log(`  ${("+" + ((t.ts - t0) / 1000).toFixed(1)).padStart(8)} ms  ${((t.tdur ?? t.dur) / 1000).toFixed(1).padStart(6)} ms CPU${render ? `, rendering ${(render / 1000).toFixed(1)}` : ""}`);
  }
}

/** Main-thread time by event name (self time of complete events on the renderer's main thread). */
function summarise(name, ms, events, profile) {
  const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const mine = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.dur);
  const by = new Map();
  for (const e of mine) by.set(e.name, (by.get(e.name) ?? 0) + (e.tdur ?? e.dur) / 1000);
  const top = [...by.entries()].sort((a, b) => b[1] - a[1]).slice(0, 18);
  console.log(`\n== ${name} (wall ms): ${JSON.stringify(ms)}; main thread CPU ms by event:`);
  for (const [k, v] of top) console.log(`  ${v.toFixed(1).padStart(8)} ms  ${k}`);
  printFrames(events, main, mine);
  // JS self time by function.
  const self = new Map();
  const dt = profile.timeDeltas;
  const idx = new Map(profile.nodes.map((nd) => [nd.id, nd]));
  for (let i = 0; i < profile.samples.length; i++) {
    const nd = idx.get(profile.samples[i]);
    const f = nd.callFrame;
    const key = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i + 1] ?? 0) / 1000);
  }
  console.log("  -- JS self time");
  for (const [k, v] of [...self.entries()].filter(([k]) => !k.startsWith("(idle)") && !k.startsWith("(program)")).sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${v.toFixed(1).padStart(8)} ms  ${k}`);
}

const h = await startEngineHarness({ width: 1400, height: 900 });
try {
  await h.open();
  // As the benchmark's rounds: a round before, then a fresh engine drawn and refreshed once.
  await h.page.evaluate(mountAsRounds, [n, "n" + Math.floor(n / 3)]);
  const step = (what) => () =>
    h.page.evaluate(async ([n, what]) => {
      const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
      const zt = window.zt;
      // As in the benchmark, the step starts in a frame's callback, so its own rendering is that frame's.
      await paint();
      performance.mark("zt-step");
      const t0 = performance.now();
      if (what === "add") await zt.addChild(zt.findEle("n" + Math.floor(n / 3)), { id: "added", topic: "Added" });
      else zt.undo();
      const done = performance.now() - t0;
      await paint();
      const painted = performance.now() - t0;
      performance.mark("zt-painted");
      await new Promise((r) => setTimeout(r, 400));
      return { done: +done.toFixed(1), painted: +painted.toFixed(1) };
    }, [n, what]);
  await record(h.page, "add", step("add"));
  await record(h.page, "undo", step("undo"));
} finally {
  await h.close();
}
