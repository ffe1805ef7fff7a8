// Undo, redo and diff refresh in a real page: element identity, patch sizes, the selection table.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "../engine/harness.mjs";

const h = engineHarnessPerFile();

const map = () => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }, { id: "a2", topic: "A2" }] },
      { id: "b", topic: "B", expanded: false, children: [{ id: "b1", topic: "B1" }] },
      { id: "c", topic: "C" },
      { id: "d", topic: "D", children: [{ id: "d1", topic: "D1" }] },
    ],
  },
});

async function mount(data = map(), options = {}) {
  await h.page.evaluate(async ([d, o]) => {
    const zt = await window.mount(d, o);
    window.tag = () => {
      // Marks every topic element so a later check can tell kept elements from rebuilt ones.
      for (const el of zt.nodes.querySelectorAll(".zt-tpc")) el.__mark = el.nodeObj.id;
    };
    window.kept = () =>
      Array.from(zt.nodes.querySelectorAll(".zt-tpc"))
        .filter((el) => el.__mark === el.nodeObj.id)
        .map((el) => el.nodeObj.id)
        .sort();
    window.strip = () => {
      const g = zt.getData();
      return JSON.stringify({ nodeData: g.nodeData, arrows: g.arrows, summaries: g.summaries, meta: g.meta });
    };
    window.sel = () => zt.currentNodes.map((t) => t.nodeObj.id);
  }, [data, options]);
}

const steps = [
  // [name, setup selection, operation, undo selection, redo selection]
  ["insertSibling", "c", "zt.insertSibling('after', zt.findEle('c'), { id: 'n', topic: 'N' })", ["c"], ["n"]],
  ["insertParent", "c", "zt.insertParent(zt.findEle('c'), { id: 'n', topic: 'N' })", ["c"], ["n"]],
  ["addChild", "c", "zt.addChild(zt.findEle('c'), { id: 'n', topic: 'N' })", ["c"], ["n"]],
  ["copyNodes", "c", "zt.copyNodes([zt.findEle('a')], zt.findEle('c'))", ["c"], null],
  ["moveNodesBefore", "c", "zt.moveNodesBefore([zt.findEle('c')], zt.findEle('a'))", ["c"], ["c"]],
  ["moveNodesIn", "c", "zt.moveNodesIn([zt.findEle('c')], zt.findEle('d'))", ["c"], ["c"]],
  ["moveUpNode", "a2", "zt.moveUpNode(zt.findEle('a2'))", ["a2"], ["a2"]],
  ["reshapeNode", "c", "zt.reshapeNode(zt.findEle('c'), { topic: 'C!', style: { color: 'red' } })", ["c"], ["c"]],
  ["removeNodes", "a1", "zt.removeNodes([zt.findEle('a1'), zt.findEle('c')])", ["a1", "c"], ["root"]],
  ["collapseNode", "c", "zt.expandNode(zt.findEle('a'), false)", ["c"], ["c"]],
  ["expandNode", "c", "zt.expandNode(zt.findEle('b'), true)", ["c"], ["c"]],
  ["createArrow", "c", "zt.createArrow(zt.findEle('a1'), zt.findEle('c'))", ["c"], "arrow"],
  ["reshapeArrow", "c", "zt.reshapeArrow(zt.arrows[0], { label: 'L' })", "arrow", "arrow", "zt.createArrow(zt.findEle('a1'), zt.findEle('c'))"],
  ["removeArrow", "c", "zt.removeArrow(zt.arrowSvg.querySelector('g'))", "arrow", ["c"], "zt.createArrow(zt.findEle('a1'), zt.findEle('c'))"],
  ["createSummary", "c", "zt.createSummaryFrom({ label: 'S', parent: 'a', start: 0, end: 1 })", ["c"], "summary"],
  ["removeSummary", "c", "zt.removeSummary(zt.summaries[0].id)", "summary", ["c"], "zt.createSummaryFrom({ label: 'S', parent: 'a', start: 0, end: 1 })"],
];

