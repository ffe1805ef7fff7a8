// Interaction benchmark in headless Chromium on balanced maps:
// - pan and zoom steps: cost per step and the count of node-area mutations (must be 0: no layout
//   of the tree), so the cost stays flat as the map grows;
// - box selection: the cost of one frame (selection update, class changes, the style and layout
//   work they cause) while a rectangle sweeps over the map.
// - edits: add child, insert sibling, undo and redo of the add, a style change, a topic edit,
//   collapse and expand: the call itself and to the painted frame, next to the same change made
//   to plain nested elements of the same tree in the same page (the floor).
// Run: node bench/engine/interaction.mjs [sizes…]   (default 1000 10000)
import { startEngineHarness } from "../../ui/tests/engine/harness.mjs";

const sizes = process.argv.slice(2).map(Number).filter(Boolean);
if (!sizes.length) sizes.push(1000, 10000);
const STEPS = 120;

const EDIT_ROUNDS = 7;

/** In the page: each edit on the engine and its counterpart on plain elements, timed to the painted frame. */
async function editRounds([n, rounds]) {
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const settle = () => new Promise((r) => setTimeout(r, 400)); // the smooth pan to a new node ends
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const data = window.balanced(n, 10);
  const zt = await window.mount(data, { direction: 2 });
  await painted();
  const E = (id) => zt.findEle(id);
  // Topics spread over the map, away from the root, so each round edits a different place.
  const at = (base, i) => "n" + Math.min(n - 1, Math.floor(n * base) + i * 7);
  const edits = {
    "add child": (i) => zt.addChild(E(at(0.3, i)), { id: "bench-a" + i, topic: "Added" }),
    "undo add": () => zt.undo(),
    "redo add": () => zt.redo(),
    "insert sibling": (i) => zt.insertSibling("after", E(at(0.5, i)), { id: "bench-s" + i, topic: "Added" }),
    "style change": (i) => zt.reshapeNode(E(at(0.6, i)), { style: { color: i % 2 ? "#d33" : "#33d" } }),
    "topic edit": (i) => zt.reshapeNode(E(at(0.7, i)), { topic: "Edited topic " + i }),
    collapse: (i) => zt.expandNode(E("n" + (11 + i)), false),
    expand: (i) => zt.expandNode(E("n" + (11 + i)), true),
  };
  const out = {};
  for (const [name, body] of Object.entries(edits)) {
    const call = [];
    const done = [];
    for (let i = 0; i < rounds; i++) {
      const t0 = performance.now();
      await body(i);
      call.push(performance.now() - t0);
      await painted();
      done.push(performance.now() - t0);
      await settle();
    }
    out[name] = { call: median(call), painted: median(done) };
  }
  zt.destroy();

  // The floor: the same tree as plain nested elements, the same kinds of change.
  const host = document.getElementById("host");
  host.textContent = "";
  window.plain.style();
  const byId = new Map();
  const build = (node) => window.plain.tree(node, byId);
  host.appendChild(build(data.nodeData));
  await painted();
  const kids = window.plain.kids;
  const added = [];
  const hidden = new Map();
  const plain = {
    "add child": (i) => added.push(kids(byId.get(at(0.3, i))).appendChild(build({ id: "p" + i, topic: "Added" }))),
    "undo add": () => added.pop().remove(),
    "redo add": (i) => added.push(kids(byId.get(at(0.3, i))).appendChild(build({ id: "p" + i, topic: "Added" }))),
    "insert sibling": (i) => byId.get(at(0.5, i)).after(build({ id: "q" + i, topic: "Added" })),
    "style change": (i) => (byId.get(at(0.6, i)).firstChild.style.color = i % 2 ? "#d33" : "#33d"),
    "topic edit": (i) => (byId.get(at(0.7, i)).firstChild.textContent = "Edited topic " + i),
    collapse: (i) => {
      const w = byId.get("n" + (11 + i));
      const box = w.querySelector(":scope > .p-kids");
      if (box) hidden.set(w, box), box.remove();
    },
    expand: (i) => {
      const w = byId.get("n" + (11 + i));
      if (hidden.has(w)) w.appendChild(hidden.get(w));
    },
  };
  for (const [name, body] of Object.entries(plain)) {
    const done = [];
    for (let i = 0; i < rounds; i++) {
      const t0 = performance.now();
      body(i);
      void host.offsetHeight;
      await painted();
      done.push(performance.now() - t0);
    }
    out[name].plain = median(done);
  }
  host.textContent = "";
  return out;
}

