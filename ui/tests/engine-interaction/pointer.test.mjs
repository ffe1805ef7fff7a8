// Pointer gestures: right-drag panning against the context menu, wheel, Space, expanders, touch.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHarness, mount, topicBox, selectedIds, kids, takeOps, view, sleep, select, until } from "./helpers.mjs";

const harness = useHarness();
const page = () => harness().page;
const menus = (p) => p.evaluate(() => window.log.filter((e) => e === "showContextMenu").length);

/** Dispatches a synthetic pointer event of a touch (or given type) on the element at a point. */
async function touch(p, type, id, x, y, pointerType = "touch") {
  await p.evaluate(
    ([type, id, x, y, pointerType]) => {
      const target = document.elementFromPoint(x, y) ?? window.zt.container;
      const e = new PointerEvent(type, {
        pointerId: id, pointerType, isPrimary: id === 1, clientX: x, clientY: y,
        button: type === "pointermove" ? -1 : 0, buttons: type === "pointerup" ? 0 : 1, bubbles: true, cancelable: true, composed: true,
      });
      target.dispatchEvent(e);
    },
    [type, id, x, y, pointerType],
  );
}

test("a right-button drag pans and asks for no menu; a right click asks after 200 ms and selects", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  for (const start of ["background", "B"]) {
    const at = start === "background" ? { x: 200, y: 600 } : await topicBox(p, "B");
    const v0 = await view(p);
    await p.mouse.move(at.x, at.y);
    await p.mouse.down({ button: "right" });
    await p.mouse.move(at.x + 40, at.y + 30, { steps: 5 });
    await p.mouse.up({ button: "right" });
    const v1 = await view(p);
    assert.deepEqual([v1.x - v0.x, v1.y - v0.y], [40, 30], `pan from ${start}`);
    await sleep(300);
    assert.equal(await menus(p), 0, `no menu after a pan from ${start}`);
  }
  await select(p, "A");
  await p.evaluate(() => window.zt.selectNodes(window.zt.findEle("B")));
  const b = await topicBox(p, "B");
  await p.mouse.click(b.x, b.y, { button: "right" });
  assert.equal(await menus(p), 0, "the request waits");
  await until(p, () => window.log.filter((e) => e === "showContextMenu").length === 1);
  assert.deepEqual(await selectedIds(p), ["A", "B"], "a selected topic of a multiple selection keeps the selection");
  const c = await topicBox(p, "C");
  await p.evaluate(() => window.addEventListener("contextmenu", (e) => (window.contextPrevented = e.defaultPrevented), { once: true }));
  await p.mouse.click(c.x, c.y, { button: "right" });
  await until(p, () => window.log.filter((e) => e === "showContextMenu").length === 2);
  assert.deepEqual(await selectedIds(p), ["C"], "an unselected topic is selected first");
  assert.equal(await p.evaluate(() => window.contextPrevented), true, "the web view's own menu never opens");
  await mount(p, "flat", { direction: 1, editable: false });
  await p.mouse.click(c.x, c.y, { button: "right" });
  await sleep(300);
  assert.equal(await menus(p), 0, "a read-only map asks for no menu");
});

test("editing switched off while a right click waits asks for no menu; switched on again, the next one does", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const b = await topicBox(p, "B");
  // The click and the switch in one task, so that the switch surely lands inside the wait.
  const rightClickThen = (after) =>
    p.evaluate(
      ([x, y, after]) => {
        const target = document.elementFromPoint(x, y);
        target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y }));
        if (after === "disable") window.zt.disableEdit();
      },
      [b.x, b.y, after],
    );
  await rightClickThen("disable");
  await sleep(400);
  assert.equal(await menus(p), 0, "no menu once editing is off");
  await p.evaluate(() => window.zt.enableEdit());
  await rightClickThen("none");
  await until(p, () => window.log.filter((e) => e === "showContextMenu").length === 1);
});

test("a press with the pan button on an arrow's control point does not pan", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await p.evaluate(() => {
    const dot = document.createElement("div");
    dot.className = "circle";
    Object.assign(dot.style, { position: "absolute", left: "100px", top: "100px", width: "20px", height: "20px", pointerEvents: "all" });
    window.zt.container.appendChild(dot);
  });
  const v0 = await view(p);
  await p.mouse.move(110, 110);
  await p.mouse.down({ button: "right" });
  await p.mouse.move(160, 160, { steps: 4 });
  await p.mouse.up({ button: "right" });
  assert.deepEqual(await view(p), v0);
});

