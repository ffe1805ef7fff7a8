// Box selection with a real mouse: threshold, touch rule, kept topics, edge panning, the right button.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHarness, mount, topicBox, selectedIds, view, sleep, select } from "./helpers.mjs";

const harness = useHarness();
const page = () => harness().page;
const rect = (p) => p.evaluate(() => {
  const a = document.querySelector(".selection-area");
  if (!a || !a.isConnected || a.style.display === "none") return null;
  const r = a.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
});
const frame = (p) => p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test("the rectangle shows at 10 px on one axis, not at 9 on both; a short press selects nothing", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await select(p, "A");
  await p.mouse.move(100, 600);
  await p.mouse.down();
  assert.deepEqual(await selectedIds(p), [], "a press on the background clears");
  await p.mouse.move(109, 609);
  await frame(p);
  assert.equal(await rect(p), null);
  await p.mouse.move(110, 605);
  await frame(p);
  assert.deepEqual(await rect(p), { left: 100, top: 600, right: 110, bottom: 605 });
  await p.mouse.up();
  assert.equal(await rect(p), null);
  assert.equal(await p.evaluate(() => window.zt.ptState), 0);
});

test("a rectangle selects what it touches, in document order, and lets go of what it leaves", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const [a, b, c] = [await topicBox(p, "A"), await topicBox(p, "B"), await topicBox(p, "C")];
  // Between the topics the press lands on the node layer, which counts as the background.
  const under = await p.evaluate(([x, y]) => document.elementFromPoint(x, y) === window.zt.nodes, [a.right + 40, a.top - 20]);
  assert.ok(under, "the press lands on the node layer");
  await p.mouse.move(a.right + 40, a.top - 20);
  await p.mouse.down();
  await p.mouse.move(b.x, b.y, { steps: 5 });
  await frame(p);
  assert.deepEqual(await selectedIds(p), ["A", "B"]);
  await p.mouse.move(a.left, a.y, { steps: 3 });
  await frame(p);
  assert.deepEqual(await selectedIds(p), ["A"], "B drops out when the rectangle leaves it");
  // An element whose edge lies exactly on the rectangle's edge is touched.
  await p.mouse.move(c.left, c.top, { steps: 3 });
  await frame(p);
  assert.deepEqual(await selectedIds(p), ["A", "B", "C"]);
  await p.mouse.up();
  const r = await p.evaluate(() => ({
    stored: window.zt.selection.store.stored.map((e) => e.nodeObj.id).sort(),
    classes: Array.from(document.querySelectorAll(".zt-tpc.selected")).map((e) => e.nodeObj.id),
  }));
  assert.deepEqual(r.stored, ["A", "B", "C"]);
  assert.deepEqual(r.classes, ["A", "B", "C"]);
});

test("with Ctrl held the kept selection stays and a kept topic under the rectangle is inverted", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await select(p, "A");
  await p.evaluate(() => window.zt.selectNodes(window.zt.findEle("C")));
  const b = await topicBox(p, "B");
  const c = await topicBox(p, "C");
  await p.keyboard.down("Control");
  await p.mouse.move(b.right + 30, b.top - 10);
  await p.mouse.down();
  await p.mouse.move(b.x, c.y, { steps: 5 });
  await frame(p);
  assert.deepEqual((await selectedIds(p)).sort(), ["A", "B"], "C is out while the rectangle touches it");
  await p.mouse.move(b.x, b.bottom - 2, { steps: 3 });
  await frame(p);
  assert.deepEqual((await selectedIds(p)).sort(), ["A", "B", "C"], "and back once it leaves");
  await p.mouse.move(b.x, c.y, { steps: 3 });
  await frame(p);
  await p.mouse.up();
  await p.keyboard.up("Control");
  assert.deepEqual((await selectedIds(p)).sort(), ["A", "B"]);
  const stored = await p.evaluate(() => window.zt.selection.store.stored.map((e) => e.nodeObj.id).sort());
  assert.deepEqual(stored, ["A", "B"], "the kept list equals the selection");
  // A later select reports only what it changes.
  await p.evaluate(() => {
    window.changes = [];
    window.zt.selection.on("move", ({ store }) => window.changes.push([store.changed.added.map((e) => e.nodeObj.id), store.changed.removed.map((e) => e.nodeObj.id)]));
    window.zt.selectNodes(window.zt.findEle("Root"));
  });
  assert.deepEqual(await p.evaluate(() => window.changes), [[["Root"], []]]);
});