const h = await startEngineHarness({ width: 1400, height: 900 });
try {
  await h.open();
  console.log(`interaction benchmark, ${STEPS} steps each (ms)`);
  console.log("nodes   | step            | median  | p95     | max     | tree mutations");
  const rows = [];
  for (const n of sizes) {
    const res = await h.page.evaluate(
      async ([n, steps]) => {
        const paint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
        const stats = (xs) => {
          const s = xs.slice().sort((a, b) => a - b);
          return { median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)], max: s[s.length - 1] };
        };
        const zt = await window.mount(window.balanced(n, 10), { direction: 2 });
        await paint();
        let mutations = 0;
        const mo = new MutationObserver((list) => (mutations += list.length));
        mo.observe(zt.nodes, { subtree: true, childList: true, attributes: true, characterData: true });
        const out = {};

        // One pan step per frame: the move itself plus the style and layout it forces.
        const pan = [];
        for (let i = 0; i < steps; i++) {
          await new Promise((r) => requestAnimationFrame(r));
          const t0 = performance.now();
          zt.move(i % 2 ? 7 : -7, i % 4 < 2 ? 5 : -5);
          void zt.container.getBoundingClientRect();
          void zt.nodes.getBoundingClientRect();
          pan.push(performance.now() - t0);
        }
        out.pan = { ...stats(pan), mutations };
        mutations = 0;

        const zoom = [];
        for (let i = 0; i < steps; i++) {
          await new Promise((r) => requestAnimationFrame(r));
          const t0 = performance.now();
          zt.scale(i % 2 ? 1 : 0.9, { x: 600, y: 400 });
          void zt.nodes.getBoundingClientRect();
          zoom.push(performance.now() - t0);
        }
        await paint();
        mo.takeRecords();
        out.zoom = { ...stats(zoom), mutations };
        mo.disconnect();

        // Box selection: press on the background, then one pointer position per frame; the
        // frame's cost is the component's update plus the style and layout the next read needs.
        zt.scale(0.2);
        zt.toCenter();
        await paint();
        const c = zt.container.getBoundingClientRect();
        const area = zt.selection;
        const down = new PointerEvent("pointerdown", { button: 0, clientX: c.left + 60, clientY: c.top + 60, pointerId: 1, bubbles: true });
        Object.defineProperty(down, "target", { value: zt.container });
        area.start(down);
        // A hand takes several frames to cross the 10 px threshold; the component reads ahead meanwhile.
        for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
        const box = [];
        let selected = 0;
        for (let i = 0; i < steps; i++) {
          const t = (i + 1) / steps;
          const mv = new PointerEvent("pointermove", {
            clientX: c.left + 60 + t * (c.width - 180),
            clientY: c.top + 60 + t * (c.height - 180),
            pointerId: 1,
          });
          await new Promise((r) => requestAnimationFrame(r));
          const t0 = performance.now();
          area.move(mv);
          area.runFrame(mv);
          void document.body.getBoundingClientRect();
          void zt.nodes.querySelector(".zt-tpc").getBoundingClientRect();
          box.push(performance.now() - t0);
          selected = zt.currentNodes.length;
        }
        area.cancel();
        out.box = { ...stats(box), mutations: "-", selected };
        return out;
      },
      [n, STEPS],
    );
    for (const [name, r] of Object.entries(res)) {
      const label = name === "box" ? `box select (${r.selected})` : name;
      console.log(
        `${String(n).padEnd(7)} | ${label.padEnd(15)} | ${r.median.toFixed(2).padStart(7)} | ${r.p95.toFixed(2).padStart(7)} | ${r.max.toFixed(2).padStart(7)} | ${r.mutations}`,
      );
    }
    rows.push([n, res]);
  }
  console.log(`\nedits, median of ${EDIT_ROUNDS} (ms): the call, and to the painted frame, next to plain elements`);
  console.log("nodes   | edit            | call    | painted | plain   | ratio");
  for (const n of sizes) {
    const res = await h.page.evaluate(editRounds, [n, EDIT_ROUNDS]);
    for (const [name, r] of Object.entries(res)) {
      console.log(
        `${String(n).padEnd(7)} | ${name.padEnd(15)} | ${r.call.toFixed(1).padStart(7)} | ${r.painted.toFixed(1).padStart(7)} | ${r.plain.toFixed(1).padStart(7)} | ${(r.painted / Math.max(r.plain, 0.1)).toFixed(2)}x`,
      );
    }
  }
  if (rows.length >= 2) {
    const [[n0, a], [n1, b]] = [rows[0], rows[rows.length - 1]];
    console.log(`pan median ratio ${n1}/${n0}: ${(b.pan.median / Math.max(a.pan.median, 0.001)).toFixed(2)}`);
    console.log(`zoom median ratio ${n1}/${n0}: ${(b.zoom.median / Math.max(a.zoom.median, 0.001)).toFixed(2)}`);
  }
} finally {
  await h.close();
}
