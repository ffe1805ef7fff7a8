// Node operations: model, page and events, and that the page equals a fresh full layout.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "./harness.mjs";

const h = engineHarnessPerFile();

/**
 * Runs `script` (the body of an async function with zt, E = id → element, log = events)
 * on a fresh engine, then compares the page with a full layout of the resulting model.
 */
async function run(map, options, script) {
  return h.page.evaluate(
    async ([map, options, script]) => {
      if (typeof options === "string") options = new Function(`return (${options})`)();
      const zt = await window.mount(map, options);
      const log = [];
      for (const name of ["operation", "selectNewNode", "selectNodes", "unselectNodes", "unselectArrow", "unselectSummary"]) {
        zt.bus.addListener(name, (p) => log.push(name === "operation" ? `${p.name}${p.silent ? "(silent)" : ""}` : name));
      }
      const E = (id) => zt.findEle(id);
      const fn = new Function("zt", "E", "log", `return (async () => { ${script} })()`);
      const result = await fn(zt, E, log);
      const events = log.slice();
      const after = window.kit.snapshot(zt);
      const data = zt.getData();
      zt.refresh();
      const fresh = window.kit.snapshot(zt);
      return { result, after, fresh, data, log: events };
    },
    [map, options, script],
  );
}

function sameAsLayout(r, what) {
  assert.equal(r.after, r.fresh, `${what}: the page differs from a full layout`);
}

const kidsOf = (data, id) => {
  const find = (n) => (n.id === id ? n : (n.children || []).map(find).find(Boolean));
  return (find(data.nodeData).children || []).map((c) => c.id);
};

test("operations leave the page as a fresh full layout would", async () => {
  const cases = [
    ["addChild on a leaf", "flat", 1, `await zt.addChild(E("A"))`],
    ["addChild on a sub node", "deep", 1, `await zt.addChild(E("L3"), { id: "n", topic: "n" })`],
    ["addChild on the root, SIDE", "sides", 2, `await zt.addChild(E("Root"), { id: "n", topic: "n" })`],
    ["addChild on the root, DOWN", "flat", 3, `await zt.addChild(E("Root"), { id: "n", topic: "n" })`],
    ["addChild on a collapsed node", "collapsed", 1, `await zt.addChild(E("Shut"), { id: "n", topic: "n" })`],
    ["insertSibling before a main node", "flat", 0, `await zt.insertSibling("before", E("A"), { id: "n", topic: "n" })`],
    ["insertSibling after a sub node", "deep", 1, `await zt.insertSibling("after", E("L2"), { id: "n", topic: "n" })`],
    ["insertParent of a main node", "sides", 2, `await zt.insertParent(E("R1"), { id: "n", topic: "n" })`],
    ["insertParent of a sub node", "deep", 3, `await zt.insertParent(E("L4"), { id: "n", topic: "n" })`],
    ["removeNodes of the last child", "deep", 1, `await zt.removeNodes([E("L5")])`],
    ["removeNodes of a main node", "sides", 2, `await zt.removeNodes([E("L1")])`],
    ["moveNodesIn a leaf", "flat", 1, `await zt.moveNodesIn([E("B"), E("C")], E("A"))`],
    ["moveNodesIn to the root under SIDE", "sides", 2, `await zt.moveNodesIn([E("L1a")], E("Root"))`],
    ["moveNodesBefore a sub node", "deep", 1, `await zt.moveNodesBefore([E("Other")], E("L2"))`],
    ["moveNodesAfter a main node", "deep", 0, `await zt.moveNodesAfter([E("L3")], E("Other"))`],
    ["moveUpNode", "flat", 1, `await zt.moveUpNode(E("C"))`],
    ["moveDownNode", "wide", 2, `await zt.moveDownNode(E("w0"))`],
    ["copyNodes into a collapsed node", "collapsed", 1, `await zt.copyNodes([E("Open")], E("Shut"))`],
    ["copyNodes to the root", "deep", 2, `await zt.copyNodes([E("L2"), E("Other")], E("Root"))`],
    ["reshapeNode", "rich", 1, `await zt.reshapeNode(E("Tagged"), { topic: "Re", tags: ["x"], icons: ["!"] })`],
    ["expandNode collapse", "deep", 1, `zt.expandNode(E("L2"), false)`],
    ["expandNode expand", "collapsed", 2, `zt.expandNode(E("Shut"), true)`],
    // A host's mark after a main branch's lines (the AI run's reasoning box) leaves no trace.
    ...[0, 2, 3].map((d) => [
      "addChild on a collapsed main node holding a mark after its lines", "collapsed", d,
      `const mark = document.createElement("div"); E("Shut").closest(".zt-wrapper").append(mark); zt.linkDiv();
       await zt.addChild(E("Shut"), { id: "n", topic: "n" }); await zt.addChild(E("Shut"), { id: "m", topic: "m" }); mark.remove();`,
    ]),
    // The same mark while undo and redo patch the branch open and shut again.
    ...[0, 2, 3].map((d) => [
      "expandNode undone and redone on a main node holding a mark after its lines", "collapsed", d,
      `const mark = document.createElement("div"); E("Shut").closest(".zt-wrapper").append(mark); zt.linkDiv();
       zt.expandNode(E("Shut"), true); zt.undo(); zt.redo(); mark.remove();`,
    ]),
  ];
  for (const [what, map, direction, script] of cases) {
    const data = await h.page.evaluate(([m]) => { const d = window.fixtures[m](); delete d.direction; return d; }, [map]);
    const r = await run(data, { direction }, script);
    sameAsLayout(r, `${what} (direction ${direction})`);
  }
  assert.deepEqual(h.errors.map(String), []);
});