for (const [name, selectId, op, undoSel, redoSel, setup] of steps) {
  test(`${name}: undo and redo restore the snapshot and the selection`, async () => {
    await mount();
    const r = await h.page.evaluate(
      async ([selectId, op, setup]) => {
        const zt = window.zt;
        if (setup) {
          await eval(setup);
          zt.clearSelection();
        }
        if (selectId === "a1") zt.selectNodes([zt.findEle("a1"), zt.findEle("c")]);
        else zt.selectNode(zt.findEle(selectId));
        const stack = zt.historyStack;
        const before = window.strip();
        const firstArrow = zt.arrows[0] && zt.arrows[0].id;
        const firstSummary = zt.summaries[0] && zt.summaries[0].id;
        await eval(op);
        const last = stack.getEntries()[stack.size - 1];
        const lastBefore = JSON.stringify({ nodeData: last.before.nodeData, arrows: last.before.arrows, summaries: last.before.summaries, meta: last.before.meta });
        const lastAfter = JSON.stringify({ nodeData: last.after.nodeData, arrows: last.after.arrows, summaries: last.after.summaries, meta: last.after.meta });
        const after = window.strip();
        zt.undo();
        const undone = window.strip();
        const undoSel = window.sel();
        const undoArrow = zt.currentArrow && zt.currentArrow.getAttribute("data-linkid");
        const undoSummary = zt.currentSummary && zt.currentSummary.id;
        zt.redo();
        const redone = window.strip();
        return {
          entryMatches: lastAfter === after,
          before, after, undone, redone, lastBefore,
          undoSel, undoArrow, undoSummary,
          redoSel: window.sel(),
          redoArrow: zt.currentArrow && zt.currentArrow.getAttribute("data-linkid"),
          redoSummary: zt.currentSummary && zt.currentSummary.id,
          arrowId: firstArrow || (zt.arrows[0] && zt.arrows[0].id),
          summaryId: firstSummary || (zt.summaries[0] && zt.summaries[0].id),
        };
      },
      [selectId, op, setup],
    );
    assert.ok(r.entryMatches);
    assert.notEqual(r.after, r.before);
    assert.equal(r.undone, r.lastBefore);
    assert.equal(r.redone, r.after);
    const check = (want, ids, arrow, summary, label) => {
      if (want === "arrow") assert.equal(arrow, r.arrowId, label);
      else if (want === "summary") assert.equal(summary, "s-" + r.summaryId, label);
      else if (want) assert.deepEqual(ids, want, label);
    };
    check(undoSel, r.undoSel, r.undoArrow, r.undoSummary, "undo selection");
    check(redoSel, r.redoSel, r.redoArrow, r.redoSummary, "redo selection");
  });
}

test("diff refresh keeps the elements of unchanged nodes and touches only what changed", async () => {
  await mount();
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    window.tag();
    const all = window.kept();
    await zt.reshapeNode(zt.findEle("a2"), { topic: "A2!" });
    window.tag();
    const kept1 = window.kept();
    zt.undo();
    const keptUndo = window.kept();
    const stats1 = { ...window.engine.lastPatchStats };
    const data = zt.getData();
    data.nodeData.children.push({ id: "e", topic: "E" });
    data.nodeData.children[0].children.reverse();
    delete data.nodeData.children[3].children;
    const patched = zt.diffRefresh(data);
    const stats2 = { ...window.engine.lastPatchStats };
    const same = zt.diffRefresh(zt.getData());
    const stats3 = { ...window.engine.lastPatchStats };
    const other = zt.diffRefresh({ nodeData: { id: "other", topic: "X" } });
    return { all, kept1, keptUndo, stats1, patched, stats2, same, stats3, other, keptEnd: window.kept(), data: window.strip() };
  });
  assert.deepEqual(r.keptUndo, r.all);
  assert.deepEqual(r.stats1, { ops: 1, built: 0, moved: 0, removed: 0, rendered: 1 });
  assert.equal(r.patched, true);
  assert.deepEqual(r.stats2, { ops: 4, built: 1, moved: 1, removed: 1, rendered: 0 });
  assert.equal(r.same, true);
  assert.equal(r.stats3.ops, 0);
  assert.equal(r.other, false);
});

