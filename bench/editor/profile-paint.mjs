#!/usr/bin/env node
// Profiles the editor benchmark's first paints in the real window, the engine alone and the editor
// page opened from the library, in the benchmark's order, with the CPU time of the web process's
// main thread laid over each: what showed and when, each call through the core's channel, each
// span in which the page's main thread was busy, and the frames.
//
//   [SAMPLE=1 [SAMPLE_DIR=dir]] [READS=n] [DISPLAY=:N] dbus-run-session -- node bench/editor/profile-paint.mjs [rounds=3] [nodes=10000]
//
// The main thread's CPU time comes from its scheduler statistics (ns, read every millisecond), so a
// loaded machine, which stretches wall times, still compares. SAMPLE=1 runs the script engine's
// sampling profiler over each first paint (the page's scripts then unminified in the bundle; the
// program's own only when ui/dist was built with `vite build --minify false`) and prints the
// functions that took the most samples (self and with their callees) per busy span of more than
// 20 ms; SAMPLE_DIR keeps each side's samples and trace there as JSON. READS=n first reads the map
// file n times each way the page can (text over the channel, bytes over the loopback endpoint).

import { readFileSync, readdirSync, statSync, writeFileSync, rmSync } from "node:fs";
import path from "node:path";
import { tmpdir } from "node:os";
import { fileURLToPath } from "node:url";
import { closeDialogs, startEditorDesktop, tempProfile, zentroveBinary } from "../../tests/e2e/harness.mjs";
import { balancedTree, bundlePage, ensureDisplay, pageModule, storeMap, webProcessOf } from "../common/start.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] ?? 3);
const nodes = Number(process.argv[3] ?? 10000);
const sample = !!process.env.SAMPLE;
const MAP_ID = "1765800000000-bench10k";
let dumps = 0;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** CPU ns of one thread so far. */
const threadCpu = (pid, tid) => Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]);
/** CPU ns of every thread of a process so far. */
function processCpu(pid) {
  let sum = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      sum += threadCpu(pid, tid);
    } catch {
      // ended meanwhile
    }
  }
  return sum;
}

/** Reads the main thread's CPU time every millisecond until stopped: [wall ms, cpu ms][]. */
function cpuRecorder(pid) {
  const points = [];
  const take = () => points.push([performance.timeOrigin + performance.now(), threadCpu(pid, pid) / 1e6]);
  take();
  const timer = setInterval(take, 1);
  return {
    stop() {
      clearInterval(timer);
      take();
      return points;
    },
  };
}

/** The main thread's CPU ms between two wall times, interpolated between readings. */
function cpuBetween(points, a, b) {
  const at = (t) => {
    let i = points.findIndex((p) => p[0] >= t);
    if (i < 0) return points[points.length - 1][1];
    if (i === 0) return points[0][1];
    const [t0, c0] = points[i - 1];
    const [t1, c1] = points[i];
    return t1 === t0 ? c1 : c0 + ((c1 - c0) * (t - t0)) / (t1 - t0);
  };
  return at(b) - at(a);
}

const f1 = (x, w = 7) => x.toFixed(1).padStart(w);

/** Top functions of the sampler's traces between two wall times (its timestamps are in seconds since its own start). */
function topFunctions(traces, offset, a, b, limit = 8) {
  const self = new Map();
  const total = new Map();
  let count = 0;
  for (const tr of traces) {
    const t = tr.timestamp * 1000 + offset;
    if (t < a || t > b) continue;
    count++;
    const frames = tr.frames ?? [];
    const name = (f) => `${f.name || "(anon)"}${f.lineNumber >= 0 ? `:${f.lineNumber}` : ""}`;
    if (frames.length) self.set(name(frames[0]), (self.get(name(frames[0])) ?? 0) + 1);
    for (const n of new Set(frames.map(name))) total.set(n, (total.get(n) ?? 0) + 1);
  }
  const top = (m) => [...m].sort((x, y) => y[1] - x[1]).slice(0, limit).map(([n, c]) => `${c} ${n}`);
  return { count, self: top(self), total: top(total) };
}