test("addChild: events, selection and the new node", async () => {
  const r = await run("flat", {}, `
    const given = { id: "given", topic: "given" };
    const p = zt.addChild(E("A"), given);
    const ranAtOnce = !!zt.getObjById("given");
    await p;
    return { ranAtOnce, same: zt.getObjById("given") === given, current: zt.currentNode.nodeObj.id, dir: "direction" in given };
  `);
  assert.deepEqual(r.result, { ranAtOnce: true, same: true, current: "given", dir: false });
  assert.deepEqual(r.log, ["addChild", "unselectSummary", "unselectArrow", "selectNodes", "selectNewNode"]);
});

test("addChild on a collapsed node fires a silent expandNode first and shows all children", async () => {
  const r = await run("collapsed", {}, `await zt.addChild(E("Shut"), { id: "n", topic: "n" });`);
  assert.deepEqual(r.log.filter((e) => !e.startsWith("un") && !e.startsWith("select")), ["expandNode(silent)", "addChild"]);
  assert.deepEqual(kidsOf(r.data, "Shut"), ["Hidden1", "Hidden2", "n"]);
});

test("addChild without a node object uses the new-topic name", async () => {
  const r = await run("flat", { newTopicName: "Fresh" }, `await zt.addChild(E("A")); return zt.currentNode.nodeObj;`);
  assert.equal(r.result.topic, "Fresh");
  assert.match(r.result.id, /^[0-9a-z]+$/);
  const d = await run("flat", { newTopicName: "" }, `await zt.addChild(E("A")); return zt.currentNode.nodeObj.topic;`);
  assert.equal(d.result, "New Node");
});

test("side rules for new main nodes", async () => {
  const side = (dirs, script) =>
    run({ nodeData: { id: "r", topic: "r", children: dirs.map((d, i) => ({ id: "m" + i, topic: "m" + i, direction: d })) }, direction: 2 }, {}, script);
  // Two left, one right: the new node goes right, a given direction is overwritten.
  let r = await side([0, 0, 1], `const n = { id: "n", topic: "n", direction: 0 }; await zt.addChild(E("r"), n); return n.direction;`);
  assert.equal(r.result, 1);
  r = await side([0, 1], `const n = { id: "n", topic: "n", direction: 1 }; await zt.addChild(E("r"), n); return n.direction;`);
  assert.equal(r.result, 0);
  // All on the right: insertSibling adds a child of the root on the (empty) left instead.
  r = await side([1, 1], `await zt.insertSibling("after", E("m0"), { id: "n", topic: "n" }); return zt.getObjById("n").direction;`);
  assert.equal(r.result, 0);
  assert.ok(r.log.includes("addChild") && !r.log.includes("insertSibling"));
  r = await side([0, 1], `await zt.insertSibling("before", E("m1"), { id: "n", topic: "n" }); return zt.getObjById("n").direction;`);
  assert.equal(r.result, 1);
  for (const [direction, want] of [[1, 1], [0, 0], [3, 1]]) {
    const s = await run("flat", { direction }, `await zt.insertSibling("before", E("A"), { id: "n", topic: "n" }); return [zt.getObjById("n").direction, zt.nodeData.children[0].id];`);
    assert.deepEqual(s.result, [want, "n"], `direction ${direction}`);
  }
  const plain = await run("flat", { direction: 1 }, `const n = { id: "n", topic: "n" }; await zt.addChild(E("Root"), n); return "direction" in n;`);
  assert.equal(plain.result, false);
  const onRoot = await run("flat", {}, `await zt.insertSibling("after", E("Root"), { id: "n", topic: "n" }); return zt.getObjById("n").parent.id;`);
  assert.equal(onRoot.result, "Root");
});

