// Profiles first paints of a balanced map in headless Chromium, engine and floor in fresh pages as
// the engine benchmark makes them (a draw of 11 nodes first compiles each side's code, the page
// settles, then the build and the frame after it). Prints, per side, the median over the runs of
// the main thread's CPU time by kind of work (script, style, layout, paint and the rest), and for
// the engine the script's parts between its steps (taking the map in, building the elements,
// drawing the lines, the rest of start-up). CPU time rather than wall time, so that a loaded machine
// still compares. The first run's CPU profile and trace are written to the folder given; the script's
// self time by function comes from that profile.
// Run: node bench/engine/profile-paint.mjs [nodes] [runs] [dir]   (default 11111, 5, /tmp/zt-profile)
import { startEngineHarness } from "../../ui/tests/engine/harness.mjs";
import { endTracing } from "../common/trace.mjs";
import { median } from "../common/stats.mjs";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const n = Number(process.argv[2] ?? 11111);
const runs = Number(process.argv[3] ?? 5);
const dir = process.argv[4] ?? "/tmp/zt-profile";
mkdirSync(dir, { recursive: true });

// No per-call categories ("blink", "v8.execute"): they add a trace event to every layout read the
// script makes and would be counted as the script's time.
const categories = ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing"];

const KIND = {
  UpdateLayoutTree: "style",
  Layout: "layout",
  PrePaint: "paint",
  Paint: "paint",
  PaintImage: "paint",
  Layerize: "paint",
  UpdateLayer: "paint",
  Commit: "paint",
  CompositeLayers: "paint",
  UpdateLayerTree: "paint",
  "V8.GC_SCAVENGER_SCAVENGE": "gc",
  MinorGC: "gc",
  MajorGC: "gc",
  "V8.GCScavenger": "gc",
  FunctionCall: "script",
  EvaluateScript: "script",
  RunMicrotasks: "script",
  "v8.callFunction": "script",
  FireAnimationFrame: "script",
  EventDispatch: "script",
  TimerFire: "script",
};

// The engine's script steps: taking the map in, building the elements, the forced layout's wait
// (fonts), drawing the lines, and the rest of start-up with the frame.
const STEPS = ["take in", "build", "layout wait", "lines", "rest"];

// One first paint; answers its CPU time by kind, and by step for the engine.
async function firstPaint(h, side, profileIt) {
  const page = await h.page.context().newPage();
  try {
    await page.goto(`${h.url}?manual=1`);
    await page.waitForFunction(() => document.body.dataset.ready === "1", null, { timeout: 30000 });
    await page.evaluate(async (side) => {
      const host = document.getElementById("host");
      window.plain.style();
      await window.warmUp(side, host);
      await new Promise((r) => setTimeout(r, 100));
    }, side);
    const cdp = await page.context().newCDPSession(page);
    if (profileIt) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    }
    await cdp.send("Tracing.start", { transferMode: "ReturnAsStream", traceConfig: { includedCategories: categories, recordMode: "recordContinuously" } });
    if (profileIt) await cdp.send("Profiler.start");
    await page.evaluate(
      async ([n, side]) => {
        const host = document.getElementById("host");
        const data = window.balanced(n, 10);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
        const Z = window.Zentrove;
        const P = Z.prototype;
        // The engine's steps are marked from outside it: around its layout, line drawing and centring.
        const originals = {};
        const around = (name, begin, end) => {
          originals[name] = P[name];
          P[name] = function (...a) {
            performance.mark(begin);
            try {
              return originals[name].apply(this, a);
            } finally {
              performance.mark(end);
            }
          };
        };
        performance.mark("fp-start");
        if (side === "engine") {
          around("layout", "fp-build", "fp-built");
          around("linkDiv", "fp-lines", "fp-lines-end");
          const zt = new Z({ el: host, theme: Z.THEME, direction: 2 });
          await zt.init(data);
          Object.assign(P, originals);
        } else {
          host.appendChild(window.plain.tree(data.nodeData));
          void host.offsetHeight;
        }
        performance.mark("fp-init-end");
        await new Promise((r) =>
          requestAnimationFrame(() => {
            const ch = new MessageChannel();
            ch.port1.onmessage = () => r();
            ch.port2.postMessage(0);
          }),
        );
        performance.mark("fp-end");
      },
      [n, side],
    );
    let profile = null;
    if (profileIt) profile = (await cdp.send("Profiler.stop")).profile;
    const trace = JSON.parse((await endTracing(cdp)).toString("utf8"));
    await cdp.detach();
    const events = trace.traceEvents ?? trace;
    if (profileIt) {
      writeFileSync(join(dir, `paint-${side}-${n}.cpuprofile`), JSON.stringify(profile));
      writeFileSync(join(dir, `paint-${side}-${n}.trace.json`), JSON.stringify(trace));
    }
    return { ...split(events), profile };
  } finally {
    await page.close();
  }
}

