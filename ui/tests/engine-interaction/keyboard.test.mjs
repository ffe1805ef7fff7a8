// The key map driven by real key presses: new topics, editing, deletion, navigation, moves, chord, zoom.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHarness, mount, select, selectedIds, kids, takeOps, view, sleep } from "./helpers.mjs";

const harness = useHarness();
const page = () => harness().page;

/** The editor's presence and the id of the topic it edits. */
async function editorOpen(p) {
  return p.evaluate(() => !!document.getElementById("input-box") && document.activeElement?.id === "input-box");
}

test("Tab, Enter, Shift+Enter and Ctrl+Enter create topics and open their editor", async () => {
  const p = page();
  const cases = [
    // key, chord, where the new node lands (parent id, index), selected before
    ["Tab", [], "A", 0],
    ["Enter", [], "Root", 2],
    ["Enter", ["Shift"], "Root", 1],
    ["Enter", ["Control"], "Root", 1],
  ];
  for (const [key, mods, parent, at] of cases) {
    await mount(p, "flat", { direction: 1 });
    await select(p, "B");
    if (key === "Tab") await select(p, "A");
    for (const m of mods) await p.keyboard.down(m);
    await p.keyboard.press(key);
    for (const m of mods.slice().reverse()) await p.keyboard.up(m);
    assert.ok(await editorOpen(p), `${mods.join("+")}${key}: the editor is open`);
    await p.keyboard.type("Fresh");
    await p.keyboard.press("Enter");
    const ids = await kids(p, parent);
    const fresh = await p.evaluate(([parent, at]) => window.zt.getObjById(parent).children[at], [parent, at]);
    assert.equal(fresh.topic, "Fresh", `${mods.join("+")}${key}: the new topic took the text`);
    if (mods[0] === "Control") assert.deepEqual(await kids(p, fresh.id), ["B"], "Ctrl+Enter puts the new topic above B");
    assert.deepEqual(await selectedIds(p), [fresh.id]);
    assert.equal(ids.length, parent === "A" ? 1 : mods[0] === "Control" ? 3 : 4);
    const ops = await takeOps(p);
    const expected = { Tab: "addChild", Enter: mods[0] === "Control" ? "insertParent" : "insertSibling" }[key];
    assert.deepEqual(ops.slice().sort(), [expected, "beginEdit", "finishEdit"].sort(), `${key}: ${ops}`);
    assert.equal(ops.at(-1), "finishEdit");
    assert.equal(await p.evaluate(() => document.activeElement === window.zt.container), true, "the map has the focus back");
  }
});

test("the map keeps the keyboard when the focus falls from it to nothing, yields it to a field, and takes nothing back set aside", async () => {
  const p = page();
  const keys = () =>
    p.evaluate(() => (document.activeElement === window.zt.container ? "map" : document.activeElement?.id || document.activeElement?.tagName));
  const cases = [
    // what takes the focus from the map, whether the map is set aside, where the keys are then
    ["a press on a bare part of the page", false, "map"],
    ["a blur by a script", false, "map"],
    ["another field", false, "other-field"],
    ["a blur by a script", true, "BODY"],
  ];
  for (const [what, aside, want] of cases) {
    await mount(p, "flat", { direction: 1 });
    await select(p, "A");
    await p.evaluate((aside) => {
      window.engine.setKeyboardAside(window.zt, aside);
      const bare = Object.assign(document.createElement("div"), { id: "bare" });
      bare.style.cssText = "position: fixed; left: 0; bottom: 0; width: 60px; height: 60px; z-index: 10";
      document.body.append(bare, Object.assign(document.createElement("input"), { id: "other-field" }));
    }, aside);
    if (what === "a press on a bare part of the page") {
      const box = await p.locator("#bare").boundingBox();
      await p.mouse.click(box.x + 30, box.y + 30);
    } else if (what === "a blur by a script") await p.evaluate(() => window.zt.container.blur());
    else await p.evaluate(() => document.getElementById("other-field").focus());
    await sleep(20);
    assert.equal(await keys(), want, `${what}${aside ? ", set aside" : ""}`);
    if (want === "map") {
      await p.keyboard.press("Tab");
      assert.equal((await kids(p, "A")).length, 1, `${what}: Tab still adds a child`);
    }
    await p.evaluate(() => {
      window.engine.setKeyboardAside(window.zt, false);
      document.getElementById("bare").remove();
      document.getElementById("other-field").remove();
    });
  }
});