test("patched pages equal freshly laid-out pages", async () => {
  await mount();
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    const shape = () =>
      window.kit.snapshot(zt).replace(/border=[^\n]*/g, "").replace(/d=[^\n]*/g, "");
    const data = zt.getData();
    const n = data.nodeData;
    n.children[1].expanded = true; // b opens
    n.children[0].children.push({ id: "a3", topic: "A3", children: [{ id: "a31", topic: "A31" }] });
    n.children[2].children = [n.children[3].children.pop()]; // d1 moves under c
    n.children[0].topic = "A (renamed)";
    n.children.splice(3, 1);
    zt.diffRefresh(data);
    const patched = shape();
    zt.refresh(zt.getData());
    return { patched, fresh: shape() };
  });
  assert.equal(r.patched, r.fresh);
});

test("keys: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; a read-only engine ignores them", async () => {
  await mount();
  await h.page.evaluate(() => window.zt.reshapeNode(window.zt.findEle("c"), { topic: "typed" }));
  await h.page.focus(".map-container");
  const topic = () => h.page.evaluate(() => window.zt.getObjById("c").topic);
  await h.page.keyboard.press("Control+z");
  assert.equal(await topic(), "C");
  await h.page.keyboard.press("Control+Shift+Z");
  assert.equal(await topic(), "typed");
  await h.page.keyboard.press("Control+z");
  await h.page.keyboard.press("Control+y");
  assert.equal(await topic(), "typed");
  await h.page.evaluate(() => window.zt.disableEdit());
  await h.page.keyboard.press("Control+z");
  assert.equal(await topic(), "typed");
});

test("a refresh with new data stays reachable after one undo", async () => {
  await mount();
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    await zt.reshapeNode(zt.findEle("c"), { topic: "edited" });
    const edited = window.strip();
    zt.refresh({ nodeData: { id: "root", topic: "Fresh", children: [{ id: "z", topic: "Z" }] } });
    await Promise.resolve();
    const fresh = window.strip();
    zt.undo();
    const back = window.strip();
    zt.redo();
    return { edited, fresh, back, again: window.strip() };
  });
  assert.equal(r.back, r.edited);
  assert.equal(r.again, r.fresh);
});

test("focus mode: steps undo inside the focused branch", async () => {
  await mount();
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    await zt.reshapeNode(zt.findEle("c"), { topic: "before focus" });
    zt.focusNode(zt.findEle("a"));
    const emptied = zt.historyStack.size;
    await zt.addChild(zt.findEle("a1"), { id: "n", topic: "N" });
    zt.undo();
    return { emptied, focus: zt.isFocusMode, root: zt.nodeData.id, gone: !zt.getObjById("n", zt.nodeDataBackup), whole: zt.getData().nodeData.id };
  });
  assert.deepEqual(r, { emptied: 0, focus: true, root: "a", gone: true, whole: "root" });
});

test("branches drawn after a patched topic change equal those of a full redraw", async () => {
  await mount();
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    await zt.reshapeNode(zt.findEle("a1"), { topic: "A much longer topic text than before", style: { fontSize: "30px" } });
    zt.undo();
    const patched = window.kit.drawnBranches(zt);
    const expected = window.kit.expectedBranches(zt);
    zt.redo();
    return { patched, expected, redone: window.kit.drawnBranches(zt), redoExpected: window.kit.expectedBranches(zt) };
  });
  assert.deepEqual(r.patched.main, r.expected.main);
  assert.deepEqual(r.redone.main, r.redoExpected.main);
  const flat = (sub) => sub.map((paths) => paths.join(" "));
  assert.deepEqual(flat(r.patched.sub), flat(r.expected.sub.map((p) => [p.join(" ")])));
  assert.deepEqual(flat(r.redone.sub), flat(r.redoExpected.sub.map((p) => [p.join(" ")])));
});

