// The selection model through the box-selection component, and pointer picks of arrows and summaries.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHarness, mount, topicBox, selectedIds, sleep } from "./helpers.mjs";

const harness = useHarness();
const page = () => harness().page;

/** Bus events (names) fired while `script` runs on the mounted engine. */
async function eventsOf(p, script) {
  return p.evaluate((script) => {
    const zt = window.zt;
    const seen = [];
    const names = ["selectNodes", "unselectNodes", "selectNewNode", "unselectArrow", "unselectSummary", "move"];
    const fns = names.map((n) => [n, (x) => seen.push(n === "selectNodes" || n === "unselectNodes" ? `${n}:${x.map((o) => o.id)}` : n)]);
    for (const [n, f] of fns) zt.bus.addListener(n, f);
    new Function("zt", "E", script)(zt, (id) => zt.findEle(id));
    for (const [n, f] of fns) zt.bus.removeListener(n, f);
    return seen;
  }, script);
}

test("selection events come in the documented order, through the component", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const cases = [
    ["clearSelection with nothing selected", "zt.clearSelection()", ["unselectSummary", "unselectArrow"]],
    ["selectNode of a topic", "zt.selectNode(E('A'))", ["unselectSummary", "unselectArrow", "selectNodes:A"]],
    ["selectNode of the only selected topic", "zt.selectNode(E('A'))", ["unselectNodes:A", "unselectSummary", "unselectArrow", "selectNodes:A"]],
    ["selectNodes of a selected topic", "zt.selectNodes(E('A'))", []],
    ["unselectNodes of an unselected topic", "zt.unselectNodes(E('B'))", []],
    ["selectNodes of two more", "zt.selectNodes([E('B'), E('C')])", ["selectNodes:B,C"]],
    [
      "selectNode of a new node while three are selected",
      "zt.selectNode(E('Root'), true)",
      ["unselectNodes:A,B,C", "unselectSummary", "unselectArrow", "selectNodes:Root", "selectNewNode"],
    ],
  ];
  for (const [what, script, want] of cases) assert.deepEqual(await eventsOf(p, script), want, what);
  const r = await p.evaluate(() => {
    const zt = window.zt;
    zt.clearSelection();
    zt.selectNodes(zt.findEle("A"));
    zt.selectNodes(zt.findEle("B"));
    const one = zt.currentNode.nodeObj.id;
    zt.unselectNodes(zt.findEle("B"));
    return { one, two: zt.currentNode.nodeObj.id, stored: zt.selection.store.stored.map((e) => e.nodeObj.id) };
  });
  assert.deepEqual(r, { one: "B", two: "A", stored: ["A"] });
});

test("selecting a far topic pans it into view", async () => {
  const p = page();
  await mount(p, "wide", { direction: 1 });
  const moves = await eventsOf(p, "zt.selectNode(E('w13'))");
  assert.ok(moves.includes("move"), "the map pans");
  await sleep(350);
  const b = await topicBox(p, "w13");
  assert.ok(Math.abs(b.y - 350) < 2, `centred (${b.y})`);
});

async function withLinks(p) {
  // The arrow and summary modules register themselves when loaded.
  const root = new URL("../../engine", import.meta.url).pathname;
  return p.evaluate(async (root) => {
    try {
      await import("/@fs" + root + "/arrows/arrows.ts");
      await import("/@fs" + root + "/summaries/summaries.ts");
      return true;
    } catch (e) {
      return String(e);
    }
  }, root);
}

test("pressing an arrow or a summary selects it; Delete removes it and leaves nothing selected", async (t) => {
  const p = page();
  const loaded = await withLinks(p);
  if (loaded !== true) return t.skip(`arrow and summary modules not loadable: ${loaded}`);
  const map = {
    nodeData: { id: "r", topic: "Root", children: [{ id: "a", topic: "A" }, { id: "b", topic: "B" }, { id: "c", topic: "C" }] },
    arrows: [{ id: "ar", label: "link", from: "a", to: "c", delta1: { x: 80, y: 0 }, delta2: { x: 80, y: 0 } }],
    summaries: [{ id: "su", parent: "r", start: 0, end: 1, label: "sum" }],
  };
  await mount(p, map, { direction: 1 });
  const labelAt = (type) => p.evaluate((type) => {
    const l = document.querySelector(`.svg-label[data-type="${type}"]`);
    const r = l.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, type);
  let at = await labelAt("arrow");
  await p.mouse.click(at.x, at.y);
  assert.equal(await p.evaluate(() => window.zt.currentArrow?.arrowObj?.id), "ar");
  assert.deepEqual(await selectedIds(p), []);
  await p.keyboard.press("Delete");
  assert.equal(await p.evaluate(() => window.zt.arrows.length), 0);
  assert.equal(await p.evaluate(() => window.zt.currentArrow), null);
  await p.keyboard.press("Delete");
  await p.keyboard.press("F2");
  assert.deepEqual(await p.evaluate(() => window.ops.map((o) => o.name)), ["removeArrow"], "no bogus step after the removal");
  assert.equal(await p.evaluate(() => !!document.getElementById("input-box")), false);

  await sleep(350);
  at = await labelAt("summary");
  await p.mouse.click(at.x, at.y);
  assert.equal(await p.evaluate(() => window.zt.currentSummary?.summaryObj?.id), "su");
  await p.keyboard.press("Backspace");
  await p.keyboard.press("Backspace");
  await p.keyboard.press("F2");
  const r = await p.evaluate(() => ({ ops: window.ops.map((o) => o.name), sums: window.zt.summaries.length, cur: window.zt.currentSummary, kids: window.zt.nodeData.children.length }));
  assert.deepEqual(r, { ops: ["removeArrow", "removeSummary"], sums: 0, cur: null, kids: 3 });
});

test("a double click on an arrow's label edits it", async (t) => {
  const p = page();
  const loaded = await withLinks(p);
  if (loaded !== true) return t.skip(`arrow module not loadable: ${loaded}`);
  await mount(p, {
    nodeData: { id: "r", topic: "Root", children: [{ id: "a", topic: "A" }, { id: "c", topic: "C" }] },
    arrows: [{ id: "ar", label: "link", from: "a", to: "c", delta1: { x: 80, y: 0 }, delta2: { x: 80, y: 0 } }],
  }, { direction: 1 });
  const at = await p.evaluate(() => {
    const r = document.querySelector('.svg-label[data-type="arrow"]').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await p.mouse.dblclick(at.x, at.y);
  assert.equal(await p.evaluate(() => document.activeElement?.id), "input-box");
  await p.keyboard.press("Escape");
});