// CPU time by kind inside the measured window, and for the engine by step: the marks carry the
// thread's clock, so a step's CPU time is the clock's advance between its marks, and its script
// time what is left after the style, layout and paint nested in it.
function split(events) {
  // The page's main thread is the one its marks are on (each page has a renderer of its own).
  const first = events.find((e) => e.name === "fp-start" && e.cat.includes("user_timing"));
  const mine = events.filter((e) => first && e.pid === first.pid && e.tid === first.tid);
  const marks = {};
  for (const e of mine) if (e.name.startsWith("fp-") && e.cat.includes("user_timing")) marks[e.name] = e;
  const inside = mine.filter((e) => e.ph === "X" && e.dur && e.ts >= marks["fp-start"].ts && e.ts <= marks["fp-end"].ts);
  // Self CPU time: an event's thread time without that of the events nested in it.
  const sorted = inside.slice().sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const open = [];
  const cpu = (e) => (e.tdur ?? e.dur) / 1000;
  for (const e of sorted) {
    while (open.length && open[open.length - 1].ts + open[open.length - 1].dur <= e.ts) open.pop();
    if (open.length) self.set(open[open.length - 1], self.get(open[open.length - 1]) - cpu(e));
    self.set(e, cpu(e));
    open.push(e);
  }
  const engine = marks["fp-build"] !== undefined;
  const names = engine ? ["fp-start", "fp-build", "fp-built", "fp-lines", "fp-lines-end", "fp-end"] : ["fp-start", "fp-end"];
  const kinds = { script: 0, gc: 0, style: 0, layout: 0, paint: 0, other: 0 };
  const steps = Object.fromEntries(STEPS.map((s) => [s, 0]));
  const walls = Object.fromEntries(STEPS.map((s) => [s, 0]));
  const total = (marks["fp-end"].tts - marks["fp-start"].tts) / 1000;
  for (const e of inside) {
    const kind = KIND[e.name] ?? (/GC|Scaveng|Mark/.test(e.name) ? "gc" : "other");
    if (kind === "script") continue;
    kinds[kind] += self.get(e);
  }
  kinds.script = total - kinds.gc - kinds.style - kinds.layout - kinds.paint - kinds.other;
  kinds.total = total;
  kinds.wall = (marks["fp-end"].ts - marks["fp-start"].ts) / 1000;
  if (engine) {
    for (let s = 0; s < STEPS.length; s++) {
      const from = marks[names[s]];
      const to = marks[names[s + 1]];
      let other = 0;
      for (const e of inside) if (e.ts >= from.ts && e.ts < to.ts && KIND[e.name] !== "script" && KIND[e.name] !== "gc") other += self.get(e);
      steps[STEPS[s]] = (to.tts - from.tts) / 1000 - other;
      walls[STEPS[s]] = (to.ts - from.ts) / 1000;
    }
  }
  return { kinds, steps: engine ? steps : null, walls };
}

function selfByFunction(profile) {
  const self = new Map();
  const dt = profile.timeDeltas;
  const idx = new Map(profile.nodes.map((nd) => [nd.id, nd]));
  for (let i = 0; i < profile.samples.length; i++) {
    const f = idx.get(profile.samples[i]).callFrame;
    const key = `${f.functionName || "(anon)"} ${f.url.split("/").pop().split("?")[0]}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i + 1] ?? 0) / 1000);
  }
  return [...self.entries()].filter(([k]) => !k.startsWith("(idle)") && !k.startsWith("(program)")).sort((a, b) => b[1] - a[1]).slice(0, 20);
}

const h = await startEngineHarness({ width: 1400, height: 900 });
try {
  await h.open();
  const got = { engine: [], floor: [] };
  let engineProfile = null;
  for (let i = 0; i < runs; i++) {
    for (const side of i % 2 ? ["floor", "engine"] : ["engine", "floor"]) {
      const r = await firstPaint(h, side, i === 0);
      if (i === 0 && side === "engine") engineProfile = r.profile;
      got[side].push(r);
    }
  }
  console.log(`first paint of ${n} nodes, main thread CPU ms, median of ${runs} fresh pages per side`);
  const kinds = Object.keys(got.engine[0].kinds);
  console.log(`side    | ${kinds.map((k) => k.padStart(7)).join(" | ")}`);
  for (const side of ["engine", "floor"]) console.log(`${side.padEnd(7)} | ${kinds.map((k) => median(got[side].map((r) => r.kinds[k])).toFixed(1).padStart(7)).join(" | ")}`);
  const ratios = got.engine.map((r, i) => r.kinds.total / got.floor[i].kinds.total);
  console.log(`ratio of totals, median ${median(ratios).toFixed(2)}x (${ratios.map((r) => r.toFixed(2)).join(" ")})`);
  console.log(`engine script by step: ${STEPS.map((s) => `${s} ${median(got.engine.map((r) => r.steps[s])).toFixed(1)}`).join(" | ")}`);
  console.log(`engine wall by step (all work): ${STEPS.map((s) => `${s} ${median(got.engine.map((r) => r.walls[s])).toFixed(1)}`).join(" | ")}`);
  console.log("engine script self time by function, first run (ms, sampled):");
  for (const [k, v] of selfByFunction(engineProfile)) console.log(`  ${v.toFixed(1).padStart(8)}  ${k}`);
} finally {
  await h.close();
}