test("F2 edits the current topic; Delete and Backspace remove the selection, never the root", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await select(p, "B");
  await p.keyboard.press("F2");
  assert.ok(await editorOpen(p));
  await p.keyboard.type("Bee");
  await p.keyboard.press("Enter");
  assert.equal(await p.evaluate(() => window.zt.getObjById("B").topic), "Bee");
  await takeOps(p);
  await p.keyboard.press("Delete");
  assert.deepEqual(await kids(p, "Root"), ["A", "C"]);
  assert.deepEqual(await selectedIds(p), ["Root"], "the parent of the removed topic is selected");
  await p.keyboard.press("Backspace");
  assert.deepEqual(await kids(p, "Root"), ["A", "C"], "Delete on the root removes nothing");
  await p.evaluate(() => window.zt.clearSelection());
  await p.keyboard.press("Delete");
  assert.deepEqual(await takeOps(p), ["removeNodes"], "one removal, none with nothing selected");
});

test("Delete on a selected arrow or summary leaves nothing selected, so a second Delete or F2 does nothing", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const result = await p.evaluate(async () => {
    const zt = window.zt;
    const calls = [];
    // A stand-in group that looks like a selected arrow, and one like a summary.
    const g = document.createElementNS("http://www.w3.org/2000/svg", "g");
    zt.removeArrow = () => calls.push("removeArrow");
    zt.editArrowLabel = () => calls.push("editArrowLabel");
    zt.removeSummary = (id) => calls.push("removeSummary:" + id);
    zt.editSummary = () => calls.push("editSummary");
    const press = (key) => zt.container.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    zt.currentArrow = g;
    press("Delete");
    press("Delete");
    press("F2");
    const s = document.createElementNS("http://www.w3.org/2000/svg", "g");
    s.summaryObj = { id: "s1" };
    zt.currentSummary = s;
    press("Backspace");
    press("F2");
    press("Delete");
    delete zt.removeArrow;
    delete zt.editArrowLabel;
    delete zt.removeSummary;
    delete zt.editSummary;
    return { calls, arrow: zt.currentArrow, summary: zt.currentSummary, kids: zt.nodeData.children.length };
  });
  assert.deepEqual(result.calls, ["removeArrow", "removeSummary:s1"]);
  assert.equal(result.arrow, null);
  assert.equal(result.summary, null);
  assert.equal(result.kids, 3, "no topic went with them");
});