test("a change of the root's expanded flag never duplicates or drops main topics", async () => {
  await mount();
  const r = await h.page.evaluate(() => {
    const zt = window.zt;
    const count = () => zt.nodes.querySelectorAll(".zt-tpc").length;
    const before = count();
    const data = zt.getData();
    data.nodeData.expanded = false;
    zt.diffRefresh(data);
    const collapsed = [count(), zt.nodeData.expanded];
    data.nodeData.expanded = true;
    zt.diffRefresh(data);
    return { before, collapsed, expanded: [count(), zt.nodeData.expanded], layers: Array.from(zt.nodes.children).map((c) => c.getAttribute("class")) };
  });
  assert.deepEqual(r.collapsed, [r.before, false]);
  assert.deepEqual(r.expanded, [r.before, true]);
  assert.deepEqual(r.layers, ["zt-main lhs", "zt-root", "zt-main rhs", "lines", "label-container", "topiclinks", "summary"]);
});

test("diff refresh edge cases: first child of a leaf, last child removed, moves into collapsed nodes", async () => {
  await mount();
  const r = await h.page.evaluate(() => {
    const zt = window.zt;
    const d = () => zt.getData();
    const epd = (id) => {
      const b = zt.findEle(id).parentElement.querySelector(":scope > .zt-epd");
      return b ? b.className : null;
    };
    const box = (id) => !!zt.findEle(id).parentElement.parentElement.querySelector(":scope > .zt-children");
    const out = {};
    let data = d();
    data.nodeData.children[2].children = [{ id: "c1", topic: "C1" }];
    zt.diffRefresh(data);
    out.leaf = [epd("c"), box("c"), !!zt.findEle("c1")];
    data = d();
    data.nodeData.children[2].children = [];
    zt.diffRefresh(data);
    out.emptied = [epd("c"), box("c")];
    data = d();
    const a2 = data.nodeData.children[0].children.pop();
    data.nodeData.children[1].children.push(a2);
    zt.diffRefresh(data);
    out.hidden = [zt.nodes.querySelector('[data-nodeid="zta2"]') === null, zt.getObjById("a2").parent.id];
    data = d();
    const c = data.nodeData.children.splice(2, 1)[0];
    data.nodeData.children[1].children.push(c);
    data.nodeData.children[1].expanded = true;
    zt.diffRefresh(data);
    out.shown = ["a2", "c", "b1"].map((id) => zt.nodes.querySelectorAll(`[data-nodeid="zt${id}"]`).length);
    out.expanded = epd("b");
    return out;
  });
  assert.deepEqual(r.leaf, ["zt-epd minus", true, true]);
  assert.deepEqual(r.emptied, [null, false]);
  assert.deepEqual(r.hidden, [true, "b"]);
  assert.deepEqual(r.shown, [1, 1, 1]);
  assert.equal(r.expanded, "zt-epd minus");
});