test("insertParent replaces a given node's children", async () => {
  const r = await run("deep", {}, `await zt.insertParent(E("L5"), { id: "p", topic: "p", children: [{ id: "gone", topic: "gone" }] });`);
  assert.deepEqual(kidsOf(r.data, "L4"), ["p"]);
  assert.deepEqual(kidsOf(r.data, "p"), ["L5"]);
  assert.ok(r.log.includes("insertParent"));
});

test("removeNodes keeps only topmost nodes and tidies empty boxes", async () => {
  let r = await run("deep", {}, `
    await zt.removeNodes([E("L2"), E("L4")]);
    return { ev: null, current: zt.currentNode.nodeObj.id, box: !!E("L1").parentElement.querySelector(".zt-epd") };
  `);
  assert.deepEqual(kidsOf(r.data, "L1"), []);
  assert.equal(r.result.current, "L1");
  assert.equal(r.result.box, false);
  r = await run("flat", {}, `
    let ev; zt.bus.addListener("operation", (e) => (ev = e));
    await zt.removeNodes([E("Root")]);
    const none = ev === undefined;
    await zt.removeNodes([E("A"), E("B")]);
    return { none, target: ev.target.map((n) => n.id), parentKept: ev.target[0].parent.id };
  `);
  assert.deepEqual(r.result, { none: true, target: ["A", "B"], parentKept: "Root" });
  r = await run("sides", {}, `await zt.removeNodes([E("R1"), E("Weird")]); return zt.nodes.querySelectorAll(".zt-main.rhs").length;`);
  assert.equal(r.result, 1, "an emptied main column stays");
});

test("removeNodes with the root selected removes the other selected nodes", async () => {
  for (const order of [["Root", "A"], ["A", "Root"]]) {
    const r = await run("flat", {}, `
      const events = [];
      zt.bus.addListener("operation", (e) => events.push(e.name + ":" + e.target.map((n) => n.id).join(",")));
      await zt.removeNodes(${JSON.stringify(order)}.map((id) => E(id)));
      return events;
    `);
    assert.deepEqual(r.result, ["removeNodes:A"], order.join(" then "));
    assert.ok(!kidsOf(r.data, "Root").includes("A"), order.join(" then "));
    sameAsLayout(r, "root and a child removed");
  }
});

