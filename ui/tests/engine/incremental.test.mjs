// Lines, arrows and summaries drawn edit by edit equal those of a fresh engine given the same map.
//   ZT_DRAWING_WALK_STEPS=1000 ZT_DRAWING_WALK_SEEDS=random,random node --test ui/tests/engine/incremental.test.mjs
// walks longer (each seed in every direction); a failure prints its seed and the edits before it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "./harness.mjs";

const h = engineHarnessPerFile();

// Four main branches with a child each: a main topic put in among them moves the palette colours
// of those after it, and their sub-branch lines must follow their main lines.
const fourBranches = () => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: ["a", "b", "c", "d"].map((id) => ({ id, topic: id.toUpperCase(), children: [{ id: id + "1", topic: id.toUpperCase() + " one" }] })),
  },
});
const paletteCases = [
  ["a main topic inserted before the first", (zt) => zt.insertSibling("before", zt.findEle("a"), { id: "n", topic: "New" })],
  ["a main topic inserted after the second", (zt) => zt.insertSibling("after", zt.findEle("b"), { id: "n", topic: "New" })],
  ["a main topic inserted as a parent", (zt) => zt.insertParent(zt.findEle("a"), { id: "n", topic: "New" })],
  ["a main topic moved up", (zt) => zt.moveUpNode(zt.findEle("c"))],
  ["a main topic moved before the first", (zt) => zt.moveNodesBefore([zt.findEle("d")], zt.findEle("a"))],
  ["a sub topic moved to the main level", (zt) => zt.moveNodesBefore([zt.findEle("c1")], zt.findEle("b"))],
  ["a main topic removed", (zt) => zt.removeNodes([zt.findEle("a")])],
  ["a main topic added, then one inserted, undone and redone", async (zt) => (await zt.addChild(zt.findEle("root"), { id: "n", topic: "New" }), await zt.insertSibling("before", zt.findEle("b"), { id: "m", topic: "Newer" }), zt.undo(), zt.redo())],
];
for (const direction of [0, 1, 2, 3]) {
  test(`a main topic inserted or moved redraws the branches whose colours moved (direction ${direction})`, async () => {
    const r = await h.page.evaluate(async ([cases, direction, source]) => {
      const make = eval(source);
      const out = [];
      for (const [name, body] of cases) {
        const zt = await window.mount(make(), { direction });
        await eval(body)(zt);
        const partial = window.kit.drawnLines(zt);
        // Each main branch's own colour: its main line's, its topic's border, its sub-branch lines.
        const wrappers = [...zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")];
        const mains = [...zt.lines.querySelectorAll("path")].map((p) => p.getAttribute("stroke"));
        const branches = wrappers.map((w, i) => ({
          main: mains[i],
          subs: [...w.lastElementChild.querySelectorAll("path")].map((p) => p.getAttribute("stroke")),
        }));
        zt.linkDiv();
        out.push({ name, same: partial === window.kit.drawnLines(zt), branches });
      }
      return out;
    }, [paletteCases.map(([n, body]) => [n, body.toString()]), direction, fourBranches.toString()]);
    for (const x of r) {
      x.branches.forEach((b, i) => b.subs.forEach((s) => assert.equal(s, b.main, `${x.name}: branch ${i} has sub-branch lines of ${s} under its main line of ${b.main}`)));
      assert.ok(x.same, `${x.name}: lines differ from a full redraw`);
    }
  });
}

const STEPS = Number(process.env.ZT_DRAWING_WALK_STEPS || 100);
const SEEDS = (process.env.ZT_DRAWING_WALK_SEEDS || "20240917,899548064").split(",").map((s) => (s === "random" ? Math.floor(Math.random() * 2 ** 31) : Number(s)));

test(`${STEPS} random edits in every direction draw what a fresh engine draws, after each edit`, { timeout: Math.max(120000, STEPS * SEEDS.length * 400) }, async () => {
  const failures = [];
  let steps = 0;
  for (const seed of SEEDS) {
    for (const direction of [0, 1, 2, 3]) {
      const r = await h.page.evaluate(([seed, direction, steps]) => window.walk.drawingWalk(seed, direction, steps, document.getElementById("host")), [seed, direction, STEPS]);
      steps += r.steps;
      if (r.failure) failures.push(`seed ${seed}, direction ${direction}, edit ${r.failure.step + 1}:\n  ${r.failure.edits.slice(-6).join("\n  ")}\n${r.failure.difference}`);
    }
  }
  assert.deepEqual(failures, [], `after ${steps} edits`);
  assert.deepEqual(h.errors.map(String), []);
});