test("Ctrl+wheel zooms around the pointer, the wheel pans, a wheel at the limit is left to the page", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await p.mouse.move(500, 350);
  await p.keyboard.down("Control");
  await p.mouse.wheel(0, 100);
  assert.equal((await view(p)).scale.toFixed(3), "0.900");
  await p.mouse.wheel(0, 4);
  assert.equal((await view(p)).scale.toFixed(3), "0.860");
  await p.mouse.wheel(0, -1000);
  assert.equal((await view(p)).scale.toFixed(3), "0.960", "one step at most");
  await p.keyboard.up("Control");
  const r = await p.evaluate(() => {
    const zt = window.zt;
    const wheel = (init) => {
      const e = new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: 500, clientY: 350, ...init });
      zt.container.dispatchEvent(e);
      const m = /translate3d\(([-\d.]+)px, ([-\d.]+)px/.exec(zt.map.style.transform);
      return { x: Number(m[1]), y: Number(m[2]), prevented: e.defaultPrevented, scale: zt.scaleVal };
    };
    const out = {};
    out.start = wheel({ deltaX: 0, deltaY: 0 });
    out.plain = wheel({ deltaX: 30, deltaY: 20 });
    out.shift = wheel({ deltaY: 25, shiftKey: true });
    out.lines = wheel({ deltaY: 3, deltaMode: 1, ctrlKey: true });
    out.far = wheel({ deltaY: 100000 });
    out.stuck = wheel({ deltaY: 100000 });
    return out;
  });
  assert.deepEqual([r.plain.x - r.start.x, r.plain.y - r.start.y, r.plain.prevented], [-30, -20, true]);
  assert.deepEqual([r.shift.x - r.plain.x, r.shift.y - r.plain.y, r.shift.prevented], [-25, 0, true]);
  assert.equal((r.shift.scale - r.lines.scale).toFixed(3), "0.100", "3 lines zoom out by one step");
  assert.equal(r.far.prevented, true);
  assert.equal(r.stuck.prevented, false, "a wheel that cannot move the map goes on to the page");
  await mount(p, "flat", "{ direction: 1, handleWheel: (e) => { window.hostWheel = e.deltaY } }");
  const v0 = await view(p);
  await p.mouse.wheel(0, 50);
  assert.equal(await p.evaluate(() => window.hostWheel), 50);
  assert.deepEqual(await view(p), v0);
});

test("Space held: a left drag on the background pans with the grab cursor; topics select but do not drag", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await p.keyboard.down(" ");
  assert.equal(await p.evaluate(() => window.zt.container.classList.contains("space-pressed")), true);
  const v0 = await view(p);
  await p.mouse.move(200, 600);
  await p.mouse.down();
  await p.mouse.move(250, 560, { steps: 4 });
  await p.mouse.up();
  const v1 = await view(p);
  assert.deepEqual([v1.x - v0.x, v1.y - v0.y], [50, -40]);
  assert.equal(await p.evaluate(() => !!document.querySelector(".selection-area")?.isConnected), false, "no rectangle");
  const b = await topicBox(p, "B");
  await p.mouse.move(b.x, b.y);
  await p.mouse.down();
  await p.mouse.move(b.x + 60, b.y + 60, { steps: 4 });
  await p.mouse.up();
  assert.deepEqual(await selectedIds(p), ["B"]);
  assert.deepEqual(await view(p), v1, "no pan from a topic");
  assert.deepEqual(await kids(p, "Root"), ["A", "B", "C"], "no drag");
  const root = await topicBox(p, "Root");
  await p.mouse.move(root.x, root.y);
  await p.mouse.down();
  await p.mouse.move(root.x + 10, root.y + 10, { steps: 2 });
  await p.mouse.up();
  const v2 = await view(p);
  assert.deepEqual([v2.x - v1.x, v2.y - v1.y], [10, 10], "the root pans");
  await p.keyboard.up(" ");
  assert.equal(await p.evaluate(() => window.zt.spacePressed), false);
});

test("Space never stays held after the map or the window loses the focus", async () => {
  const p = page();
  for (const how of ["window", "map"]) {
    await mount(p, "flat", { direction: 1 });
    await p.keyboard.down(" ");
    assert.equal(await p.evaluate(() => window.zt.spacePressed), true);
    await p.evaluate((how) => {
      if (how === "window") window.dispatchEvent(new Event("blur"));
      else {
        const input = document.createElement("input");
        document.body.appendChild(input);
        input.focus();
        input.remove();
      }
    }, how);
    // The keyup happens elsewhere and never reaches the map.
    await p.keyboard.up(" ");
    await p.evaluate(() => window.zt.container.focus());
    const r = await p.evaluate(() => ({ flag: window.zt.spacePressed, cls: window.zt.container.classList.contains("space-pressed") }));
    assert.deepEqual(r, { flag: false, cls: false }, how);
    const b = await topicBox(p, "A");
    await p.mouse.move(b.x, b.y);
    await p.mouse.down();
    await p.mouse.move(b.x + 20, b.y + 150, { steps: 4 });
    assert.equal(await p.evaluate(() => window.zt.dragState.isDragging), true, `${how}: drags work again`);
    await p.mouse.up();
  }
});