// Removing nodes tidies what names them, in the removal's own undo step.
const linked = () => ({
  nodeData: {
    id: "r", topic: "r",
    children: [
      { id: "p", topic: "p", children: ["p0", "p1", "p2", "p3"].map((id) => ({ id, topic: id, children: [{ id: id + "x", topic: id + "x" }] })) },
      { id: "q", topic: "q", children: [{ id: "q0", topic: "q0" }] },
    ],
  },
  arrows: [
    { id: "a1", label: "a1", from: "p1", to: "q0" },
    { id: "a2", label: "a2", from: "q", to: "p2x" },
    { id: "a3", label: "a3", from: "p0", to: "q0" },
  ],
  summaries: [
    { id: "s1", label: "s1", parent: "p", start: 1, end: 1 },
    { id: "s2", label: "s2", parent: "p", start: 1, end: 3 },
    { id: "s3", label: "s3", parent: "p", start: 3, end: 3 },
    { id: "s4", label: "s4", parent: "p2", start: 0, end: 0 },
    { id: "s5", label: "s5", parent: "q", start: 0, end: 0 },
  ],
});
for (const [name, ids, arrows, summaries] of [
  ["one child", ["p1"], ["a2", "a3"], ["s2:1-2", "s3:2-2", "s4:0-0", "s5:0-0"]],
  ["a child with a summary of its own and an arrow into its subtree", ["p2"], ["a1", "a3"], ["s1:1-1", "s2:1-2", "s3:2-2", "s5:0-0"]],
  ["two children of one run", ["p1", "p3"], ["a2", "a3"], ["s2:1-1", "s4:0-0", "s5:0-0"]],
  ["the parent of every run", ["p"], [], ["s5:0-0"]],
  ["a child before the runs", ["p0"], ["a1", "a2"], ["s1:0-0", "s2:0-2", "s3:2-2", "s4:0-0", "s5:0-0"]],
]) {
  test(`removeNodes of ${name} removes its arrows and emptied summaries in one undo step`, async () => {
    const r = await run(linked(), {}, `
      await zt.removeNodes(${JSON.stringify(ids)}.map((id) => E(id)));
      const text = (d) => ({ arrows: d.arrows.map((a) => a.id), summaries: d.summaries.map((s) => s.id + ":" + s.start + "-" + s.end) });
      const removed = text(zt.getData());
      const drawn = zt.arrowSvg.querySelectorAll("g[data-linkid]").length + ":" + zt.summarySvg.querySelectorAll("g").length;
      const steps = zt.historyStack.size;
      zt.undo();
      const undone = text(zt.getData());
      zt.redo();
      return { removed, drawn, steps, undone, redone: text(zt.getData()) };
    `);
    assert.deepEqual(r.result.removed, { arrows, summaries });
    assert.equal(r.result.drawn, arrows.length + ":" + summaries.length);
    assert.equal(r.result.steps, 1);
    assert.deepEqual(r.result.undone, { arrows: ["a1", "a2", "a3"], summaries: ["s1:1-1", "s2:1-3", "s3:3-3", "s4:0-0", "s5:0-0"] });
    assert.deepEqual(r.result.redone, { arrows, summaries });
  });
}

test("moves: order, destination, direction and refused cycles", async () => {
  let r = await run({ nodeData: { id: "r", topic: "r", children: [{ id: "T", topic: "T" }, { id: "A", topic: "A" }, { id: "B", topic: "B" }, { id: "X", topic: "X" }] } }, {}, `
    let ev; zt.bus.addListener("operation", (e) => (ev = e));
    await zt.moveNodesAfter([E("A"), E("B")], E("X"));
    return { target: ev.target.map((n) => n.id), dest: ev.destination.id };
  `);
  assert.deepEqual(kidsOf(r.data, "r"), ["T", "X", "A", "B"]);
  assert.deepEqual(r.result, { target: ["B", "A"], dest: "X" });

  r = await run("deep", {}, `await zt.moveNodesIn([E("L3")], E("L2")); return null;`);
  assert.deepEqual(kidsOf(r.data, "L2"), ["L3"]);

  // A main node moved before a sub node becomes a sub node: no layer, no direction.
  r = await run("sides", {}, `await zt.moveNodesBefore([E("R1")], E("L1a")); return [zt.getObjById("R1").direction, E("R1").closest(".zt-wrapper").lastElementChild.tagName];`);
  assert.deepEqual(r.result, [undefined, "DIV"]);
  sameAsLayout(r, "main node moved below");

  // Moving the last child away removes the empty box and button.
  r = await run("deep", {}, `await zt.moveNodesIn([E("L5")], E("Root")); return !!E("L4").parentElement.querySelector(".zt-epd");`);
  assert.equal(r.result, false);
  sameAsLayout(r, "last child moved away");

  // A node moved into its own subtree is refused and loses nothing.
  for (const script of [
    `await zt.moveNodesIn([E("L1")], E("L4"))`,
    `await zt.moveNodesIn([E("L2")], E("L2"))`,
    `await zt.moveNodesBefore([E("L1")], E("L3"))`,
    `await zt.moveNodesAfter([E("L2"), E("Other")], E("L5"))`,
    `await zt.moveNodesBefore([E("L1")], E("Root"))`,
  ]) {
    r = await run("deep", {}, `${script}; return null;`);
    assert.deepEqual(kidsOf(r.data, "Root"), ["L1", "Other"], script);
    assert.deepEqual(kidsOf(r.data, "L4"), ["L5"], script);
    assert.ok(!r.log.some((e) => e.startsWith("move")), script);
    sameAsLayout(r, script);
  }
});