// Lines redrawn after undoing and redoing one topic's change must equal a full redraw, in every
// direction. Where only widths changed on the right-hand side, or nothing changed size on either
// side, the branch's line layer is kept (on the left a wider branch moves every offset).
const lineMap = () => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "A", direction: 0, children: [{ id: "a1", topic: "A1", children: [{ id: "a11", topic: "A11" }, { id: "a12", topic: "A12" }] }, { id: "a2", topic: "A2" }] },
      { id: "b", topic: "B", direction: 1, children: [{ id: "b1", topic: "B1", children: [{ id: "b11", topic: "B11" }] }, { id: "b2", topic: "B2" }] },
    ],
  },
});
const lineCases = [
  // [name, node, patch, layer kept: "rhs" on the right-hand side, "both" on either side]
  ["a topic keeps its size", "a2", { topic: "A3" }, "both"],
  ["a leaf grows wider", "a12", { topic: "A much wider leaf topic" }, "rhs"],
  ["an inner node grows wider", "a1", { topic: "A wider inner topic" }, "rhs"],
  ["a right-hand leaf grows wider", "b11", { topic: "A much wider leaf topic" }, "rhs"],
  ["a right-hand inner node grows wider", "b1", { topic: "A wider inner topic" }, "rhs"],
  ["a topic grows taller", "a1", { style: { fontSize: "32px" } }, false],
  ["a branch colour changes", "a1", { branchColor: "#ff0000" }, false],
  ["a main topic changes", "b", { topic: "A wider main topic" }, false],
];
for (const direction of [0, 1, 2, 3]) {
  test(`partly redrawn lines equal a full redraw (direction ${direction})`, async () => {
    await mount(lineMap(), { direction });
    const r = await h.page.evaluate(async ([cases, direction]) => {
      const zt = window.zt;
      const drawn = () => window.kit.drawnLines(zt);
      const layers = () => window.kit.subLineLayers(zt);
      const out = [];
      for (const [name, id, patch] of cases) {
        const el = window.kit.tpcOf(zt, id);
        if (!el) continue;
        await zt.reshapeNode(el, patch);
        for (const step of ["undo", "redo"]) {
          const before = layers();
          zt[step]();
          const partial = drawn();
          const kept = layers().filter((l, i) => l === before[i]).length === before.length;
          const side = window.engine.mainWrapperOf(zt.findEle(id)).parentElement.classList.contains("lhs") ? "lhs" : "rhs";
          zt.linkDiv();
          out.push({ name, step, same: partial === drawn(), kept, side });
        }
        zt.undo();
      }
      return out;
    }, [lineCases, direction]);
    assert.equal(r.length, lineCases.length * 2);
    for (const x of r) {
      assert.ok(x.same, `${x.name}, ${x.step}: lines differ from a full redraw`);
      const keep = lineCases.find((c) => c[0] === x.name)[3];
      if (direction !== 3 && (keep === "both" || (keep === "rhs" && x.side === "rhs"))) assert.ok(x.kept, `${x.name}, ${x.step}: the branch's lines were drawn anew`);
    }
  });
}

test("lines after undoing and redoing structure changes inside one branch equal a full redraw", async () => {
  await mount(lineMap(), { direction: 2 });
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    const drawn = () => {
      const d = window.kit.drawnBranches(zt);
      return JSON.stringify([d.main, d.sub, d.mainStrokes]);
    };
    const ops = [
      () => zt.addChild(zt.findEle("a12"), { id: "new", topic: "A new child" }),
      () => zt.removeNodes([zt.findEle("a2")]),
      () => zt.moveNodesIn([zt.findEle("a2")], zt.findEle("a11")),
      () => zt.moveNodesIn([zt.findEle("b2")], zt.findEle("a1")),
      () => zt.expandNode(zt.findEle("a1"), false),
    ];
    const out = [];
    for (const [k, op] of ops.entries()) {
      await op();
      for (const step of ["undo", "redo"]) {
        zt[step]();
        const partial = drawn();
        zt.linkDiv();
        out.push({ k, step, same: partial === drawn() });
      }
      zt.undo();
    }
    return out;
  });
  assert.equal(r.length, 10);
  for (const x of r) assert.ok(x.same, `operation ${x.k}, ${x.step}: lines differ from a full redraw`);
});

test("undo and redo of a structure change put the branch's earlier path elements back", async () => {
  await mount(lineMap(), { direction: 2 });
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    const layer = () => zt.findEle("a1").closest(".zt-main > .zt-wrapper").lastElementChild;
    const paths = () => Array.from(layer().children);
    const before = paths();
    await zt.addChild(zt.findEle("a12"), { id: "new", topic: "A new child" });
    const added = paths();
    zt.undo();
    const undone = paths();
    zt.redo();
    const redone = paths();
    return {
      drawnAnew: added.some((p) => before.includes(p)),
      undoKept: undone.length === before.length && undone.every((p, i) => p === before[i]),
      redoKept: redone.length === added.length && redone.every((p, i) => p === added[i]),
    };
  });
  assert.deepEqual(r, { drawnAnew: false, undoKept: true, redoKept: true });
});