test("expanders toggle a branch (with Ctrl the whole subtree), also on a read-only map", async () => {
  const p = page();
  for (const editable of [true, false]) {
    await mount(p, "collapsed", { direction: 1, editable });
    const epd = async (id) => p.evaluate((id) => {
      const r = window.zt.findEle(id).nextElementSibling.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, id);
    let e = await epd("Shut");
    await p.mouse.click(e.x, e.y);
    assert.equal(await p.evaluate(() => window.zt.getObjById("Shut").expanded), true, `editable ${editable}`);
    e = await epd("Open");
    await p.keyboard.down("Control");
    await p.mouse.click(e.x, e.y);
    await p.keyboard.up("Control");
    assert.equal(await p.evaluate(() => window.zt.getObjById("Open").expanded), false);
  }
});

test("Ctrl+click adds and removes topics; Ctrl+press then drag keeps the topic and drags it", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const [a, b, c] = [await topicBox(p, "A"), await topicBox(p, "B"), await topicBox(p, "C")];
  await p.mouse.click(a.x, a.y);
  await sleep(320);
  await p.keyboard.down("Control");
  await p.mouse.click(b.x, b.y);
  assert.deepEqual(await selectedIds(p), ["A", "B"]);
  await sleep(320);
  await p.mouse.click(a.x, a.y);
  assert.deepEqual(await selectedIds(p), ["B"]);
  await sleep(320);
  await p.mouse.click(a.x, a.y);
  await sleep(320);
  await p.mouse.move(b.x, b.y);
  await p.mouse.down();
  await p.mouse.move(c.x, c.y, { steps: 5 });
  await p.mouse.up();
  await p.keyboard.up("Control");
  assert.deepEqual((await kids(p, "C")).slice().sort(), ["A", "B"], "both dragged");
  assert.deepEqual((await selectedIds(p)).slice().sort(), ["A", "B"], "B stayed selected");
});

test("touch: a tap on the background clears, a long press drags at once, moving first pans", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await select(p, "A");
  await touch(p, "pointerdown", 1, 200, 600);
  await touch(p, "pointerup", 1, 200, 600);
  assert.deepEqual(await selectedIds(p), [], "a tap on the background clears the selection");
  const a = await topicBox(p, "A");
  const c = await topicBox(p, "C");
  await touch(p, "pointerdown", 1, a.x, a.y);
  await until(p, () => window.zt.dragState.isDragging);
  const g = await p.evaluate(() => ({ shown: window.zt.dragState.isDragging, display: window.zt.container.querySelector(".zentrove-ghost").style.display, state: window.zt.ptState }));
  assert.deepEqual(g, { shown: true, display: "block", state: 3 });
  await touch(p, "pointermove", 1, c.x, c.y);
  await touch(p, "pointerup", 1, c.x, c.y);
  assert.deepEqual(await kids(p, "C"), ["A"]);
  await sleep(350);
  const b = await topicBox(p, "B");
  const v0 = await view(p);
  await touch(p, "pointerdown", 1, b.x, b.y);
  await touch(p, "pointermove", 1, b.x + 30, b.y + 5);
  await touch(p, "pointermove", 1, b.x + 50, b.y + 5);
  await sleep(560);
  await touch(p, "pointerup", 1, b.x + 50, b.y + 5);
  const v1 = await view(p);
  assert.deepEqual([v1.x - v0.x, v1.y - v0.y], [50, 5], "moving more than 10 px first pans");
  assert.equal(await p.evaluate(() => window.zt.dragState.isDragging), false);
  assert.deepEqual(await kids(p, "Root"), ["B", "C"]);
  await sleep(350);
  const root = await topicBox(p, "Root");
  await touch(p, "pointerdown", 1, root.x, root.y);
  await sleep(560);
  assert.equal(await p.evaluate(() => window.zt.dragState.isDragging), false, "the root never drags");
  await touch(p, "pointerup", 1, root.x, root.y);
});

