// Arrows and summaries in a real page: drawing from measured layout, handles, labels, braces.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "../engine/harness.mjs";

const h = engineHarnessPerFile();

const map = {
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "Alpha", direction: 1, children: [{ id: "a1", topic: "A one" }, { id: "a2", topic: "A two" }, { id: "a3", topic: "A three" }] },
      { id: "b", topic: "Beta", direction: 0, children: [{ id: "b1", topic: "B one" }] },
      { id: "c", topic: "Gamma", direction: 1, expanded: false, children: [{ id: "c1", topic: "Hidden" }] },
    ],
  },
  direction: 2,
};

async function mount(data = map, options = {}) {
  await h.page.evaluate(async ([d, o]) => {
    window.events = [];
    const zt = await window.mount(d, o);
    for (const name of ["operation", "selectArrow", "unselectArrow", "updateArrowDelta", "selectSummary", "unselectSummary"]) {
      zt.bus.addListener(name, (p) => window.events.push({ name, op: p && p.name, payload: p ? JSON.parse(JSON.stringify(p, (k, v) => (k === "parent" && typeof v !== "string" ? undefined : v))) : null }));
    }
  }, [data, options]);
}

test("an arrow is drawn from the measured layout with the default bend", async () => {
  await mount();
  const r = await h.page.evaluate(() => {
    const zt = window.zt;
    const { autoControlDeltas, endGeometry, arrowPoints, curveMiddle } = window.engine;
    const box = (el) => {
      const o = window.engine.getOffsetWithin(zt.nodes, el);
      return { L: o.offsetLeft, T: o.offsetTop, w: el.offsetWidth, h: el.offsetHeight };
    };
    const A = zt.findEle("a1");
    const B = zt.findEle("b1");
    zt.createArrow(A, B);
    const rec = zt.arrows[0];
    const want = autoControlDeltas(box(A), box(B), "other");
    const g = zt.arrowSvg.querySelector("g#a-" + rec.id);
    const paths = Array.from(g.querySelectorAll(":scope > path"));
    const p = arrowPoints(endGeometry(box(A), rec.delta1), endGeometry(box(B), rec.delta2));
    const mid = curveMiddle(p);
    const label = document.getElementById("label-a-" + rec.id);
    return {
      rec,
      want,
      count: paths.length,
      twins: paths.filter((x) => x.getAttribute("stroke") === "transparent" && x.getAttribute("stroke-width") === "15").length,
      dash: paths[1].getAttribute("stroke-dasharray"),
      stroke: paths[1].getAttribute("stroke"),
      headDash: paths[3].getAttribute("stroke-dasharray"),
      startHead: paths[5].getAttribute("d"),
      linkid: g.getAttribute("data-linkid"),
      current: zt.currentArrow === g,
      handles: [zt.P2.style.display, zt.P3.style.display, zt.linkController.style.display],
      p2: [parseFloat(zt.P2.style.left), parseFloat(zt.P2.style.top)],
      c1: [p.C1.x, p.C1.y],
      highlight: !!g.querySelector(":scope > g.arrow-highlight"),
      label: { text: label.textContent, type: label.dataset.type, x: Number(label.dataset.x), y: Number(label.dataset.y), color: label.style.color },
      mid,
      ops: window.events.filter((e) => e.name === "operation").map((e) => e.op),
      selectEvents: window.events.filter((e) => e.name === "selectArrow").length,
    };
  });
  assert.deepEqual({ delta1: r.rec.delta1, delta2: r.rec.delta2 }, r.want);
  assert.equal(r.rec.label, "Custom Link");
  assert.equal(r.count, 6);
  assert.equal(r.twins, 3);
  assert.equal(r.dash, "8,2");
  assert.equal(r.stroke, "rgb(227, 125, 116)");
  assert.equal(r.headDash, null);
  assert.equal(r.startHead, "");
  assert.equal(r.linkid, r.rec.id);
  assert.ok(r.current && r.highlight);
  assert.deepEqual(r.handles, ["initial", "initial", "initial"]);
  assert.deepEqual(r.p2, r.c1);
  assert.deepEqual(r.label, { text: "Custom Link", type: "arrow", x: r.mid.x, y: r.mid.y, color: "rgb(235, 95, 82)" });
  assert.deepEqual(r.ops, ["createArrow"]);
  assert.equal(r.selectEvents, 0);
});

