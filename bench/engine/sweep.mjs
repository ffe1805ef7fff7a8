// Size sweep in headless Chromium: the work that once grew faster than the change, at sizes k,
// 2k, 4k and 8k, next to building k plain nested elements (the floor) in the same run.
// Each row prints the median of five runs, the ratio to the floor of that size and the growth
// exponent from one size to the next (1 is linear, 2 quadratic).
//  - diff insert: diffRefresh with k new siblings under one main topic;
//  - undo removal: undo of removing k siblings at once;
//  - paste: copyNodes of k topics under one topic;
//  - plaintext write: mapToPlaintext of a chain k levels deep, per character written (the
//    indentation alone makes the text quadratic in the depth);
//  - arrow line: plaintextToMap of one arrow line whose label is 100·k characters long.
// Run: node bench/engine/sweep.mjs [k]   (default 500)
// run.mjs runs the same sweep after its own table (`runSweep`).
import { startEngineHarness } from "../../ui/tests/engine/harness.mjs";
import { pathToFileURL } from "node:url";

const ROUNDS = 5;

/** Runs the sweep at k, 2k, 4k and 8k on an opened harness, prints it and answers the worst growth. */
export async function runSweep(h, K = 500) {
  const SIZES = [K, 2 * K, 4 * K, 8 * K];
  const res = await h.page.evaluate(
    async ([sizes, rounds]) => {
      const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
      const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const host = document.getElementById("host");
      const engine = window.engine;
      const out = {};
      const record = (name, k, ms) => ((out[name] ??= {})[k] ??= []).push(ms);
      const base = () => window.balanced(111, 10);
      for (const k of sizes) {
        for (let r = 0; r < rounds; r++) {
          // The floor: k plain nested elements built and laid out.
          host.textContent = "";
          let t0 = performance.now();
          const box = document.createElement("div");
          for (let i = 0; i < k; i++) {
            const w = document.createElement("div");
            const t = document.createElement("div");
            t.textContent = "Topic " + i;
            w.appendChild(t);
            box.appendChild(w);
          }
          host.appendChild(box);
          void host.offsetHeight;
          record("floor", k, performance.now() - t0);
          host.textContent = "";

          let zt = await window.mount(base(), { direction: 1 });
          const data = zt.getData();
          const kids = Array.from({ length: k }, (_, i) => ({ id: "x" + i, topic: "Added " + i }));
          data.nodeData.children[0].children.push(...kids);
          t0 = performance.now();
          zt.diffRefresh(data);
          void zt.nodes.offsetHeight;
          record("diff insert", k, performance.now() - t0);

          const els = kids.map((c) => zt.findEle(c.id));
          await zt.removeNodes(els);
          await paint();
          t0 = performance.now();
          zt.undo();
          void zt.nodes.offsetHeight;
          record("undo removal", k, performance.now() - t0);

          zt = await window.mount(base(), { direction: 1 });
          const sources = Array.from({ length: k }, (_, i) => ({ nodeObj: { id: "s" + i, topic: "Copied " + i } }));
          t0 = performance.now();
          await zt.copyNodes(sources, zt.findEle("n1"));
          void zt.nodes.offsetHeight;
          record("paste", k, performance.now() - t0);
          zt.destroy();

          if (engine.mapToPlaintext) {
            const root = { id: "c0", topic: "c0" };
            let at = root;
            for (let i = 1; i < k; i++) {
              const next = { id: "c" + i, topic: "c" + i };
              at.children = [next];
              at = next;
            }
            t0 = performance.now();
            const text = engine.mapToPlaintext({ nodeData: root });
            // Per million characters written.
            record("plaintext write", k, ((performance.now() - t0) / text.length) * 1e6);
          }
          if (engine.plaintextToMap) {
            const label = "ab-".repeat(Math.ceil((100 * k) / 3)).slice(0, 100 * k);
            const text = `- Root\n  - A [^a]\n  - B [^b]\n  - > [^a] >-${label}-> [^b]\n`;
            t0 = performance.now();
            engine.plaintextToMap(text);
            record("arrow line", k, performance.now() - t0);
          }
        }
      }
      const m = {};
      for (const [name, byK] of Object.entries(out)) {
        m[name] = {};
        for (const [k, xs] of Object.entries(byK)) m[name][k] = median(xs);
      }
      return m;
    },
    [SIZES, ROUNDS],
  );
  console.log(`size sweep, median of ${ROUNDS} runs (ms; plaintext write in ms per million characters)`);
  console.log("case            | size   | time     | / floor  | growth");
  // The growth of the whole sweep (first to last size) per doubling: steps between neighbours
  // are too short to tell a timer's noise from a trend.
  let worst = { name: "", growth: 0 };
  for (const [name, byK] of Object.entries(res)) {
    let last = null;
    for (const k of SIZES) {
      const t = byK[k];
      if (t === undefined) continue;
      const floor = res.floor[k];
      const growth = last === null || last <= 0 ? "" : (Math.log2(t / last) || 0).toFixed(2);
      const ratio = name === "floor" || name === "plaintext write" ? "" : (t / floor).toFixed(2) + "x";
      console.log(`${name.padEnd(15)} | ${String(k).padEnd(6)} | ${t.toFixed(1).padStart(8)} | ${ratio.padStart(8)} | ${growth}`);
      last = t;
    }
    const a = byK[SIZES[0]];
    const b = byK[SIZES[SIZES.length - 1]];
    // Per character written, linear work stays flat: its size exponent is one more than measured.
    const overall = a > 0 && b > 0 ? Math.log2(b / a) / Math.log2(SIZES[SIZES.length - 1] / SIZES[0]) + (name === "plaintext write" ? 1 : 0) : 0;
    if (name !== "floor" && overall > worst.growth) worst = { name, growth: overall };
  }
  console.log(`worst growth over the sweep: ${worst.name} at n^${worst.growth.toFixed(2)} (1 is linear)`);
  return worst;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const h = await startEngineHarness({ width: 1400, height: 900 });
  try {
    await h.open();
    await runSweep(h, Number(process.argv[2]) || 500);
  } finally {
    await h.close();
  }
}
