// Node drag and drop with a real mouse: threshold, ghost, preview bars, drops, edge panning.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHarness, mount, topicBox, kids, takeOps, view, sleep, select, until } from "./helpers.mjs";

const harness = useHarness();
const page = () => harness().page;

const ghost = (p) => p.evaluate(() => {
  const g = window.zt.container.querySelector(".zentrove-ghost");
  return { display: g.style.display || getComputedStyle(g).display, text: g.textContent, children: g.children.length, html: g.innerHTML };
});
const previews = (p) => p.evaluate(() => Array.from(document.querySelectorAll(".insert-preview")).map((e) => `${e.parentElement.nodeObj.id}:${e.className}`));

async function pressOn(p, id) {
  const b = await topicBox(p, id);
  await p.mouse.move(b.x, b.y);
  await p.mouse.down();
  return b;
}

test("the drag shows only past 5 px; a release before moves nothing", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const a = await pressOn(p, "A");
  await p.mouse.move(a.x + 4, a.y);
  assert.equal((await ghost(p)).display, "none");
  await p.mouse.up();
  assert.deepEqual(await takeOps(p), []);
  await sleep(350); // not a double click
  await p.mouse.move(a.x, a.y);
  await p.mouse.down();
  await p.mouse.move(a.x + 6, a.y);
  const g = await ghost(p);
  assert.equal(g.display, "block");
  assert.equal(g.text, "A");
  // It follows the pointer: its corner 10 px above and left of it.
  const corner = await p.evaluate(() => {
    const r = window.zt.container.querySelector(".zentrove-ghost").getBoundingClientRect();
    return [r.left, r.top];
  });
  assert.ok(Math.abs(corner[0] - (a.x + 6 - 10)) <= 1 && Math.abs(corner[1] - (a.y - 10)) <= 1, `ghost at ${corner}, pointer at ${[a.x + 6, a.y]}`);
  assert.equal(await p.evaluate(() => window.zt.findEle("A").parentElement.parentElement.style.opacity), "0.5");
  await p.mouse.up();
  assert.deepEqual(await ghost(p), { display: "none", text: "", children: 0, html: "" });
  assert.equal(await p.evaluate(() => window.zt.findEle("A").parentElement.parentElement.style.opacity), "1");
  assert.deepEqual(await takeOps(p), [], "a drop without a target moves nothing");
});

test("the preview bar and the drop: in, after, before", async () => {
  const p = page();
  const cases = [
    ["in", (b) => [b.x, b.y], "B", (r) => assert.deepEqual(r.B, ["A"]) || assert.deepEqual(r.Root, ["B", "C"])],
    ["after", (b) => [b.x, b.bottom + 5], "B", (r) => assert.deepEqual(r.Root, ["B", "A", "C"])],
    ["before", (b) => [b.x, b.top - 5], "C", (r) => assert.deepEqual(r.Root, ["B", "A", "C"])],
  ];
  for (const [type, at, target, check] of cases) {
    await mount(p, "flat", { direction: 1 });
    await pressOn(p, "A");
    const [x, y] = at(await topicBox(p, target));
    await p.mouse.move(x, y, { steps: 4 });
    assert.deepEqual(await previews(p), [`${target}:insert-preview ${type} show`], type);
    await p.mouse.up();
    assert.deepEqual(await previews(p), []);
    check({ Root: await kids(p, "Root"), B: await kids(p, "B") });
    const ops = await takeOps(p);
    assert.deepEqual(ops, [{ in: "moveNodesIn", after: "moveNodesAfter", before: "moveNodesBefore" }[type]]);
  }
});

test("several selected topics drag together; the ghost shows their number as text only", async () => {
  const p = page();
  await mount(p, "flat", "{ direction: 1, markdown: (t) => '<b class=\"md\">' + t + '</b><img src=x onerror=\"window.__ran=1\">' }");
  await p.evaluate(() => window.zt.refresh());
  await select(p, "A");
  const b = await topicBox(p, "B");
  await p.keyboard.down("Control");
  await p.mouse.click(b.x, b.y);
  await p.keyboard.up("Control");
  await pressOn(p, "A");
  const c = await topicBox(p, "C");
  await p.mouse.move(c.x, c.y, { steps: 4 });
  assert.deepEqual(await ghost(p), { display: "block", text: "2", children: 0, html: "2" });
  await p.mouse.up();
  assert.deepEqual(await kids(p, "C"), ["A", "B"]);

  // One topic whose content is markup: the ghost gets its text, never its elements.
  await p.evaluate(() => window.zt.reshapeNode(window.zt.findEle("C"), { topic: "Cee" }));
  await p.evaluate(() => window.zt.clearSelection());
  await pressOn(p, "C");
  await p.mouse.move(100, 100, { steps: 3 });
  const g = await ghost(p);
  assert.equal(g.children, 0);
  assert.equal(g.text, await p.evaluate(() => window.zt.findEle("C").text.textContent));
  await p.mouse.up();
  assert.equal(await p.evaluate(() => window.__ran), undefined);
});