test("dragging a handle reports each move and one reshape; a press without a move reports nothing", async () => {
  await mount(map, { scaleMax: 3 });
  await h.page.evaluate(() => {
    window.zt.createArrow(window.zt.findEle("a1"), window.zt.findEle("b1"));
    window.zt.scale(2);
    if (window.zt.scaleVal !== 2) throw new Error("zoom not applied");
    window.events = [];
  });
  const before = await h.page.evaluate(() => ({ ...window.zt.arrows[0].delta1 }));
  const box = await h.page.locator(".circle").first().boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await h.page.mouse.move(x, y);
  await h.page.mouse.down();
  await h.page.mouse.up();
  assert.equal((await h.page.evaluate(() => window.events.length)), 0);
  await h.page.mouse.down();
  await h.page.mouse.move(x + 20, y + 10, { steps: 2 });
  await h.page.mouse.move(x + 40, y + 20, { steps: 2 });
  await h.page.mouse.up();
  const r = await h.page.evaluate(() => ({
    moves: window.events.filter((e) => e.name === "updateArrowDelta").length,
    ops: window.events.filter((e) => e.name === "operation"),
    delta: window.zt.arrows[0].delta1,
  }));
  assert.equal(r.moves, 4);
  assert.equal(r.ops.length, 1);
  assert.equal(r.ops[0].op, "reshapeArrow");
  assert.deepEqual(r.ops[0].payload.origin.delta1, before);
  // At zoom 2 the control point moves half the pointer's distance.
  assert.deepEqual(r.delta, { x: before.x + 20, y: before.y + 10 });
  const after = await h.page.locator(".circle").first().boundingBox();
  assert.ok(Math.abs(after.x + after.width / 2 - (x + 40)) < 1.5);
});

for (const [name, nth, delta, line] of [
  ["the first handle moves the start's control point; its guide line runs from the arrow's start to it", 0, "delta1", "line1"],
  ["the second handle moves the end's control point; its guide line runs from it to the arrow's end", 1, "delta2", "line2"],
]) {
  test(name, async () => {
    await mount();
    await h.page.evaluate(() => {
      window.zt.createArrow(window.zt.findEle("a1"), window.zt.findEle("b1"));
      window.events = [];
    });
    const read = () =>
      h.page.evaluate(([d]) => {
        const zt = window.zt;
        const ends = (l) => ["x1", "y1", "x2", "y2"].map((k) => Number(l.getAttribute(k)));
        const at = (el) => [parseFloat(el.style.left), parseFloat(el.style.top)];
        return { delta: { ...zt.arrows[0][d] }, other: { ...zt.arrows[0][d === "delta1" ? "delta2" : "delta1"] }, line1: ends(zt.line1), line2: ends(zt.line2), p2: at(zt.P2), p3: at(zt.P3) };
      }, [delta]);
    const before = await read();
    const box = await h.page.locator(".circle").nth(nth).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await h.page.mouse.move(x, y);
    await h.page.mouse.down();
    await h.page.mouse.move(x + 15, y + 10, { steps: 2 });
    await h.page.mouse.move(x + 30, y + 20, { steps: 2 });
    await h.page.mouse.up();
    const after = await read();
    assert.deepEqual(after.delta, { x: before.delta.x + 30, y: before.delta.y + 20 });
    assert.deepEqual(after.other, before.other, "the other end's control point stays");
    const moved = nth === 0 ? after.p2 : after.p3;
    // The first line ends at its control point, the second starts at its own.
    if (line === "line1") assert.deepEqual(after.line1.slice(2), moved);
    else assert.deepEqual(after.line2.slice(0, 2), moved);
    assert.deepEqual(after[line === "line1" ? "line2" : "line1"], before[line === "line1" ? "line2" : "line1"], "the other guide line stays");
    const events = await h.page.evaluate(() => window.events.map((e) => e.op ?? e.name));
    assert.equal(events.filter((e) => e === "updateArrowDelta").length, 4);
    assert.deepEqual(events.filter((e) => e !== "updateArrowDelta"), ["reshapeArrow"]);
  });
}