test("arrow keys walk the tree as displayed", async () => {
  const p = page();
  const wide = {
    nodeData: {
      id: "r", topic: "Root",
      children: [
        { id: "m1", topic: "M1", direction: 1, children: [{ id: "m1a", topic: "M1a" }, { id: "m1b", topic: "M1b" }] },
        { id: "m2", topic: "M2", direction: 1 },
        { id: "m3", topic: "M3", direction: 1 },
        { id: "m4", topic: "M4", direction: 1, expanded: false, children: [{ id: "m4a", topic: "M4a" }] },
        { id: "l1", topic: "L1", direction: 0, children: [{ id: "l1a", topic: "L1a" }] },
      ],
    },
  };
  const cases = [
    // direction, start, keys, expected
    [1, "r", ["ArrowRight"], "m3"],
    [1, "r", ["ArrowLeft"], "r"],
    [1, "m1", ["ArrowUp"], "m1"],
    [1, "m1", ["ArrowDown", "ArrowDown"], "m3"],
    [1, "m1", ["ArrowRight"], "m1a"],
    [1, "m1a", ["ArrowLeft"], "m1"],
    [1, "m1", ["ArrowLeft"], "r"],
    [1, "m4", ["ArrowRight"], "m4"],
    [2, "r", ["ArrowLeft"], "l1"],
    [2, "r", ["ArrowRight"], "m2"],
    [2, "l1", ["ArrowLeft"], "l1a"],
    [2, "l1", ["ArrowRight"], "r"],
    [3, "r", ["ArrowDown"], "m3"],
    [3, "m2", ["ArrowUp"], "r"],
    [3, "m2", ["ArrowRight"], "m3"],
    [3, "m1", ["ArrowLeft"], "m1"],
    [3, "m1", ["ArrowDown"], "m1a"],
  ];
  for (const [direction, start, keys, expected] of cases) {
    const data = JSON.parse(JSON.stringify(wide));
    data.direction = direction;
    await mount(p, data, { direction });
    await select(p, start);
    await p.evaluate(() => window.zt.selectNodes(window.zt.findEle("m3")));
    await p.evaluate((start) => window.zt.selectNode(window.zt.findEle(start)), start);
    for (const k of keys) await p.keyboard.press(k);
    assert.deepEqual(await selectedIds(p), [expected], `direction ${direction}, ${start} ${keys.join(" ")}`);
  }
});

test("Alt+arrows and PageUp/PageDown move a topic among its siblings; Ctrl+arrows change the layout", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await select(p, "B");
  await p.keyboard.press("Alt+ArrowUp");
  assert.deepEqual(await kids(p, "Root"), ["B", "A", "C"]);
  await p.keyboard.press("Alt+ArrowDown");
  await p.keyboard.press("PageDown");
  assert.deepEqual(await kids(p, "Root"), ["A", "C", "B"]);
  await p.keyboard.press("PageUp");
  assert.deepEqual(await kids(p, "Root"), ["A", "B", "C"]);
  assert.deepEqual(await takeOps(p), ["moveNodesBefore", "moveNodesAfter", "moveNodesAfter", "moveNodesBefore"]);
  for (const [key, direction] of [["Control+ArrowLeft", 0], ["Control+ArrowUp", 2], ["Control+ArrowRight", 1]]) {
    await p.keyboard.press(key);
    assert.equal(await p.evaluate(() => window.zt.direction), direction, key);
  }
  await p.keyboard.press("Control+ArrowDown");
  assert.equal(await p.evaluate(() => window.zt.direction), 1, "no key turns the map to the DOWN layout");
});

test("Ctrl+= and Ctrl+- zoom by the sensitivity, Ctrl+0 resets, the bounds are kept", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await p.keyboard.press("Control+=");
  assert.equal((await view(p)).scale.toFixed(2), "1.10");
  await p.keyboard.press("Control+-");
  await p.keyboard.press("Control+-");
  assert.equal((await view(p)).scale.toFixed(2), "0.90");
  await p.keyboard.press("Control+0");
  assert.equal((await view(p)).scale, 1);
  for (let i = 0; i < 8; i++) await p.keyboard.press("Control+=");
  const top = (await view(p)).scale;
  assert.ok(Math.abs(top - 1.4) < 1e-9, `stops at the maximum (${top})`);
  await p.keyboard.press("Control+=");
  assert.equal((await view(p)).scale, top);
  // "+" as its own key (the number pad, a German keyboard) and as Shift+= zooms in as well.
  for (const key of ["Control+NumpadAdd", "Control+Shift+Equal", "Meta+NumpadAdd"]) {
    await p.keyboard.press("Control+0");
    await p.keyboard.press(key);
    assert.equal((await view(p)).scale.toFixed(2), "1.10", key);
  }
});

