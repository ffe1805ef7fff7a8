// Engine benchmark in headless Chromium on balanced maps, side by side with the floor in the same
// run: plain nested elements of the same tree, built, changed and moved the plainest way.
//  - first paint: init (or the plain build) until the first frame after it is drawn, in pairs of
//    loads, each load in a page of its own, engine and floor in turn (which goes first alternates
//    from pair to pair), after a draw of 11 nodes that compiles each side's code. The time counted
//    is the page's own work: the build itself plus the frame's style, layout and paint, without the
//    idle wait for the frame's tick, which rounded both sides up to whole frames (a floor of 33 or
//    50 ms) and made the ratio jump. The ratio is the median of the per-pair ratios, printed with
//    their quartiles;
// The other steps are the median of five rounds, engine and floor alternating inside every round:
//  - refresh: the whole map drawn again;
//  - add child done / painted: addChild on a node a third into the map, until it answers and
//    until the second frame after it (the floor appends one element);
//  - undo painted: undo of that child until the second frame after it (the floor removes it);
//  - pan / zoom: frames per second while the map moves for 300 ms (a smooth move) and zooms one
//    step per frame, with the longest frame.
// Then the size sweep (sweep.mjs) of the work that once grew faster than the change.
//  - add main painted: addChild on the root (a new main topic) until the second frame after it (the
//    floor appends one element to the root's children), then undone;
// Every other shape's adds are also compared with the balanced map of as many nodes (target 1.5x).
// Run: node bench/engine/run.mjs [sizes… | wide] [--no-sweep] [--pairs N]
//   (default 1111 11111 10001 wide, 15 pairs; "wide" is 100 main topics of 99 children, 10,001 nodes)
import { startEngineHarness } from "../../ui/tests/engine/harness.mjs";
import { runSweep } from "./sweep.mjs";
import { quantile } from "../common/stats.mjs";

const args = process.argv.slice(2);
const pairsAt = args.indexOf("--pairs");
const PAIRS = pairsAt >= 0 ? Number(args[pairsAt + 1]) : 15;
// A case is a balanced map of n nodes (a number) or "wide": 100 main topics of 99 children, beside
// the balanced map of as many nodes.
const WIDE = { mains: 100, kids: 99 };
const WIDE_NODES = 1 + WIDE.mains * (WIDE.kids + 1);
const given = args.filter((a, i) => !a.startsWith("--") && (pairsAt < 0 || i !== pairsAt + 1));
const cases = given.map((a) => (a === "wide" ? { shape: "wide", n: WIDE_NODES } : { shape: "balanced", n: Number(a) })).filter((c) => c.n);
if (!cases.length) cases.push({ shape: "balanced", n: 1111 }, { shape: "balanced", n: 11111 }, { shape: "balanced", n: WIDE_NODES }, { shape: "wide", n: WIDE_NODES });
const ROUNDS = 5;


// One first paint in a page of its own: the engine's init or the floor's build of `n` nodes, then
// the frame after it. Answers the page's working time in ms (see the header).
async function firstPaint(h, n, side, shape) {
  const page = await h.page.context().newPage();
  try {
    await page.route("**/*", (route) => {
      const u = new URL(route.request().url());
      return u.hostname === "127.0.0.1" ? route.continue() : route.abort();
    });
    await page.goto(`${h.url}?manual=1`);
    await page.waitForFunction(() => document.body.dataset.ready === "1", null, { timeout: 30000 });
    return await page.evaluate(
      async ([n, side, shape, wide]) => {
        const host = document.getElementById("host");
        const data = shape === "wide" ? window.wideMap(wide.mains, wide.kids) : window.balanced(n, 10);
        window.plain.style();
        // Each side first draws a map of 11 nodes and takes it away, so that compiling its code
        // once per page stays outside the measure: in the application, the library's previews have
        // usually run the engine before a map opens.
        await window.warmUp(side, host);
        // The page settles first: loading work must not land inside the measure.
        await new Promise((r) => setTimeout(r, 100));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
        const t0 = performance.now();
        if (side === "engine") {
          const zt = new window.Zentrove({ el: host, theme: window.Zentrove.THEME, direction: 2 });
          await zt.init(data);
        } else {
          host.appendChild(window.plain.tree(data.nodeData));
          void host.offsetHeight;
        }
        const built = performance.now() - t0;
        // A message posted in the frame's callback runs once that frame's rendering is done.
        const drawn = await new Promise((r) =>
          requestAnimationFrame(() => {
            const start = performance.now();
            const ch = new MessageChannel();
            ch.port1.onmessage = () => r(performance.now() - start);
            ch.port2.postMessage(0);
          }),
        );
        return built + drawn;
      },
      [n, side, shape, WIDE],
    );
  } finally {
    await page.close();
  }
}