test("near an edge the map pans each frame by the depth past the 50 px band over 10", async () => {
  const p = page();
  const cases = [
    // pointer x, expected step per frame (sign: the map moves opposite to the pointer's edge)
    [995, -5],
    [5, 4],
    [955, -1],
    [45, 0],
  ];
  for (const [x, step] of cases) {
    await mount(p, "wide", { direction: 1 });
    await p.mouse.move(500, 420);
    await p.mouse.down();
    await p.mouse.move(x, 420, { steps: 4 });
    await frame(p);
    // The loop starts at the move after a frame that found the pointer in the band.
    await p.mouse.move(x, 421);
    const r = await p.evaluate(async (want) => {
      const zt = window.zt;
      const steps = [];
      const note = (d) => steps.push(d.dx);
      zt.bus.addListener("move", note);
      const t0 = performance.now();
      while (steps.length < 4 && performance.now() - t0 < (want ? 5000 : 200)) await new Promise((r) => setTimeout(r, 20));
      zt.bus.removeListener("move", note);
      return steps;
    }, step !== 0);
    await p.mouse.up();
    if (step === 0) assert.deepEqual(r, [], `x ${x}: no pan`);
    else {
      assert.ok(r.length >= 3, `x ${x}: pans every frame (${r.length})`);
      assert.ok(r.every((d) => d === step), `x ${x}: ${r.join(",")}`);
    }
  }
});

test("the rectangle grows with the pan, pinned to the boundary, and selects what scrolls under it", async () => {
  const p = page();
  await mount(p, "wide", { direction: 1 });
  const before = await p.evaluate(() => window.zt.findEle("w13").getBoundingClientRect().top);
  assert.ok(before > 700, "the last topic starts out of view");
  const w0 = await topicBox(p, "w6");
  await p.mouse.move(w0.left - 30, w0.top - 5);
  await p.mouse.down();
  await p.mouse.move(w0.right + 20, 760, { steps: 6 });
  // The pan runs frame by frame: wait for it to bring the last topic under the rectangle.
  await p.waitForFunction(() => window.zt.currentNodes.some((e) => e.nodeObj.id === "w13"), null, { timeout: 10000 }).catch(() => {});
  await frame(p);
  const r = await rect(p);
  assert.equal(r.bottom, 700, "pinned to the boundary");
  const ids = await selectedIds(p);
  await p.mouse.up();
  assert.ok(ids.includes("w13"), `the pan brought w13 under the rectangle: ${ids}`);
  assert.ok(!ids.includes("w5"), ids.join(","));
});

test("with the right button as selection button, a right drag selects and keeps the menu away", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1, mouseSelectionButton: 2 });
  const [a, b] = [await topicBox(p, "A"), await topicBox(p, "B")];
  await p.mouse.move(a.right + 40, a.top - 20);
  await p.mouse.down({ button: "right" });
  await p.mouse.move(b.x, b.y, { steps: 5 });
  await frame(p);
  await p.mouse.up({ button: "right" });
  assert.deepEqual(await selectedIds(p), ["A", "B"]);
  await sleep(300);
  assert.equal(await p.evaluate(() => window.log.filter((e) => e === "showContextMenu").length), 0);
  // The left button now pans instead.
  const v0 = await view(p);
  await p.mouse.move(100, 600);
  await p.mouse.down();
  await p.mouse.move(130, 600, { steps: 3 });
  await p.mouse.up();
  assert.equal((await view(p)).x - v0.x, 30);
  assert.deepEqual(await selectedIds(p), [], "a left press on the background clears");
});

test("a map that fits its container does not pan and the clipping box covers the window", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await p.mouse.move(300, 600);
  await p.mouse.down();
  await p.mouse.move(990, 690, { steps: 5 });
  await frame(p);
  await p.mouse.move(995, 695);
  await sleep(200);
  const r = await p.evaluate(() => {
    const clip = document.querySelector(".selection-area").parentElement;
    return { w: clip.style.width, h: clip.style.height, moves: window.log.filter((e) => e === "move").length };
  });
  await p.mouse.up();
  assert.deepEqual(r, { w: "100%", h: "100%", moves: 0 });
});