test("moveUpNode and moveDownNode respect sides and ends", async () => {
  let r = await run("flat", {}, `await zt.moveUpNode(E("A")); return null;`);
  assert.deepEqual(kidsOf(r.data, "Root"), ["A", "B", "C"]);
  assert.equal(r.log.length, 0);
  r = await run("flat", {}, `await zt.moveDownNode(E("A")); return null;`);
  assert.deepEqual(kidsOf(r.data, "Root"), ["B", "A", "C"]);
  assert.ok(r.log.includes("moveNodesAfter"));
  r = await run({ nodeData: { id: "r", topic: "r", children: [{ id: "l", topic: "l", direction: 0 }, { id: "x", topic: "x", direction: 1 }] }, direction: 2 }, {}, `await zt.moveUpNode(E("x")); return null;`);
  assert.deepEqual(kidsOf(r.data, "r"), ["l", "x"]);
  // The hooks of the move operations are not asked.
  r = await run("flat", "{ before: { moveNodesBefore: () => false } }", `await zt.moveUpNode(E("B")); return null;`);
  assert.deepEqual(kidsOf(r.data, "Root"), ["B", "A", "C"]);
});

test("copyNodes gives fresh ids and leaves sources alone", async () => {
  const r = await run("deep", {}, `
    await zt.copyNodes([E("L2")], E("Other"));
    return { sel: zt.currentNodes.map((t) => t.nodeObj.topic) };
  `);
  const copy = r.data.nodeData.children[1].children[0];
  const ids = [];
  const walk = (n) => { ids.push(n.id); (n.children || []).forEach(walk); };
  walk(copy);
  assert.equal(ids.length, 4);
  assert.ok(!ids.some((id) => ["L2", "L3", "L4", "L5"].includes(id)));
  assert.deepEqual(kidsOf(r.data, "L1"), ["L2"]);
  assert.deepEqual(r.result.sel, ["L2"]);
});