statSync(zentroveBinary);
// Not minified when sampling, so that the engine alone's functions have their names.
const script = await bundlePage(path.join(here, "profile-paint.page.ts"), "ztProfilePaintPage", { minify: !sample });
const stopDisplay = await ensureDisplay();
const profile = tempProfile();
let app;
try {
  const data = { nodeData: balancedTree(nodes), arrows: [], summaries: [], direction: 2 };
  storeMap(profile, MAP_ID, data);
  app = await startEditorDesktop(profile, { timeoutMs: 30000, extraEnv: sample ? { JSC_exposeProfilersOnGlobalObject: "1" } : {} });
  const pid = webProcessOf(profile.env.HOME);
  if (!pid) throw new Error("no web process found");
  const bench = await pageModule(app, script, "__ztEditorBench");
  const prof = await pageModule(app, "", "__ztProfilePaint");
  // The page's wall clock against ours, from the middle of a round trip.
  const before = performance.timeOrigin + performance.now();
  const pageWall = Number(await prof("wall"));
  const clock = pageWall - (before + performance.timeOrigin + performance.now()) / 2;
  console.log(`page clock ahead of ours by ${clock.toFixed(2)} ms`);

  const side = async (name) => {
    const rec = cpuRecorder(pid);
    const proc0 = processCpu(pid);
    const r = await prof("traced", name, MAP_ID, nodes, data, sample);
    const proc1 = processCpu(pid);
    const points = rec.stop().map(([t, c]) => [t + clock, c]);
    const tr = r.trace;
    const t0 = tr.start;
    const cpu = (a, b) => cpuBetween(points, a, b);
    console.log(`\n--- ${name}: ${f1(r.ms)} ms to the painted map (benchmark's count); traced ${f1(tr.end - t0)} ms wall, main thread ${f1(cpu(t0, tr.end))} ms CPU, whole web process ${f1((proc1 - proc0) / 1e6)} ms CPU`);
    let traces = null;
    let offset = 0;
    // The dump is written to a temporary file named after the prefix the page gave.
    const dumped = sample
      ? readdirSync(tmpdir())
          .filter((n) => n.startsWith("zt-paint-samples"))
          .map((n) => path.join(tmpdir(), n))
          .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0]
      : null;
    if (dumped) {
      const json = JSON.parse(readFileSync(dumped, "utf8"));
      rmSync(dumped, { force: true });
      traces = json.traces ?? [];
      // The sampler's clock against the wall clock: it starts with the marker's span, the dump's
      // first samples (the marker's own name does not survive).
      if (!traces.length || !r.marker) throw new Error("the sampler left no samples");
      offset = r.marker.t - traces[0].timestamp * 1000;
      if (process.env.SAMPLE_DIR) writeFileSync(path.join(process.env.SAMPLE_DIR, `${name}-${++dumps}.json`), JSON.stringify({ start: t0, offset, trace: tr, samples: json }));
    }
    const rows = [
      ...tr.marks.map((m) => ({ t: m.t, ms: 0, what: m.what })),
      ...tr.calls.map((c) => ({ t: c.t, ms: c.ms, what: `  call ${c.command}` })),
      ...tr.busy.map((b) => ({ t: b.t, ms: b.ms, what: "busy", cpu: cpu(b.t, b.t + b.ms) })),
      ...tr.frames.map((t) => ({ t, ms: 0, what: "  frame" })),
    ].sort((a, b) => a.t - b.t);
    console.log("     at    wall     cpu  what");
    for (const row of rows) {
      if (row.what === "busy" && row.ms < 8) continue;
      console.log(`${f1(row.t - t0)} ${f1(row.ms)} ${row.cpu !== undefined ? f1(row.cpu) : "       "}  ${row.what}`);
      if (traces && row.what === "busy" && row.ms > 20) {
        const top = topFunctions(traces, offset, row.t, row.t + row.ms);
        console.log(`                          ${top.count} samples; self: ${top.self.join(", ")}`);
        console.log(`                          with callees: ${top.total.join(", ")}`);
      }
    }
  };

  await bench("leave");
  if (process.env.READS) {
    const ways = await prof("reads", MAP_ID, Number(process.env.READS));
    for (const [way, ms] of Object.entries(ways)) console.log(`read as ${way}: ${ms.map((x) => x.toFixed(1)).join(" ")}`);
  }
  for (let r = -1; r < rounds; r++) {
    // As the benchmark: the library at rest, the engine alone, and the editor.
    await bench("libraryIdle");
    await sleep(300);
    if (r >= 0) console.log(`\n===== round ${r}`);
    if (r >= 0) await side("engine");
    else await bench("engineFirstPaint", data);
    await bench("engineClose");
    await sleep(200);
    if (r >= 0) await side("editor");
    else await bench("editorFirstPaint", MAP_ID, nodes);
    await sleep(500);
    await closeDialogs(app);
    await bench("leave");
    await sleep(300);
  }
} finally {
  await app?.close();
  profile.cleanup();
  stopDisplay();
}
