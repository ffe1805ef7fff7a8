// Compares trees (checkouts) on one add child and its undo, alternating them in the same run: each
// tree's engine in a browser of its own, mounted as the benchmark's rounds mount it (a round
// before, then the map drawn and refreshed), then per round one traced add (a fresh id each round)
// and its undo, the map centred again between rounds. Prints per tree the minimum and the median
// over the rounds of the wall times and of the main thread's CPU time in the add's own frame (F0:
// its script, and its rendering split into pre-paint with the compositing inputs, the cull rects,
// paint and the commit) and in the frame after it (F1, the glide's first step). "Painted" counts
// whole frames, so whether F0 and F1 fit one frame each decides it; CPU time and the minimum still
// compare on a loaded machine, where wall times do not.
// A tree is a folder holding `ui/` with its `node_modules` (a link to a checkout's is enough), e.g.
//   git worktree add /tmp/old <rev> && ln -s "$PWD/ui/node_modules" /tmp/old/ui/node_modules
// Run: node bench/engine/compare-edit.mjs [--tree DIR]… [nodes] [rounds] [target]
//      (default: this checkout alone, 11111 nodes, 8 rounds, the node a third into the map)
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { endTracing } from "../common/trace.mjs";
import { median } from "../common/stats.mjs";
import { mountAsRounds } from "./editRounds.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const trees = [];
const rest = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--tree") trees.push(path.resolve(args[++i]));
  else rest.push(args[i]);
}
if (!trees.length) trees.push(path.resolve(here, "../.."));
const n = Number(rest[0] ?? 11111);
const rounds = Number(rest[1] ?? 8);
const target = rest[2] ?? "n" + Math.floor(n / 3);

const categories = ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame", "blink.user_timing", "blink", "cc"];

/** The main thread's frames between two marks (tasks that rendered one), each with its CPU time split by kind of work. */
function framesBetween(events, from, to) {
  const main = events.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const mine = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid);
  const at = (name) => mine.find((e) => e.name === name)?.ts;
  const complete = mine.filter((e) => e.ph === "X" && e.dur);
  const t0 = at(from);
  const t1 = at(to);
  const cpu = (e) => (e.tdur ?? e.dur) / 1000;
  return complete
    .filter((e) => e.name === "RunTask" && e.ts + e.dur >= t0 && e.ts <= t1 && cpu(e) >= 0.3)
    .map((t) => {
      const sum = (name) => complete.filter((e) => e.name === name && e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur).reduce((a, e) => a + cpu(e), 0);
      const cull = sum("CullRectUpdate");
      return {
        cpu: cpu(t),
        script: sum("FireAnimationFrame"),
        render: sum("WebFrameWidgetImpl::UpdateLifecycle"),
        prepaint: sum("LocalFrameView::RunCompositingInputsLifecyclePhase") + sum("LocalFrameView::RunPrePaintLifecyclePhase"),
        cull,
        paint: sum("LocalFrameView::RunPaintLifecyclePhase") - cull,
        commit: sum("LocalFrameView::pushPaintArtifactToCompositor"),
      };
    })
    .filter((t) => t.render > 0);
}

async function open(tree) {
  const { startEngineHarness } = await import(pathToFileURL(path.join(tree, "ui/tests/engine/harness.mjs")).href);
  const h = await startEngineHarness({ width: 1400, height: 900 });
  await h.open();
  await h.page.evaluate(mountAsRounds, [n, target]);
  return { tree, h, runs: [] };
}

/** One traced add and its undo, as the benchmark makes them (each step starts in a frame's callback). */
async function round(side, i) {
  const page = side.h.page;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Tracing.start", { transferMode: "ReturnAsStream", traceConfig: { includedCategories: categories, recordMode: "recordContinuously" } });
  const ms = await page.evaluate(
    async ([target, i]) => {
      const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
      const zt = window.zt;
      await paint();
      performance.mark("zt-add");
      let t0 = performance.now();
      await zt.addChild(zt.findEle(target), { id: "added" + i, topic: "Added " + i });
      const done = performance.now() - t0;
      await paint();
      const painted = performance.now() - t0;
      performance.mark("zt-add-painted");
      await new Promise((r) => setTimeout(r, 400));
      await paint();
      performance.mark("zt-undo");
      t0 = performance.now();
      zt.undo();
      await paint();
      const undo = performance.now() - t0;
      performance.mark("zt-undo-painted");
      // The next round starts from the same place: the add's glide moved the map.
      zt.toCenter();
      await new Promise((r) => setTimeout(r, 200));
      await paint();
      return { done, painted, undo };
    },
    [target, i],
  );
  const events = JSON.parse((await endTracing(cdp)).toString("utf8")).traceEvents;
  await cdp.detach();
  return { ms, add: framesBetween(events, "zt-add", "zt-add-painted"), undo: framesBetween(events, "zt-undo", "zt-undo-painted") };
}

const sides = [];
try {
  for (const tree of trees) sides.push(await open(tree));
  for (let i = 0; i < rounds; i++) {
    const order = i % 2 ? [...sides].reverse() : sides;
    for (const side of order) side.runs.push(await round(side, i));
  }
  const f = (x) => (x ?? 0).toFixed(1);
  const stat = (xs) => {
    const s = xs.map((x) => x ?? 0);
    return `${f(Math.min(...s))} / ${f(median(s))}`;
  };
  console.log(`add child on ${target} of ${n} nodes and its undo, ${rounds} rounds; each figure min / median (ms)`);
  for (const side of sides) {
    const R = side.runs;
    const g = (fn) => stat(R.map(fn));
    console.log(`== ${side.tree}`);
    console.log(`  wall         done ${g((r) => r.ms.done)}   painted ${g((r) => r.ms.painted)}   undo painted ${g((r) => r.ms.undo)}`);
    console.log(`  add F0 CPU   ${g((r) => r.add[0]?.cpu)}: script ${g((r) => r.add[0]?.script)}, rendering ${g((r) => r.add[0]?.render)}`);
    console.log(`    rendering  pre-paint ${g((r) => r.add[0]?.prepaint)}, cull rects ${g((r) => r.add[0]?.cull)}, paint ${g((r) => r.add[0]?.paint)}, commit ${g((r) => r.add[0]?.commit)}`);
    console.log(`  add F1 CPU   ${g((r) => r.add[1]?.cpu)}: rendering ${g((r) => r.add[1]?.render)}`);
    console.log(`  undo F0 CPU  ${g((r) => r.undo[0]?.cpu)}: script ${g((r) => r.undo[0]?.script)}, rendering ${g((r) => r.undo[0]?.render)}`);
    console.log(`    rendering  pre-paint ${g((r) => r.undo[0]?.prepaint)}, cull rects ${g((r) => r.undo[0]?.cull)}, paint ${g((r) => r.undo[0]?.paint)}, commit ${g((r) => r.undo[0]?.commit)}`);
  }
} finally {
  for (const side of sides) await side.h.close();
}