test("reshape, style defaults, bidirectional heads and removal", async () => {
  await mount();
  const r = await h.page.evaluate(() => {
    const zt = window.zt;
    zt.createArrow(zt.findEle("a1"), zt.findEle("b1"), { bidirectional: true, style: { stroke: "red" } });
    const rec = zt.arrows[0];
    const g = () => zt.arrowSvg.querySelector("g#a-" + rec.id);
    const vis = () => Array.from(g().querySelectorAll(":scope > path"));
    const hl = () => g().querySelectorAll(":scope > g.arrow-highlight > path").length;
    const out = { startBefore: vis()[5].getAttribute("d") !== "", hlBefore: hl() };
    zt.reshapeArrow(rec, { style: { strokeDasharray: "none", opacity: 0.5 } });
    out.style = rec.style;
    out.dash = vis()[1].getAttribute("stroke-dasharray");
    out.opacity = vis()[1].getAttribute("opacity");
    zt.reshapeArrow(rec, { bidirectional: false, style: { opacity: undefined } });
    out.start = [vis()[4].getAttribute("d"), vis()[5].getAttribute("d")];
    out.hlAfter = hl();
    out.opacityAfter = vis()[1].getAttribute("opacity");
    zt.reshapeArrow(rec, { label: "<b>bold</b><img src=x onerror=alert(1)>" });
    out.labelHtml = document.getElementById("label-a-" + rec.id).innerHTML;
    const ops = window.events.filter((e) => e.name === "operation");
    out.origin = ops[ops.length - 1].payload.origin.label;
    zt.removeArrow();
    out.left = [zt.arrows.length, !!g(), !!document.getElementById("label-a-" + rec.id)];
    out.last = window.events.filter((e) => e.name === "operation").map((e) => e.op);
    zt.removeArrow();
    out.again = window.events.filter((e) => e.name === "operation").length;
    return out;
  });
  assert.ok(r.startBefore);
  assert.equal(r.hlBefore, 3);
  assert.deepEqual(r.style, { stroke: "red", strokeDasharray: "none", opacity: 0.5 });
  assert.equal(r.dash, "none");
  assert.equal(r.opacity, "0.5");
  assert.deepEqual(r.start, ["", ""]);
  assert.equal(r.hlAfter, 2);
  assert.equal(r.opacityAfter, null);
  assert.ok(r.labelHtml.startsWith("<b>bold</b>") && !/onerror/.test(r.labelHtml), r.labelHtml);
  assert.equal(r.origin, "Custom Link");
  assert.deepEqual(r.left, [0, false, false]);
  assert.deepEqual(r.last, ["createArrow", "reshapeArrow", "reshapeArrow", "reshapeArrow", "removeArrow"]);
  assert.equal(r.again, 5);
});

test("the label editor commits a changed label and keeps the old one when emptied", async () => {
  await mount();
  await h.page.evaluate(() => {
    const zt = window.zt;
    zt.createArrow(zt.findEle("a1"), zt.findEle("b1"));
    zt.editArrowLabel(zt.currentArrow);
  });
  const box = h.page.locator("#input-box");
  assert.equal(await box.textContent(), "Custom Link");
  await h.page.keyboard.type("depends");
  await h.page.keyboard.press("Enter");
  const r1 = await h.page.evaluate(() => ({
    label: window.zt.arrows[0].label,
    shown: document.querySelector('.svg-label[data-type="arrow"]').textContent,
    editor: !!document.getElementById("input-box"),
    ops: window.events.filter((e) => e.name === "operation").map((e) => e.op),
  }));
  assert.deepEqual(r1, { label: "depends", shown: "depends", editor: false, ops: ["createArrow", "finishEditArrowLabel"] });
  await h.page.evaluate(() => window.zt.editArrowLabel(window.zt.arrowSvg.querySelector("g")));
  await h.page.keyboard.press("Backspace");
  await h.page.keyboard.press("Enter");
  const r2 = await h.page.evaluate(() => ({ label: window.zt.arrows[0].label, n: window.events.filter((e) => e.name === "operation").length }));
  assert.deepEqual(r2, { label: "depends", n: 2 });
});

