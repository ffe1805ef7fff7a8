// History benchmark in headless Chromium on a balanced map:
//  - undo and redo of a one-node change: time, patch operations and page mutations, next to a
//    full refresh of the same map (the work a restore without diffing would do);
//  - memory after 1,000 recorded steps, against the history's documented cap.
// Run: node bench/engine-history/run.mjs [nodes]   (default 10000)
import { startEngineHarness } from "../../ui/tests/engine/harness.mjs";

const n = Number(process.argv[2]) || 10000;
const ROUNDS = 7;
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
    const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
    const out = { undo: [], redo: [], refresh: [], ops: 0, mutations: 0, rendered: 0, topics: zt.nodes.querySelectorAll(".zt-tpc").length };
    const target = "n" + Math.floor(zt.nodes.querySelectorAll(".zt-tpc").length / 2);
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
    for (let r = 0; r < rounds; r++) {
      await zt.reshapeNode(zt.findEle(target), { topic: "changed " + r });
      await paint();
      let stop = observe();
      let t0 = performance.now();
      zt.undo();
      void zt.nodes.offsetHeight;
      out.undo.push(performance.now() - t0);
      out.mutations = stop();
      out.ops = window.engine.lastPatchStats.ops;
      out.rendered = window.engine.lastPatchStats.rendered;
      await paint();
      t0 = performance.now();
      zt.redo();
      void zt.nodes.offsetHeight;
      out.redo.push(performance.now() - t0);
      await paint();
      zt.undo();
      await paint();
      t0 = performance.now();
      zt.refresh();
      void zt.nodes.offsetHeight;
      out.refresh.push(performance.now() - t0);
      await paint();
    }
    return { undo: median(out.undo), redo: median(out.redo), refresh: median(out.refresh), ops: out.ops, mutations: out.mutations, rendered: out.rendered, topics: out.topics };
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

  const frame = 1000 / 60;
  console.log(`history benchmark, ${n} nodes (${timing.topics} shown), median of ${ROUNDS} rounds`);
  console.log(`undo of one topic change: ${timing.undo.toFixed(2)} ms, ${timing.ops} patch op(s), ${timing.rendered} topic(s) re-rendered, ${timing.mutations} page mutation(s) in the topic tree`);
  console.log(`redo: ${timing.redo.toFixed(2)} ms; full refresh baseline: ${timing.refresh.toFixed(2)} ms; undo/refresh ratio ${(timing.undo / timing.refresh).toFixed(3)}`);
  console.log(`undo within one frame (${frame.toFixed(1)} ms): ${timing.undo <= frame ? "yes" : "no"}`);
  console.log(`${STEPS} recorded steps in ${rec.ms.toFixed(0)} ms: ${rec.size} kept (cap ${rec.maxEntries} entries, ${rec.cap} chars), ${rec.chars} chars held, snapshot ${rec.snapshot} chars`);
  const grown = afterHeap - before;
  console.log(`heap growth ${(grown / 1048576).toFixed(1)} MiB; cap ${(rec.cap / 1048576).toFixed(1)} Mi chars; within cap: ${rec.chars <= rec.cap && grown <= rec.cap * 2 + 8 * 1048576 ? "yes" : "no"}`);
} finally {
  await h.close();
}