// Pairs of first paints; answers the medians of each side and the per-pair ratios' quartiles.
async function firstPaints(h, n, pairs, shape) {
  const engine = [];
  const floor = [];
  const ratios = [];
  for (let i = 0; i < pairs; i++) {
    const order = i % 2 ? ["floor", "engine"] : ["engine", "floor"];
    const t = {};
    for (const side of order) t[side] = await firstPaint(h, n, side, shape);
    engine.push(t.engine);
    floor.push(t.floor);
    ratios.push(t.engine / t.floor);
  }
  return {
    engine: quantile(engine, 0.5),
    floor: quantile(floor, 0.5),
    ratio: quantile(ratios, 0.5),
    q1: quantile(ratios, 0.25),
    q3: quantile(ratios, 0.75),
  };
}

// What the engine should reach, as a ratio to the floor (x) or in milliseconds / frames per second.
function targetOf(n, step) {
  const large = n >= 10000;
  switch (step) {
    case "first paint":
      return { ratio: large ? 1.5 : 2 };
    case "add child done":
      return large ? { ms: 16 } : null;
    case "add child painted":
    case "add main painted":
    case "undo painted":
      return large ? { ms: 50 } : null;
    case "pan":
    case "zoom":
      return { fps: 55 };
    default:
      return null;
  }
}