test("neither the root, a dragged topic nor its descendants ever get a preview", async () => {
  const p = page();
  await mount(p, "deep", { direction: 1 });
  await pressOn(p, "L1");
  for (const id of ["L1", "L3", "L5", "Root"]) {
    const b = await topicBox(p, id);
    await p.mouse.move(b.x, b.y, { steps: 3 });
    assert.deepEqual(await previews(p), [], id);
  }
  await p.mouse.up();
  assert.deepEqual(await takeOps(p), []);
  // With the root among the selection nothing can be dropped anywhere.
  await p.evaluate(() => window.zt.selectNodes([window.zt.findEle("Root"), window.zt.findEle("Other")]));
  await p.keyboard.down("Control");
  await pressOn(p, "Other");
  await p.keyboard.up("Control");
  const l2 = await topicBox(p, "L2");
  await p.mouse.move(l2.x, l2.y, { steps: 3 });
  assert.deepEqual(await previews(p), []);
  await p.mouse.up();
  assert.deepEqual(await takeOps(p), []);
});

test("in the DOWN layout the bars stand left and right of the target", async () => {
  const p = page();
  await mount(p, "flat", { direction: 3 });
  await pressOn(p, "A");
  const b = await topicBox(p, "B");
  await p.mouse.move(b.right + 5, b.y, { steps: 4 });
  const after = await p.evaluate(() => {
    const e = document.querySelector(".insert-preview");
    return e && { cls: e.className, w: getComputedStyle(e).width, of: e.parentElement.nodeObj.id };
  });
  assert.deepEqual(after, { cls: "insert-preview after show", w: "14px", of: "B" });
  const c = await topicBox(p, "C");
  await p.mouse.move(c.left - 5, c.y, { steps: 2 });
  assert.deepEqual(await previews(p), ["C:insert-preview before show"]);
  await p.mouse.up();
  assert.deepEqual(await kids(p, "Root"), ["B", "A", "C"]);
});

test("the map pans by itself near an edge, 20 px per 100 ms, until the pointer leaves the band", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await pressOn(p, "A");
  await p.mouse.move(400, 300, { steps: 3 });
  const v0 = await view(p);
  const t0 = Date.now();
  await p.mouse.move(20, 300);
  await until(p, (x0) => parseFloat(/translate3d\(([-\d.]+)px/.exec(window.zt.map.style.transform)[1]) >= x0 + 40, v0.x);
  const v1 = await view(p);
  const steps = (v1.x - v0.x) / 20;
  assert.ok(Number.isInteger(steps), `moved ${v1.x - v0.x}px, in steps of 20`);
  assert.ok(Date.now() - t0 >= 190, "no faster than one step per 100 ms");
  assert.equal(v1.y, v0.y);
  await p.mouse.move(400, 300);
  const v2 = await view(p);
  await sleep(250);
  assert.equal((await view(p)).x, v2.x, "stopped in the middle");
  await p.mouse.move(400, 690);
  await until(p, (y0) => parseFloat(/translate3d\([-\d.]+px, ([-\d.]+)px/.exec(window.zt.map.style.transform)[1]) < y0, v2.y);
  await p.mouse.up();
  const v3 = await view(p);
  await sleep(250);
  assert.deepEqual(await view(p), v3, "the release stops the pan");
});

test("starting a drag commits an open edit first", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await select(p, "B");
  await p.keyboard.press("F2");
  await p.keyboard.type("Edited");
  await pressOn(p, "A");
  await p.mouse.move(300, 300, { steps: 3 });
  assert.equal(await p.evaluate(() => window.zt.getObjById("B").topic), "Edited");
  await p.mouse.up();
  assert.ok((await takeOps(p)).includes("finishEdit"));
});

test("the probe bands scale with the zoom: 12 px at zoom 1, 24 px at zoom 2", async () => {
  const p = page();
  for (const [zoom, want] of [[1, []], [2, ["B:insert-preview after show"]]]) {
    await mount(p, "flat", { direction: 1, scaleMax: 2 });
    await p.evaluate((z) => window.zt.scale(z), zoom);
    await sleep(50);
    await pressOn(p, "A");
    const b = await topicBox(p, "B");
    await p.mouse.move(b.x, b.bottom + 20, { steps: 4 });
    assert.deepEqual(await previews(p), want, `zoom ${zoom}`);
    await p.mouse.up();
    await sleep(350);
  }
});
