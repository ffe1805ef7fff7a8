// History benchmark in headless Chromium on a balanced map:
//  - undo and redo of a one-node change: median and 95th percentile time (including the layout
//    the change forces), patch operations and page mutations, the time spent drawing lines, next
//    to a full refresh of the same map (the work a restore without diffing would do);
//  - the same for undo and redo of adding one child to that topic (a structure change);
//  - memory after 1,000 recorded steps, against the history's documented cap.
// Run: node bench/engine-history/run.mjs [nodes] [rounds]   (default 10000 nodes, 21 rounds)
import { startEngineHarness } from "../../ui/tests/engine/harness.mjs";

const n = Number(process.argv[2]) || 10000;
const ROUNDS = Number(process.argv[3]) || 21;
const STEPS = 1000;

const h = await startEngineHarness({ width: 1400, height: 900 });
try {
  await h.open();
  const cdp = await h.page.context().newCDPSession(h.page);
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    const { usedSize } = await cdp.send("Runtime.getHeapUsage");
    return usedSize;
  };
  await h.page.evaluate(async (n) => {
    const zt = await window.mount(window.balanced(n, 10), { direction: 2 });
    window.bench = { zt };
  }, n);

  const timing = await h.page.evaluate(async (rounds) => {
    const { zt } = window.bench;
    const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
    const out = { undo: [], redo: [], undoLines: [], redoLines: [], refresh: [], ops: 0, mutations: 0, rendered: 0, topics: zt.nodes.querySelectorAll(".zt-tpc").length };
    const target = "n" + Math.floor(zt.nodes.querySelectorAll(".zt-tpc").length / 2);
    // Time spent in the line redraw, measured around the engine's own method.
    let lines = 0;
    const linkDiv = zt.linkDiv;
    zt.linkDiv = function (...args) {
      const t = performance.now();
      try {
        return linkDiv.apply(this, args);
      } finally {
        lines += performance.now() - t;
      }
    };
    const observe = () => {
      const records = [];
      const mo = new MutationObserver((r) => records.push(...r));
      // Topic area only: the branch layers are redrawn whole by every linkDiv.
      for (const col of zt.nodes.querySelectorAll(":scope > .zt-main, :scope > .zt-root")) mo.observe(col, { childList: true, subtree: true, characterData: true });
      return () => {
        records.push(...mo.takeRecords());
        mo.disconnect();
        // Sub-branch layers live inside main wrappers; leave them out as well.
        return records.filter((r) => !(r.target instanceof SVGElement) && ![...r.addedNodes, ...r.removedNodes].some((x) => x instanceof SVGElement)).length;
      };
    };
    function timed(fn, list, lineList) {
      lines = 0;
      const t0 = performance.now();
      fn();
      void zt.nodes.offsetHeight;
      list.push(performance.now() - t0);
      lineList.push(lines);
    }
    // The first undo and redo after loading run cold (code not yet optimised): reported apart.
    await zt.reshapeNode(zt.findEle(target), { topic: "cold" });
    await paint();
    const cold = [];
    timed(() => zt.undo(), cold, []);
    await paint();
    timed(() => zt.redo(), cold, []);
    await paint();
    for (let w = 0; w < 3; w++) {
      zt.undo();
      await paint();
      zt.redo();
      await paint();
    }
    zt.undo();
    await paint();
    for (let r = 0; r < rounds; r++) {
      await zt.reshapeNode(zt.findEle(target), { topic: "changed " + r });
      await paint();
      const stop = observe();
      timed(() => zt.undo(), out.undo, out.undoLines);
      out.mutations = stop();
      out.ops = window.engine.lastPatchStats.ops;
      out.rendered = window.engine.lastPatchStats.rendered;
      await paint();
      timed(() => zt.redo(), out.redo, out.redoLines);
      await paint();
      zt.undo();
      await paint();
    }
    // A structure change too: a child added to the same topic, undone and redone.
    const addUndo = [];
    const addRedo = [];
    const addUndoLines = [];
    const addRedoLines = [];
    for (let r = 0; r < rounds; r++) {
      await zt.addChild(zt.findEle(target), { id: "bench-add-" + r, topic: "added" });
      await paint();
      timed(() => zt.undo(), addUndo, addUndoLines);
      await paint();
      timed(() => zt.redo(), addRedo, addRedoLines);
      await paint();
      zt.undo();
      await paint();
    }
    out.addUndo = addUndo;
    out.addRedo = addRedo;
    out.addUndoLines = addUndoLines;
    out.addRedoLines = addRedoLines;
    // The baseline last: the garbage of a whole rebuild would otherwise land in later rounds.
    for (let r = 0; r < 5; r++) {
      const t0 = performance.now();
      zt.refresh();
      void zt.nodes.offsetHeight;
      out.refresh.push(performance.now() - t0);
      await paint();
    }
    zt.linkDiv = linkDiv;
    const q = (xs, p) => {
      const s = xs.slice().sort((a, b) => a - b);
      return s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)];
    };
    const stat = (xs) => ({ median: q(xs, 0.5), p95: q(xs, 0.95) });
    return {
      undo: stat(out.undo),
      redo: stat(out.redo),
      undoLines: stat(out.undoLines),
      redoLines: stat(out.redoLines),
      refresh: q(out.refresh, 0.5),
      ops: out.ops,
      mutations: out.mutations,
      rendered: out.rendered,
      topics: out.topics,
      cold,
      addUndo: stat(out.addUndo),
      addRedo: stat(out.addRedo),
      addUndoLines: stat(out.addUndoLines),
      addRedoLines: stat(out.addRedoLines),
      raw: out.undo.map((x) => +x.toFixed(1)),
    };
  }, ROUNDS);

  const before = await heap();
  const rec = await h.page.evaluate(async (steps) => {
    const { zt } = window.bench;
    zt.clearHistory();
    const stack = zt.historyStack;
    const node = zt.getObjById("n1");
    const t0 = performance.now();
    for (let i = 0; i < steps; i++) {
      // A recorded step as an operation announces it; the page is left alone to keep this fast.
      node.topic = "step " + i;
      zt.bus.fire("operation", { name: "finishEdit", target: node, origin: "" });
    }
    return { ms: performance.now() - t0, size: stack.size, chars: stack.heldChars, cap: stack.limits.maxChars, maxEntries: stack.limits.maxEntries, snapshot: zt.getDataString().length };
  }, STEPS);
  const afterHeap = await heap();

  if (process.env.BENCH_RAW) console.log(timing.raw.join(' '));
  const frame = 1000 / 60;
  const ms = (x) => x.toFixed(2) + " ms";
  console.log(`history benchmark, ${n} nodes (${timing.topics} shown), ${ROUNDS} rounds`);
  console.log(`undo of one topic change: median ${ms(timing.undo.median)}, p95 ${ms(timing.undo.p95)} (lines: median ${ms(timing.undoLines.median)}); ${timing.ops} patch op(s), ${timing.rendered} topic(s) re-rendered, ${timing.mutations} page mutation(s) in the topic tree`);
  console.log(`redo: median ${ms(timing.redo.median)}, p95 ${ms(timing.redo.p95)} (lines: median ${ms(timing.redoLines.median)})`);
  console.log(`cold (first after loading): undo ${ms(timing.cold[0])}, redo ${ms(timing.cold[1])}`);
  console.log(`undo of adding one child: median ${ms(timing.addUndo.median)}, p95 ${ms(timing.addUndo.p95)} (lines: median ${ms(timing.addUndoLines.median)})`);
  console.log(`redo of adding one child: median ${ms(timing.addRedo.median)}, p95 ${ms(timing.addRedo.p95)} (lines: median ${ms(timing.addRedoLines.median)})`);
  console.log(`full refresh baseline: ${ms(timing.refresh)}; undo/refresh ratio ${(timing.undo.median / timing.refresh).toFixed(3)}`);
  console.log(`undo and redo within one frame (${frame.toFixed(1)} ms) at the median: ${timing.undo.median <= frame && timing.redo.median <= frame ? "yes" : "no"}; at p95: ${timing.undo.p95 <= frame && timing.redo.p95 <= frame ? "yes" : "no"}`);
  const add = timing.addUndo, addRedo = timing.addRedo;
  console.log(`structure change undo and redo within one frame at the median: ${add.median <= frame && addRedo.median <= frame ? "yes" : "no"}; at p95: ${add.p95 <= frame && addRedo.p95 <= frame ? "yes" : "no"}`);
  console.log(`${STEPS} recorded steps in ${rec.ms.toFixed(0)} ms: ${rec.size} kept (cap ${rec.maxEntries} entries, ${rec.cap} chars), ${rec.chars} chars held, snapshot ${rec.snapshot} chars`);
  const grown = afterHeap - before;
  console.log(`heap growth ${(grown / 1048576).toFixed(1)} MiB; cap ${(rec.cap / 1048576).toFixed(1)} Mi chars; within cap: ${rec.chars <= rec.cap && grown <= rec.cap * 2 + 8 * 1048576 ? "yes" : "no"}`);
} finally {
  await h.close();
}