test("reshapeNode merges style and reports the origin", async () => {
  const r = await run({ nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a", style: { fontSize: "24px", color: "blue" } }] } }, {}, `
    let ev; zt.bus.addListener("operation", (e) => (ev = e));
    await zt.reshapeNode(E("a"), { style: { color: "red" }, hyperLink: undefined });
    return { style: zt.getObjById("a").style, origin: ev.origin.style, el: E("a").style.color };
  `);
  assert.deepEqual(r.result, { style: { fontSize: "24px", color: "red" }, origin: { fontSize: "24px", color: "blue" }, el: "red" });
});

test("reshapeNode writes a colour change onto the topic in place and re-renders what may move", async () => {
  const map = { nodeData: { id: "r", topic: "r", children: [{ id: "m", topic: "m", children: [{ id: "a", topic: "a", style: { fontSize: "14px" }, children: [{ id: "a1", topic: "a1" }] }] }] } };
  const r = await run(map, {}, `
    let ev; zt.bus.addListener("operation", (e) => (ev = e));
    let redraws = 0; zt.bus.addListener("linkDiv", () => redraws++);
    const span = E("a").text;
    const paths = () => Array.from(E("m").closest(".zt-wrapper").querySelectorAll("path")).map((p) => p.getAttribute("d")).join("|");
    const lines = paths();
    await zt.reshapeNode(E("a"), { style: { fontSize: "14px", color: "#ff0000", background: "#00ff00" } });
    const painted = { same: E("a").text === span, color: E("a").style.color, bg: E("a").style.backgroundColor, lines: paths() === lines, redraws, kids: "children" in ev.origin };
    await zt.reshapeNode(E("a"), { style: { fontSize: "14px", color: "" } });
    const cleared = { same: E("a").text === span, color: E("a").style.color, style: zt.getObjById("a").style };
    await zt.reshapeNode(E("a"), { style: { fontSize: "30px" } });
    const resized = { same: E("a").text === span, size: E("a").style.fontSize };
    zt.undo(); zt.undo(); zt.undo();
    return { painted, cleared, resized, undone: { color: E("a").style.color, bg: E("a").style.backgroundColor, size: E("a").style.fontSize, style: zt.getObjById("a").style } };
  `);
  assert.deepEqual(r.result.painted, { same: true, color: "rgb(255, 0, 0)", bg: "rgb(0, 255, 0)", lines: true, redraws: 1, kids: false });
  assert.deepEqual(r.result.cleared, { same: true, color: "", style: { fontSize: "14px", color: "", background: "#00ff00" } });
  assert.deepEqual(r.result.resized, { same: false, size: "30px" });
  assert.deepEqual(r.result.undone, { color: "", bg: "", size: "14px", style: { fontSize: "14px" } });
  sameAsLayout(r, "colours written in place");
});

test("beginEdit skips raw HTML; setNodeTopic fires nothing", async () => {
  const r = await run("rich", {}, `
    let edited = [];
    zt.editTopic = (t) => edited.push(t.nodeObj.id);
    await zt.beginEdit(E("Raw"));
    await zt.beginEdit(E("Icons"));
    await zt.setNodeTopic(E("Icons"), "<b>plain</b>");
    return { edited, text: E("Icons").text.textContent, topic: zt.getObjById("Icons").topic };
  `);
  assert.deepEqual(r.result, { edited: ["Icons"], text: "<b>plain</b>", topic: "<b>plain</b>" });
  assert.deepEqual(r.log, []);
});

test("before-hooks can veto, delay and fail operations", async () => {
  let r = await run("flat", "{ before: { addChild: () => false } }", `await zt.addChild(E("A"), { id: "n", topic: "n" }); return !!zt.getObjById("n");`);
  assert.equal(r.result, false);
  assert.equal(r.log.length, 0);
  r = await run("flat", "{ before: { addChild: async (engine, el, obj) => { await new Promise((s) => setTimeout(s, 20)); return obj.id === 'n'; } } }", `
    const p = zt.addChild(E("A"), { id: "n", topic: "n" });
    const early = !!zt.getObjById("n");
    const res = await p;
    return { early, late: !!zt.getObjById("n"), res: res === undefined };
  `);
  assert.deepEqual(r.result, { early: false, late: true, res: true });
  r = await run("flat", "{ before: { removeNodes: () => { throw new Error('no'); } } }", `
    try { await zt.removeNodes([E("A")]); return "resolved"; } catch (e) { return e.message; }
  `);
  assert.equal(r.result, "no");
  assert.deepEqual(kidsOf(r.data, "Root"), ["A", "B", "C"]);
  // The root fallback of insertSibling asks the addChild hook too.
  r = await run("flat", "{ before: { addChild: () => false } }", `await zt.insertSibling("after", E("Root"), { id: "n", topic: "n" }); return !!zt.getObjById("n");`);
  assert.equal(r.result, false);
});

test("expandNode keeps the clicked topic in place and toggles an absent flag to collapsed", async () => {
  const r = await run("deep", {}, `
    const before = E("L2").getBoundingClientRect();
    zt.expandNode(E("L2"));
    const after = E("L2").getBoundingClientRect();
    const state = zt.getObjById("L2").expanded;
    let n = 0; zt.bus.addListener("operation", () => n++);
    zt.expandNode(E("L2"), false);
    zt.expandNode(E("Other"));
    return { dx: after.left - before.left, dy: after.top - before.top, state, n, btn: E("L2").parentElement.children[1].className };
  `);
  assert.ok(Math.abs(r.result.dx) < 1 && Math.abs(r.result.dy) < 1, JSON.stringify(r.result));
  assert.equal(r.result.state, false);
  assert.equal(r.result.n, 0);
  assert.equal(r.result.btn, "zt-epd");
  assert.deepEqual(r.log, ["collapseNode"]);
});

test("expandNodeAll collapses then expands a whole subtree", async () => {
  const r = await run("deep", {}, `
    let evs = []; zt.bus.addListener("operation", (e) => evs.push([e.name, e.recursive]));
    zt.expandNodeAll(E("L1"));
    const hidden = (() => { try { E("L3"); return false; } catch { return true; } })();
    zt.expandNodeAll(E("L1"));
    zt.expandNodeAll(E("L1"), true);
    return { evs, hidden, shown: !!E("L5") };
  `);
  assert.deepEqual(r.result, { evs: [["collapseNode", true], ["expandNode", true]], hidden: true, shown: true });
});