const h = await startEngineHarness({ width: 1400, height: 900 });
try {
  await h.open();
  console.log(
    `engine benchmark: first paint over ${PAIRS} pairs of fresh pages (median of per-pair ratios), other steps median of ${ROUNDS} rounds (ms; pan and zoom in frames per second, longest frame in ms)`,
  );
  console.log("nodes   | step              | engine   | floor    | ratio  | target    | met");
  let missed = 0;
  const results = [];
  for (const { shape, n } of cases) {
    const fp = await firstPaints(h, n, PAIRS, shape);
    const rounds = await h.page.evaluate(
      async ([n, rounds, shape, wide]) => {
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
        const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
        const host = document.getElementById("host");
        const data = shape === "wide" ? window.wideMap(wide.mains, wide.kids) : window.balanced(n, 10);

        const plainBuild = (node) => window.plain.tree(node);
        window.plain.style();

        // Frames per second and the longest frame while `step(t)` runs once per frame for `ms`.
        async function frames(step, ms) {
          const gaps = [];
          await frame();
          const start = performance.now();
          let last = start;
          for (;;) {
            const now = await new Promise((r) => requestAnimationFrame(r));
            gaps.push(now - last);
            last = now;
            if (now - start >= ms) break;
            step(now - start);
          }
          return { fps: (gaps.length * 1000) / (last - start), worst: Math.max(...gaps) };
        }

        const keys = ["refresh", "add child done", "add child painted", "undo painted", "add main painted", "pan", "zoom"];
        const out = {};
        for (const k of keys) out[k] = { engine: [], floor: [], worstE: [], worstF: [] };
        for (let r = 0; r < rounds; r++) {
          window.zt?.destroy();
          window.zt = undefined;
          host.textContent = "";
          await paint();

          const zt = new window.Zentrove({ el: host, theme: window.Zentrove.THEME, direction: 2 });
          await zt.init(data);
          await paint();

          let t0 = performance.now();
          zt.refresh();
          void zt.nodes.offsetHeight;
          await paint();
          out.refresh.engine.push(performance.now() - t0);

          const target = zt.findEle("n" + Math.floor(n / 3));
          t0 = performance.now();
          await zt.addChild(target, { id: "added" + r, topic: "Added" });
          out["add child done"].engine.push(performance.now() - t0);
          await paint();
          out["add child painted"].engine.push(performance.now() - t0);
          // The smooth scroll to the new topic ends before the next step.
          await new Promise((res) => setTimeout(res, 400));
          await paint();

          t0 = performance.now();
          zt.undo();
          await paint();
          out["undo painted"].engine.push(performance.now() - t0);
          await new Promise((res) => setTimeout(res, 400));

          // A new main topic: a branch of its own beside every other.
          t0 = performance.now();
          await zt.addChild(zt.findEle("n0"), { id: "main" + r, topic: "Added" });
          await paint();
          out["add main painted"].engine.push(performance.now() - t0);
          await new Promise((res) => setTimeout(res, 400));
          zt.undo();
          await paint();

          let moved = false;
          let f = await frames(() => moved || ((moved = true), zt.move(240, 160, true)), 300);
          out.pan.engine.push(f.fps);
          out.pan.worstE.push(f.worst);
          let i = 0;
          f = await frames(() => zt.scale(i++ % 2 ? 1 : 0.9, { x: 600, y: 400 }), 300);
          out.zoom.engine.push(f.fps);
          out.zoom.worstE.push(f.worst);
          zt.destroy();

          host.textContent = "";
          let tree = plainBuild(data.nodeData);
          host.appendChild(tree);
          void host.offsetHeight;
          await paint();

          t0 = performance.now();
          tree.remove();
          tree = plainBuild(data.nodeData);
          host.appendChild(tree);
          void host.offsetHeight;
          await paint();
          out.refresh.floor.push(performance.now() - t0);

          const at = tree.querySelectorAll(".p-wrap")[Math.floor(n / 3)];
          t0 = performance.now();
          const added = plainBuild({ topic: "Added" });
          window.plain.kids(at).appendChild(added);
          void host.offsetHeight;
          out["add child done"].floor.push(performance.now() - t0);
          await paint();
          out["add child painted"].floor.push(performance.now() - t0);

          t0 = performance.now();
          added.remove();
          void host.offsetHeight;
          await paint();
          out["undo painted"].floor.push(performance.now() - t0);

          t0 = performance.now();
          const main = plainBuild({ topic: "Added" });
          window.plain.kids(tree).appendChild(main);
          void host.offsetHeight;
          await paint();
          out["add main painted"].floor.push(performance.now() - t0);
          main.remove();

          // The floor moves and zooms by a transform on the tree, the way the engine's canvas does.
          tree.style.transformOrigin = "0 0";
          f = await frames((t) => (tree.style.transform = `translate3d(${Math.round(t)}px, ${Math.round(t * 0.66)}px, 0)`), 300);
          out.pan.floor.push(f.fps);
          out.pan.worstF.push(f.worst);
          i = 0;
          f = await frames(() => (tree.style.transform = `scale(${i++ % 2 ? 1 : 0.9})`), 300);
          out.zoom.floor.push(f.fps);
          out.zoom.worstF.push(f.worst);
          host.textContent = "";
        }
        const m = {};
        for (const k of keys) {
          const o = out[k];
          m[k] = { engine: median(o.engine), floor: median(o.floor) };
          if (o.worstE.length) Object.assign(m[k], { worstE: median(o.worstE), worstF: median(o.worstF) });
        }
        return m;
      },
      [n, ROUNDS, shape, WIDE],
    );
    const res = { "first paint": fp, ...rounds };
    results.push({ shape, n, res });
    const label = shape === "wide" ? `${n} w` : String(n);
    for (const [step, r] of Object.entries(res)) {
      const fps = step === "pan" || step === "zoom";
      const ratio = r.ratio ?? (fps ? r.floor / r.engine : r.engine / r.floor);
      const t = targetOf(n, step);
      let target = "";
      let met = "";
      if (t && t.ratio) {
        target = `<= ${t.ratio}x`;
        met = ratio <= t.ratio ? "yes" : "no";
      } else if (t && t.ms) {
        target = `<= ${t.ms} ms`;
        met = r.engine <= t.ms ? "yes" : "no";
      } else if (t && t.fps) {
        target = `>= ${t.fps} fps`;
        met = r.engine >= t.fps ? "yes" : "no";
      }
      if (met === "no") missed++;
      const cell = (v) => v.toFixed(1).padStart(8);
      const extra = fps
        ? `   longest frame ${r.worstE.toFixed(1)} / ${r.worstF.toFixed(1)} ms`
        : r.q1 !== undefined
          ? `   per-pair ratio quartiles ${r.q1.toFixed(2)}-${r.q3.toFixed(2)}x over ${PAIRS} pairs`
          : "";
      console.log(
        `${label.padEnd(7)} | ${step.padEnd(17)} | ${cell(r.engine)} | ${cell(r.floor)} | ${(ratio.toFixed(2) + "x").padStart(6)} | ${target.padEnd(9)} | ${met}${extra}`,
      );
    }
  }
  // Every shape's adds against the balanced map of as many nodes, measured in the same run.
  for (const c of results.filter((r) => r.shape !== "balanced")) {
    const base = results.find((r) => r.shape === "balanced" && r.n === c.n);
    if (!base) continue;
    for (const step of ["add child painted", "add main painted"]) {
      const ratio = c.res[step].engine / base.res[step].engine;
      if (ratio > 1.5) missed++;
      console.log(`${c.shape} ${c.n} | ${step}: ${c.res[step].engine.toFixed(1)} ms against ${base.res[step].engine.toFixed(1)} ms on the balanced map, ${ratio.toFixed(2)}x (target <= 1.5x: ${ratio <= 1.5 ? "yes" : "no"})`);
    }
  }
  console.log(missed ? `${missed} target(s) missed` : "every target met");
  if (!args.includes("--no-sweep")) {
    console.log("");
    await runSweep(h);
  }
} finally {
  await h.close();
}