// Structure changes inside one main branch, on either side and in every direction: after undo and
// redo the lines (paths and colours) must equal a full redraw, and the branch's line layer is kept
// (only its changed lines were worked out again) unless the change crossed main branches.
const shapeMap = () => {
  const side = (p, dir, color) => ({
    id: p,
    topic: p.toUpperCase(),
    direction: dir,
    children: [
      { id: p + "1", topic: p + "1", children: [{ id: p + "11", topic: p + "11" }, { id: p + "12", topic: p + "12", children: [{ id: p + "121", topic: p + "121" }] }, { id: p + "13", topic: p + "13" }] },
      { id: p + "2", topic: p + "2", branchColor: color, children: [{ id: p + "21", topic: p + "21", children: [{ id: p + "211", topic: p + "211" }] }] },
      { id: p + "3", topic: p + "3", children: [{ id: p + "31", topic: p + "31" }] },
      { id: p + "4", topic: p + "4" },
    ],
  });
  return { nodeData: { id: "root", topic: "Root", children: [side("a", 0, "#cc0000"), side("b", 1, "#0000cc")] } };
};
// [name, operation on the branch of prefix $P ($Q the other one), whether it stays inside that branch]
const shapeCases = [
  ["first child of a deep leaf", "zt.addChild(zt.findEle('$P11'), { id: 'x', topic: 'X' })", true],
  ["second child: the branch grows", "zt.addChild(zt.findEle('$P3'), { id: 'x', topic: 'X' })", true],
  ["a wide child widens the branch", "zt.addChild(zt.findEle('$P121'), { id: 'x', topic: 'A much wider topic than any other in the map' })", true],
  ["a sibling at the top", "zt.insertSibling('before', zt.findEle('$P1'), { id: 'x', topic: 'X' })", true],
  ["a sibling at the bottom", "zt.insertSibling('after', zt.findEle('$P4'), { id: 'x', topic: 'X' })", true],
  ["a parent inserted above a subtree", "zt.insertParent(zt.findEle('$P12'), { id: 'x', topic: 'X' })", true],
  ["a middle subtree removed", "zt.removeNodes([zt.findEle('$P12')])", true],
  ["the first subtree removed", "zt.removeNodes([zt.findEle('$P1')])", true],
  ["an only child removed", "zt.removeNodes([zt.findEle('$P31')])", true],
  ["two nodes removed at once", "zt.removeNodes([zt.findEle('$P11'), zt.findEle('$P211')])", true],
  ["a subtree moved down into another", "zt.moveNodesIn([zt.findEle('$P12')], zt.findEle('$P4'))", true],
  ["a subtree moved up before the first", "zt.moveNodesBefore([zt.findEle('$P21')], zt.findEle('$P1'))", true],
  ["a subtree moved under another colour", "zt.moveNodesAfter([zt.findEle('$P12')], zt.findEle('$P21'))", true],
  ["a node moved up among its siblings", "zt.moveUpNode(zt.findEle('$P13'))", true],
  ["a node moved down among its siblings", "zt.moveDownNode(zt.findEle('$P1'))", true],
  ["a branch collapsed", "zt.expandNode(zt.findEle('$P1'), false)", true],
  ["a subtree moved to the other main branch", "zt.moveNodesIn([zt.findEle('$P12')], zt.findEle('$Q3'))", false],
];
for (const direction of [0, 1, 2, 3]) {
  test(`lines after undoing and redoing structure changes equal a full redraw (direction ${direction})`, async () => {
    await mount(shapeMap(), { direction });
    const r = await h.page.evaluate(async ([cases]) => {
      const zt = window.zt;
      const drawn = () => window.kit.drawnLines(zt);
      const layers = () => window.kit.subLineLayers(zt);
      const out = [];
      for (const [p, q] of [["a", "b"], ["b", "a"]]) {
        for (const [name, code] of cases) {
          const side = window.engine.mainWrapperOf(zt.findEle(p)).parentElement.classList.contains("lhs") ? "lhs" : "rhs";
          await new Function("zt", "return " + code.replaceAll("$P", p).replaceAll("$Q", q))(zt);
          for (const step of ["undo", "redo"]) {
            const before = layers();
            zt[step]();
            const partial = drawn();
            const kept = layers().filter((l, i) => l === before[i]).length === before.length;
            zt.linkDiv();
            out.push({ name, p, side, step, same: partial === drawn(), kept });
          }
          zt.undo();
        }
      }
      return out;
    }, [shapeCases]);
    assert.equal(r.length, shapeCases.length * 4);
    const sides = new Set(r.map((x) => x.side));
    if (direction === 2) assert.deepEqual([...sides].sort(), ["lhs", "rhs"]);
    for (const x of r) {
      const at = `${x.name} (${x.p}, ${x.side}), ${x.step}`;
      assert.ok(x.same, `${at}: lines differ from a full redraw`);
      if (shapeCases.find((c) => c[0] === x.name)[2]) assert.ok(x.kept, `${at}: the branch's lines were drawn anew`);
    }
  });
}