test("an arrow into a collapsed branch is kept but not drawn, and unselect always announces", async () => {
  await mount({ ...map, arrows: [{ id: "x1", label: "hid", from: "a1", to: "c1" }, { id: "x2", label: "ok", from: "a1", to: "a2" }] });
  const r = await h.page.evaluate(() => {
    const zt = window.zt;
    const warned = [];
    const warn = console.warn;
    console.warn = (m) => warned.push(m);
    zt.renderArrow();
    console.warn = warn;
    const data = zt.getData();
    zt.unselectArrow();
    return {
      groups: Array.from(zt.arrowSvg.querySelectorAll(":scope > g")).map((g) => g.id),
      warned,
      kept: data.arrows.length,
      deltas: !!data.arrows[1].delta1 && !!data.arrows[1].delta2,
      unselect: window.events.filter((e) => e.name === "unselectArrow").length,
    };
  });
  assert.deepEqual(r.groups, ["a-x2"]);
  assert.deepEqual(r.warned, ["Node may not be expanded"]);
  assert.equal(r.kept, 2);
  assert.ok(r.deltas);
  assert.equal(r.unselect, 1);
});

test("createArrowFrom stores a fresh id, and a read-only engine highlights without handles", async () => {
  await mount(map, { editable: false });
  const r = await h.page.evaluate(() => {
    const zt = window.zt;
    zt.createArrowFrom({ id: "given", label: "L", from: "a1", to: "a3", bidirectional: true });
    const id = zt.arrows[0].id;
    zt.clearSelection();
    zt.renderArrow();
    const g = zt.arrowSvg.querySelector("g");
    zt.selectArrow(g);
    return { id, handles: zt.P2.style.display, hl: !!g.querySelector(".arrow-highlight"), sel: window.events.filter((e) => e.name === "selectArrow").length };
  });
  assert.notEqual(r.id, "given");
  assert.equal(r.handles, "none");
  assert.ok(r.hl);
  assert.equal(r.sel, 1);
});

test("summaries: created from the selection with the editor open, nested braces pushed clear", async () => {
  await mount();
  await h.page.evaluate(() => {
    const zt = window.zt;
    zt.selectNodes([zt.findEle("a1"), zt.findEle("a3")]);
    zt.createSummary();
  });
  assert.equal(await h.page.locator("#input-box").textContent(), "summary");
  const selected = await h.page.evaluate(() => String(window.getSelection()));
  assert.equal(selected, "summary");
  await h.page.keyboard.press("Backspace");
  await h.page.keyboard.press("Enter");
  const r = await h.page.evaluate(() => {
    const zt = window.zt;
    const s = zt.summaries[0];
    const inner = { label: "inner label", parent: "a", start: 0, end: 1 };
    zt.createSummaryFrom(inner);
    const [outer, innerRec] = zt.summaries;
    const gOuter = document.getElementById("s-" + outer.id);
    const gInner = document.getElementById("s-" + innerRec.id);
    const lInner = document.getElementById("label-s-" + innerRec.id);
    const xOf = (g) => Number(/L ([-\d.]+),/.exec(g.querySelector("path").getAttribute("d"))[1]);
    const innerRight = Number(lInner.style.left.replace("px", "")) + lInner.offsetWidth;
    zt.selectSummary(gOuter);
    const labelSelected = document.getElementById("label-s-" + outer.id).classList.contains("selected");
    return {
      s,
      ops: window.events.filter((e) => e.name === "operation").map((e) => e.op),
      outerX: xOf(gOuter),
      innerX: xOf(gInner),
      innerRight,
      stroke: gOuter.querySelector("path").getAttribute("stroke"),
      labelSelected,
    };
  });
  assert.deepEqual({ parent: r.s.parent, start: r.s.start, end: r.s.end, label: r.s.label }, { parent: "a", start: 0, end: 2, label: "summary" });
  assert.deepEqual(r.ops, ["createSummary", "createSummary"]);
  // The enclosing brace's curl ends lie 12 px beyond the inner label's box.
  assert.ok(Math.abs(r.outerX - 10 - (r.innerRight + 12)) < 1, JSON.stringify(r));
  assert.ok(r.outerX > r.innerX);
  assert.ok(r.labelSelected);
  assert.ok(r.stroke.length > 0);
});