test("the Ctrl+K chord collapses or expands the whole tree to a level", async () => {
  const p = page();
  const depthMap = () => ({
    nodeData: { id: "r", topic: "R", children: [
      { id: "a", topic: "a", children: [{ id: "a1", topic: "a1", children: [{ id: "a11", topic: "a11", children: [{ id: "a111", topic: "a111" }] }] }] },
      { id: "b", topic: "b" },
    ] },
  });
  const expanded = (p) => p.evaluate(() => ["a", "a1", "a11", "a111"].map((id) => window.zt.getObjById(id).expanded));
  const cases = [
    [["Control+k", "2"], [true, true, false, false], { name: "expandNode", level: 1 }],
    [["Control+k", "0"], [false, false, false, false], { name: "collapseNode" }],
    [["Control+k", "Control+0"], [false, false, false, false], { name: "collapseNode" }],
    [["Control+k", "Shift", "="], [true, true, true, true], { name: "expandNode" }],
    [["Control+k", "x", "0"], [undefined, undefined, undefined, undefined], null],
  ];
  for (const [keys, want, op] of cases) {
    await mount(p, depthMap(), { direction: 1 });
    const scale0 = (await view(p)).scale;
    for (const k of keys) await p.keyboard.press(k);
    assert.deepEqual(await expanded(p), want, keys.join(" "));
    const ops = await p.evaluate(() => window.ops);
    if (op) {
      assert.equal(ops.length, 1, keys.join(" "));
      assert.equal(ops[0].name, op.name);
      assert.equal(ops[0].recursive, true);
      assert.equal(ops[0].level, op.level);
      assert.equal(ops[0].target.id, "r");
    } else assert.equal(ops.length, 0);
    assert.equal((await view(p)).scale, scale0, "the chord leaves the zoom alone");
  }
  await mount(p, depthMap(), { direction: 1 });
  await p.keyboard.press("Control+=");
  await p.keyboard.press("Control+k");
  await sleep(2500);
  await p.keyboard.press("Control+0");
  assert.deepEqual(await expanded(p), [undefined, undefined, undefined, undefined], "the chord ran out");
  assert.equal((await view(p)).scale, 1, "Ctrl+0 resets the zoom once the chord is over");
});

test("a read-only map has no working keys; a host key map replaces built-in keys", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1, editable: false });
  await select(p, "A");
  for (const k of ["Tab", "Enter", "Delete", "F2", "ArrowDown"]) await p.keyboard.press(k);
  assert.deepEqual(await kids(p, "Root"), ["A", "B", "C"]);
  assert.deepEqual(await selectedIds(p), ["A"]);
  await mount(p, "flat", "{ direction: 1, keypress: { Enter: () => { window.hostEnter = (window.hostEnter || 0) + 1 } } }");
  await select(p, "A");
  await p.keyboard.press("Enter");
  assert.equal(await p.evaluate(() => window.hostEnter), 1);
  assert.deepEqual(await kids(p, "Root"), ["A", "B", "C"]);
  await mount(p, "flat", { direction: 1, keypress: false });
  await select(p, "A");
  await p.keyboard.press("Tab");
  assert.deepEqual(await kids(p, "A"), []);
});

test("Cmd works like Ctrl; a chord on a map without main topics ends without a change", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await p.keyboard.press("Meta+=");
  assert.equal((await view(p)).scale.toFixed(2), "1.10");
  await p.keyboard.press("Meta+ArrowLeft");
  assert.equal(await p.evaluate(() => window.zt.direction), 0);
  await mount(p, { nodeData: { id: "solo", topic: "Solo" } }, { direction: 1 });
  await p.keyboard.press("Control+=");
  await p.keyboard.press("Control+k");
  await p.keyboard.press("2");
  await p.keyboard.press("Control+0");
  assert.deepEqual(await p.evaluate(() => window.ops), []);
  assert.equal((await view(p)).scale, 1, "the chord had ended, so Ctrl+0 reset the zoom");
});