// The lines taken back on undo and redo must not outlive a page change they never saw: each of
// these changes the branch between a structure step and its undo, and the lines must still equal
// a full redraw.
const unseenCases = [
  ["a topic's text changed on the page", "a12", (tpc) => (tpc.firstChild.textContent = "A far longer text typed straight into the page")],
  ["a topic's style changed on the page", "a1", (tpc) => (tpc.style.fontSize = "30px")],
  ["a wrapper's style changed on the page", "a2", (tpc) => (tpc.parentElement.parentElement.style.paddingTop = "25px")],
];
test("lines taken back on undo and redo notice page changes made since they were drawn", async () => {
  const out = [];
  for (const [name, id, change] of unseenCases) {
    await mount(shapeMap(), { direction: 2 });
    const r = await h.page.evaluate(
      async ([id, change]) => {
        const zt = window.zt;
        const drawn = () => {
          const d = window.kit.drawnBranches(zt);
          return JSON.stringify([d.main, d.sub]);
        };
        await zt.addChild(zt.findEle("a11"), { id: "x", topic: "X" });
        new Function("tpc", change)(zt.findEle(id));
        const res = [];
        for (const step of ["undo", "redo"]) {
          zt[step]();
          const partial = drawn();
          zt.linkDiv();
          res.push(partial === drawn());
        }
        return res;
      },
      [id, "(" + change.toString() + ")(tpc)"],
    );
    out.push([name, r]);
  }
  assert.deepEqual(out, unseenCases.map(([name]) => [name, [true, true]]));
});

test("several structure steps undone and redone in a row take back their lines and equal a full redraw", async () => {
  await mount(shapeMap(), { direction: 2 });
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    const drawn = () => {
      const d = window.kit.drawnBranches(zt);
      return JSON.stringify([d.main, d.sub, Array.from(zt.nodes.querySelectorAll("svg path")).map((p) => p.getAttribute("stroke"))]);
    };
    const layers = () => window.kit.subLineLayers(zt);
    await zt.addChild(zt.findEle("a11"), { id: "x", topic: "X" });
    await zt.removeNodes([zt.findEle("a2")]);
    await zt.moveNodesIn([zt.findEle("a13")], zt.findEle("a4"));
    await zt.insertSibling("before", zt.findEle("a1"), { id: "y", topic: "Y" });
    const out = [];
    for (const step of ["undo", "undo", "undo", "undo", "redo", "redo", "redo", "redo"]) {
      const before = layers();
      zt[step]();
      const kept = layers().every((l, i) => l === before[i]);
      const partial = drawn();
      zt.linkDiv();
      out.push([step, partial === drawn(), kept]);
    }
    return out;
  });
  assert.deepEqual(r, ["undo", "undo", "undo", "undo", "redo", "redo", "redo", "redo"].map((s) => [s, true, true]));
});