test("touch: two fingers pinch-zoom around their midpoint and cancel a long press or a drag", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await p.evaluate(() => window.zt.scale(0.5));
  const b = await topicBox(p, "B");
  await touch(p, "pointerdown", 1, b.x, b.y);
  await touch(p, "pointerdown", 2, b.x + 100, b.y);
  assert.equal(await p.evaluate(() => window.zt.ptState), 1);
  await touch(p, "pointermove", 2, b.x + 150, b.y);
  await touch(p, "pointermove", 2, b.x + 200, b.y);
  await sleep(560);
  assert.equal((await view(p)).scale.toFixed(3), "1.000", "twice the distance doubles the zoom");
  assert.equal(await p.evaluate(() => window.zt.dragState.isDragging), false, "the long press was cancelled");
  await touch(p, "pointerup", 2, b.x + 200, b.y);
  assert.equal(await p.evaluate(() => window.zt.ptState), 0);
  await touch(p, "pointerup", 1, b.x, b.y);
  // A drag already showing is cancelled by a second finger.
  await sleep(350);
  const a = await topicBox(p, "A");
  await touch(p, "pointerdown", 1, a.x, a.y);
  await until(p, () => window.zt.dragState.isDragging);
  await touch(p, "pointerdown", 2, a.x + 80, a.y + 80);
  const r = await p.evaluate(() => ({ dragging: window.zt.dragState.isDragging, ghost: window.zt.container.querySelector(".zentrove-ghost").style.display }));
  assert.deepEqual(r, { dragging: false, ghost: "none" });
  await touch(p, "pointerup", 2, a.x + 80, a.y + 80);
  await touch(p, "pointerup", 1, a.x, a.y);
  assert.deepEqual(await kids(p, "Root"), ["A", "B", "C"]);
  assert.deepEqual(await takeOps(p), []);
});

test("after the map loses the focus mid-gesture the next press starts from Idle", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const a = await topicBox(p, "A");
  await p.mouse.move(a.x, a.y);
  await p.mouse.down();
  await p.mouse.move(a.x + 40, a.y + 100, { steps: 3 });
  await p.evaluate(() => window.zt.container.blur());
  const r = await p.evaluate(() => ({ state: window.zt.ptState, dragged: window.zt.dragged, ghost: window.zt.container.querySelector(".zentrove-ghost").style.display }));
  assert.deepEqual(r, { state: 0, dragged: null, ghost: "none" });
  await p.mouse.up();
  assert.deepEqual(await kids(p, "Root"), ["A", "B", "C"]);
  await p.mouse.move(200, 600);
  await p.mouse.down();
  await p.mouse.move(260, 640, { steps: 3 });
  await p.evaluate(() => window.zt.container.blur());
  assert.equal(await p.evaluate(() => !!document.querySelector(".selection-area")?.isConnected), false);
  await p.mouse.up();
  assert.equal(await p.evaluate(() => window.zt.ptState), 0);
});

test("a release of another pointer during a node drag ends the drag cleanly", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const a = await topicBox(p, "A");
  await p.mouse.move(a.x, a.y);
  await p.mouse.down();
  await p.mouse.move(a.x + 30, a.y + 100, { steps: 4 });
  assert.equal(await p.evaluate(() => window.zt.dragState.isDragging), true);
  await touch(p, "pointerup", 9, 10, 10);
  const r = await p.evaluate(() => ({
    dragging: window.zt.dragState.isDragging,
    dragged: window.zt.dragged,
    ghost: window.zt.container.querySelector(".zentrove-ghost").style.display,
    opacity: window.zt.findEle("A").parentElement.parentElement.style.opacity,
    state: window.zt.ptState,
  }));
  assert.deepEqual(r, { dragging: false, dragged: null, ghost: "none", opacity: "1", state: 0 });
  await p.mouse.up();
  assert.deepEqual(await kids(p, "Root"), ["A", "B", "C"]);
});

test("touch: a double tap on a topic edits it; destroying mid-gesture leaves nothing running", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const a = await topicBox(p, "A");
  for (let i = 0; i < 2; i++) {
    await touch(p, "pointerdown", 1, a.x, a.y);
    await touch(p, "pointerup", 1, a.x, a.y);
  }
  assert.equal(await p.evaluate(() => document.activeElement?.id), "input-box");
  assert.deepEqual(await selectedIds(p), ["A"]);
  await p.keyboard.press("Escape");
  await sleep(350);
  await touch(p, "pointerdown", 1, a.x, a.y);
  await p.mouse.move(300, 300);
  await p.mouse.down({ button: "right" });
  await p.evaluate(() => window.zt.destroy());
  await p.mouse.up({ button: "right" });
  await sleep(650);
  assert.deepEqual(harness().errors.map(String), [], "no timer ran into the destroyed engine");
  await mount(p, "flat", { direction: 1 });
});