test("summaries: a range that names children its parent lacks is dropped at the next redraw without an event", async () => {
  await mount({ ...map, summaries: [{ id: "s", label: "L", parent: "a", start: 1, end: 2 }] });
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    const warned = [];
    const warn = console.warn;
    console.warn = (m) => warned.push(m);
    // A range set by hand past the parent's children; the next operation's redraw finds it.
    zt.summaries[0].end = 5;
    await zt.addChild(zt.findEle("b"), { id: "b2", topic: "B two" });
    console.warn = warn;
    return { left: zt.summaries.length, warned, ops: window.events.filter((e) => e.name === "operation").map((e) => e.op) };
  });
  assert.deepEqual(r, { left: 0, warned: ["Child not found"], ops: ["addChild"] });
});

test("summaries: a brace stays on its topics when one of them moves away or a topic moves into its run", async () => {
  await mount({ ...map, summaries: [{ id: "s", label: "L", parent: "a", start: 1, end: 2 }] });
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    const covered = () => {
      const s = zt.getData().summaries[0];
      return s ? zt.getObjById("a").children.slice(s.start, s.end + 1).map((n) => n.topic) : null;
    };
    await zt.moveNodesIn([zt.findEle("a3")], zt.findEle("b"));
    const afterMove = covered();
    await zt.moveNodesBefore([zt.findEle("b1")], zt.findEle("a2"));
    return { afterMove, afterDrop: covered(), drawn: !!zt.summarySvg.querySelector("#s-s") };
  });
  assert.deepEqual(r, { afterMove: ["A two"], afterDrop: ["A two"], drawn: true });
});

test("summaries: removing a covered child keeps the brace on the children it still covers", async () => {
  await mount({ ...map, summaries: [{ id: "s", label: "L", parent: "a", start: 1, end: 2 }] });
  const r = await h.page.evaluate(async () => {
    const zt = window.zt;
    await zt.removeNodes([zt.findEle("a3")]);
    return { summaries: zt.getData().summaries.map((s) => [s.id, s.start, s.end]), drawn: !!zt.summarySvg.querySelector("#s-s") };
  });
  assert.deepEqual(r, { summaries: [["s", 1, 1]], drawn: true });
});

test("summaries: removal redraws the rest, collapsing hides a brace and expanding brings it back", async () => {
  await mount({ ...map, summaries: [{ id: "s", label: "L", parent: "a", start: 0, end: 0 }, { id: "t", label: "T", parent: "root", start: 0, end: 0 }] });
  const r = await h.page.evaluate(() => {
    const zt = window.zt;
    const warn = console.warn;
    console.warn = () => {};
    zt.expandNode(zt.findEle("a"), false);
    const hidden = !document.getElementById("s-s");
    zt.expandNode(zt.findEle("a"), true);
    const back = !!document.getElementById("s-s");
    console.warn = warn;
    zt.removeSummary("t");
    zt.unselectSummary();
    return { hidden, back, left: zt.summaries.map((s) => s.id), gone: !document.getElementById("s-t"), unsel: window.events.filter((e) => e.name === "unselectSummary").length };
  });
  assert.deepEqual(r, { hidden: true, back: true, left: ["s"], gone: true, unsel: 1 });
});

test("with the pointer and keys: a click on a label selects the arrow, Delete removes it, Ctrl+Z brings it back selected", async () => {
  await mount({ ...map, arrows: [{ id: "k", label: "click me", from: "a1", to: "b1" }] });
  await h.page.locator('.svg-label[data-type="arrow"]').click();
  assert.equal(await h.page.evaluate(() => window.zt.currentArrow && window.zt.currentArrow.getAttribute("data-linkid")), "k");
  await h.page.keyboard.press("Delete");
  assert.equal(await h.page.evaluate(() => window.zt.arrows.length), 0);
  await h.page.keyboard.press("Control+z");
  const r = await h.page.evaluate(() => ({ n: window.zt.arrows.length, cur: window.zt.currentArrow && window.zt.currentArrow.getAttribute("data-linkid") }));
  assert.deepEqual(r, { n: 1, cur: "k" });
});