// A change made without an operation stays through undo and redo. An agent's setNodeTopic
// announces itself and stays out of the steps: undo and redo keep it. A field the host wrote
// unannounced joins the next step: that step's undo takes it away and its redo brings it back.
const unannounced = [
  ["setNodeTopic", "zt.setNodeTopic(zt.findEle('d1'), 'agent text')", true],
  ["a field written by the host", "zt.getObjById('d1').note = 'host note'", false],
  ["a style written by the host", "zt.getObjById('a2').style = { color: 'blue' }", false],
];
const nextSteps = [
  ["addChild", "zt.addChild(zt.findEle('c'), { id: 'n', topic: 'N' })"],
  ["addChild on the root", "zt.addChild(zt.findEle('root'), { id: 'n', topic: 'N' })"],
  ["insertSibling", "zt.insertSibling('after', zt.findEle('c'), { id: 'n', topic: 'N' })"],
  ["reshapeNode", "zt.reshapeNode(zt.findEle('c'), { topic: 'C!' })"],
];
for (const [change, unrecorded, apart] of unannounced) {
  for (const [step, op] of nextSteps) {
    test(`${change}, then ${step}: undo and redo keep the change ${apart ? "out of the step" : "with the step"}`, async () => {
      await mount();
      const r = await h.page.evaluate(
        async ([unrecorded, op]) => {
          const zt = window.zt;
          await zt.reshapeNode(zt.findEle("a1"), { topic: "A1!" });
          const start = window.strip();
          await eval(unrecorded);
          const changed = window.strip();
          await eval(op);
          const done = window.strip();
          zt.undo();
          const undone = window.strip();
          zt.redo();
          const redone = window.strip();
          zt.undo();
          zt.undo();
          zt.redo();
          zt.redo();
          return { start, changed, done, undone, redone, again: window.strip(), page: window.kit.snapshot(zt), fresh: (zt.refresh(), window.kit.snapshot(zt)) };
        },
        [unrecorded, op],
      );
      assert.notEqual(r.changed, r.start);
      if (apart) assert.equal(r.undone, r.changed, "the step's undo leaves the agent's change");
      else assert.equal(r.undone, r.start, "the step's undo takes the unannounced change too");
      assert.equal(r.redone, r.done, "redo brings it back");
      assert.equal(r.again, r.done, "and so do two undos and two redos");
      assert.equal(r.page, r.fresh);
    });
  }
}

// Typing in one field of one node (a `join` key per typing session) makes one step, as a topic
// edit does; anything else in between starts a new one.
const typing = [
  // [name, script run after the first keystroke's reshape, steps expected in all]
  ["five keystrokes of one session", "", 1],
  ["two sessions of the same field", "key = 'tags:c:2';", 2],
  ["a reshape without a key in between", "await zt.reshapeNode(zt.findEle('c'), { style: { color: 'red' } });", 3],
  ["another operation in between", "await zt.addChild(zt.findEle('d1'), { id: 'n', topic: 'N' });", 3],
  ["an undo and a redo in between", "zt.undo(); zt.redo();", 2],
  ["an unannounced change in between", "zt.getObjById('d1').note = 'host';", 1],
];
for (const [name, between, steps] of typing) {
  test(`typing: ${name} make ${steps} step(s); undo takes the typing back whole`, async () => {
    await mount();
    const r = await h.page.evaluate(async (between) => {
      const zt = window.zt;
      const start = window.strip();
      let key = "tags:c:1";
      const words = ["m", "mo", "mon", "mone", "money"];
      for (let i = 0; i < words.length; i++) {
        await zt.reshapeNode(zt.findEle("c"), { tags: [words[i]] }, { join: key });
        if (i === 0) await eval(`(async () => { ${between} })()`);
      }
      const done = window.strip();
      const steps = zt.historyStack.size;
      const tagsAfterOneUndo = (zt.undo(), zt.getObjById("c").tags);
      zt.redo();
      while (zt.historyStack.canUndo) zt.undo();
      const undoneAll = window.strip();
      while (zt.historyStack.canRedo) zt.redo();
      return { start, done, steps, tagsAfterOneUndo, undoneAll, redoneAll: window.strip() };
    }, between);
    assert.equal(r.steps, steps);
    if (steps === 1) assert.equal(r.tagsAfterOneUndo, undefined);
    assert.equal(r.undoneAll, r.start);
    assert.equal(r.redoneAll, r.done);
  });
}
