// The outline view in a real page: rows, keys, menu, drag and drop, and staying in step with
// the map, undo and redo, and new data.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { engineHarnessPerFile } from "../engine/harness.mjs";

const h = engineHarnessPerFile();
let css;
before(async () => {
  css = await readFile(new URL("../../engine/outline/outline.css", import.meta.url), "utf8");
});

const map = () => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "Alpha", children: [{ id: "a1", topic: "A one", children: [{ id: "a11", topic: "Deep", children: [{ id: "a111", topic: "Deeper" }] }] }, { id: "a2", topic: "A two" }] },
      { id: "b", topic: "Beta", expanded: false, children: [{ id: "b1", topic: "B one" }] },
      { id: "c", topic: "Gamma" },
    ],
  },
});

async function mount(data = map(), opts = {}) {
  await h.page.evaluate(
    async ([d, o, css]) => {
      window.outliner?.destroy();
      document.getElementById("outline")?.remove();
      if (!document.getElementById("outline-css")) {
        const style = document.createElement("style");
        style.id = "outline-css";
        style.textContent = css;
        document.head.appendChild(style);
      }
      const zt = await window.mount(d);
      const el = document.createElement("div");
      el.id = "outline";
      el.style.cssText = "position:absolute;left:0;top:0;width:600px;background:#fff;z-index:50";
      document.body.appendChild(el);
      window.changes = 0;
      window.outliner = new window.engine.Outliner({ el, zti: zt, fileName: "My map", onChange: () => window.changes++, ...o });
      window.rows = () =>
        Array.from(el.querySelectorAll(".outline-item-wrapper")).map((w) => {
          const t = w.querySelector(".outline-item-topic");
          return "  ".repeat(Math.round(parseFloat(w.style.marginLeft) / 24)) + t.textContent;
        });
      window.topicOf = (id) => zt.getObjById(id, zt.nodeData)?.topic;
      window.tree = () => {
        const walk = (n) => n.topic + (n.children && n.children.length ? "(" + n.children.map(walk).join(",") + ")" : "");
        return walk(zt.getData().nodeData);
      };
    },
    [data, opts, css],
  );
}

const rows = () => h.page.evaluate(() => window.rows());
const tree = () => h.page.evaluate(() => window.tree());
const row = (id) => h.page.locator(`#outline .outline-item-topic[data-item-id="${id}"]`);
const focused = () => h.page.evaluate(() => document.activeElement?.dataset?.itemId ?? null);
const steps = () => h.page.evaluate(() => window.zt.historyStack.getEntries().map((e) => e.meta.operation));

async function caretAt(id, offset) {
  await row(id).click();
  await h.page.evaluate(
    ([id, offset]) => {
      const el = document.querySelector(`#outline .outline-item-topic[data-item-id="${id}"]`);
      const r = document.createRange();
      r.setStart(el.firstChild, offset);
      r.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    },
    [id, offset],
  );
}

test("renders the tree as rows with guide lines, states and a breadcrumb", async () => {
  await mount();
  assert.deepEqual(await rows(), ["Root", "  Alpha", "    A one", "      Deep", "        Deeper", "    A two", "  Beta", "  Gamma"]);
  const r = await h.page.evaluate(() => {
    const w = document.querySelector('#outline .outline-item-wrapper[data-item-id="a111"]');
    const rootBlock = document.querySelector('#outline .outline-item-container[data-item-id="root"]');
    const deep = document.querySelector('#outline .outline-item-container[data-item-id="a11"]');
    const state = (id) => document.querySelector(`#outline .outline-item-wrapper[data-item-id="${id}"] .outline-item-collapse-btn`).dataset.state;
    return {
      margin: w.style.marginLeft,
      line: deep.querySelector(":scope > .outline-item-vertical-line").style.left,
      rootLine: !!rootBlock.querySelector(":scope > .outline-item-vertical-line"),
      states: [state("root"), state("a"), state("b"), state("c")],
      crumb: document.querySelector("#outline .outliner-breadcrumb").textContent,
    };
  });
  assert.deepEqual(r, { margin: "96px", line: "59px", rootLine: false, states: ["expanded", "expanded", "collapsed", "hidden"], crumb: "My map" });
});

test("a map of only the root: one row, and its menu has no Delete", async () => {
  await mount({ nodeData: { id: "r", topic: "Only" } });
  assert.deepEqual(await rows(), ["Only"]);
  await h.page.locator("#outline .outline-item-wrapper").hover();
  await h.page.locator("#outline .outline-item-menu-btn").click();
  const entries = await h.page.$$eval("#outline .outline-item-menu-item", (els) => els.map((e) => e.dataset.action));
  assert.deepEqual(entries, ["outdent", "indent"]);
  await h.page.locator('#outline .outline-item-menu-item[data-action="indent"]').click();
  assert.equal(await h.page.locator("#outline .outline-item-menu-dropdown").count(), 0);
  assert.deepEqual(await steps(), []);
});

test("Enter adds and splits, Tab indents, Shift+Tab outdents, Backspace deletes", async () => {
  await mount();
  await row("c").click();
  await h.page.keyboard.press("End");
  await h.page.keyboard.type("!");
  await h.page.keyboard.press("Enter");
  assert.deepEqual(await steps(), ["reshapeNode", "insertSibling"]);
  const fresh = await focused();
  assert.ok(fresh && !["c"].includes(fresh));
  await h.page.keyboard.type("Delta");
  await h.page.keyboard.press("Tab");
  assert.equal(await tree(), "Root(Alpha(A one(Deep(Deeper)),A two),Beta(B one),Gamma!(Delta))");
  assert.equal(await focused(), fresh);
  await h.page.keyboard.press("Shift+Tab");
  assert.equal(await tree(), "Root(Alpha(A one(Deep(Deeper)),A two),Beta(B one),Gamma!,Delta)");
  // Split in the middle: the item keeps its id and children, the new sibling takes the rest.
  await caretAt("a1", 2);
  await h.page.keyboard.press("Enter");
  assert.equal(await tree(), "Root(Alpha(A (Deep(Deeper)),one,A two),Beta(B one),Gamma!,Delta)");
  assert.equal(await h.page.evaluate(() => document.activeElement.textContent), "one");
  // Enter at the start of a row: the row empties, a sibling below takes the text.
  await caretAt("a2", 0);
  await h.page.keyboard.press("Enter");
  assert.equal(await tree(), "Root(Alpha(A (Deep(Deeper)),one,,A two),Beta(B one),Gamma!,Delta)");
  // Enter in an empty item outdents it.
  await row("a2").click();
  await h.page.keyboard.press("Enter");
  assert.equal(await tree(), "Root(Alpha(A (Deep(Deeper)),one,A two),,Beta(B one),Gamma!,Delta)");
  // Backspace in the emptied item deletes it and focuses the row above.
  const count = (await steps()).length;
  await h.page.keyboard.press("Backspace");
  assert.equal(await tree(), "Root(Alpha(A (Deep(Deeper)),one,A two),Beta(B one),Gamma!,Delta)");
  assert.equal(await h.page.evaluate(() => document.activeElement.textContent), "A two");
  assert.deepEqual((await steps()).slice(count), ["removeNodes"]);
  // Backspace in a non-empty row only edits text; after emptying it, two steps.
  await row("c").click();
  await h.page.keyboard.press("End");
  for (let i = 0; i < 6; i++) await h.page.keyboard.press("Backspace");
  const n = (await steps()).length;
  await h.page.keyboard.press("Backspace");
  assert.deepEqual((await steps()).slice(n), ["reshapeNode", "removeNodes"]);
  assert.equal(await tree(), "Root(Alpha(A (Deep(Deeper)),one,A two),Beta(B one),Delta)");
});

test("Tab on a first child and Alt+Up on a first child change nothing; Alt+Down moves", async () => {
  await mount();
  await row("a1").click();
  await h.page.keyboard.press("Tab");
  await h.page.keyboard.press("Alt+ArrowUp");
  assert.deepEqual(await steps(), []);
  await h.page.keyboard.press("Alt+ArrowDown");
  assert.equal(await tree(), "Root(Alpha(A two,A one(Deep(Deeper))),Beta(B one),Gamma)");
  await h.page.keyboard.press("ArrowDown");
  assert.equal(await focused(), "a11");
  // Indent into a collapsed sibling expands it silently: one step.
  await row("c").click();
  await h.page.keyboard.press("Tab");
  assert.equal(await tree(), "Root(Alpha(A two,A one(Deep(Deeper))),Beta(B one,Gamma))");
  assert.deepEqual((await steps()).slice(-1), ["moveNodesIn"]);
  assert.deepEqual(await rows(), ["Root", "  Alpha", "    A two", "    A one", "      Deep", "        Deeper", "  Beta", "    B one", "    Gamma"]);
});

test("the row menu indents, outdents and deletes", async () => {
  await mount();
  const menu = async (id, action) => {
    await h.page.locator(`#outline .outline-item-wrapper[data-item-id="${id}"]`).hover();
    await h.page.locator(`#outline .outline-item-wrapper[data-item-id="${id}"] .outline-item-menu-btn`).click();
    await h.page.locator(`#outline .outline-item-menu-item[data-action="${action}"]`).click();
  };
  await menu("a2", "indent");
  assert.equal(await tree(), "Root(Alpha(A one(Deep(Deeper),A two)),Beta(B one),Gamma)");
  await menu("a2", "outdent");
  assert.equal(await tree(), "Root(Alpha(A one(Deep(Deeper)),A two),Beta(B one),Gamma)");
  await menu("a1", "delete");
  assert.equal(await tree(), "Root(Alpha(A two),Beta(B one),Gamma)");
  // A press outside closes an open menu.
  await h.page.locator('#outline .outline-item-wrapper[data-item-id="c"]').hover();
  await h.page.locator('#outline .outline-item-wrapper[data-item-id="c"] .outline-item-menu-btn').click();
  assert.equal(await h.page.locator("#outline .outline-item-menu-dropdown").count(), 1);
  await h.page.mouse.click(590, 5);
  assert.equal(await h.page.locator("#outline .outline-item-menu-dropdown").count(), 0);
});

test("drag and drop places before, after and inside, and never into its own branch", async () => {
  await mount();
  const drag = async (from, to, where) => {
    const target = h.page.locator(`#outline .outline-item-wrapper[data-item-id="${to}"]`);
    const box = await target.boundingBox();
    const y = where === "before" ? 2 : where === "after" ? box.height - 2 : box.height / 2;
    await h.page.locator(`#outline .outline-item-container[data-item-id="${from}"] > .outline-item-wrapper .outline-item-dot`).dragTo(target, { targetPosition: { x: 40, y } });
  };
  await drag("c", "a1", "before");
  assert.equal(await tree(), "Root(Alpha(Gamma,A one(Deep(Deeper)),A two),Beta(B one))");
  await drag("c", "a2", "after");
  assert.equal(await tree(), "Root(Alpha(A one(Deep(Deeper)),A two,Gamma),Beta(B one))");
  await drag("c", "a2", "inside");
  assert.equal(await tree(), "Root(Alpha(A one(Deep(Deeper)),A two(Gamma)),Beta(B one))");
  await drag("a", "a11", "inside");
  assert.equal(await tree(), "Root(Alpha(A one(Deep(Deeper)),A two(Gamma)),Beta(B one))");
  assert.equal(await h.page.locator("#outline .drag-over, #outline .drag-over-bottom, #outline .drag-over-inside").count(), 0);
  assert.equal(await h.page.evaluate(() => document.querySelector('#outline .outline-item-container[data-item-id="a"]').style.opacity), "");
});

test("follows undo, redo, map edits and new data", async () => {
  await mount();
  await row("c").click();
  await h.page.keyboard.press("Tab");
  assert.ok((await rows()).includes("    Gamma"));
  await h.page.evaluate(() => window.zt.undo());
  assert.deepEqual((await rows()).slice(-1), ["  Gamma"]);
  await h.page.evaluate(() => window.zt.redo());
  assert.deepEqual((await rows()).slice(-2), ["    B one", "    Gamma"]);
  // Ctrl+Z with the focus on no editable element undoes the map's last step; Ctrl+Y redoes.
  await h.page.evaluate(() => document.activeElement.blur());
  await h.page.keyboard.press("Control+z");
  assert.deepEqual((await rows()).slice(-1), ["  Gamma"]);
  await h.page.keyboard.press("Control+y");
  assert.deepEqual((await rows()).slice(-1), ["    Gamma"]);
  await h.page.evaluate(() => window.zt.addChild(window.zt.findEle("a2"), { id: "m", topic: "From the map" }));
  assert.ok((await rows()).includes("      From the map"));
  await h.page.evaluate(async () => {
    window.zt.refresh({ nodeData: { id: "root", topic: "Root", children: [{ id: "a", topic: "Alpha kept" }, { id: "n", topic: "New" }] } });
    await Promise.resolve();
    await Promise.resolve();
  });
  assert.deepEqual(await rows(), ["Root", "  Alpha kept", "  New"]);
  const changes = await h.page.evaluate(() => window.changes);
  assert.ok(changes > 0);
});

test("text typed but not committed survives a re-render and is committed on close", async () => {
  await mount();
  await row("c").click();
  await h.page.keyboard.press("End");
  await h.page.keyboard.type(" typing");
  await h.page.evaluate(() => window.zt.addChild(window.zt.findEle("a2"), { id: "m", topic: "Agent" }));
  assert.equal(await row("c").textContent(), "Gamma typing");
  assert.equal(await focused(), "c");
  assert.equal(await h.page.evaluate(() => window.topicOf("c")), "Gamma");
  await h.page.keyboard.type("!");
  await h.page.evaluate(() => window.outliner.destroy());
  assert.equal(await h.page.evaluate(() => window.topicOf("c")), "Gamma typing!");
  assert.equal(await h.page.evaluate(() => document.getElementById("outline").children.length), 0);
});

test("Ctrl+Z in a row undoes the typing one step at a time, then the map's last step", async () => {
  await mount();
  await h.page.evaluate(() => window.zt.reshapeNode(window.zt.findEle("a2"), { topic: "A two (edited)" }));
  await row("c").click();
  await h.page.keyboard.press("End");
  await h.page.keyboard.type("x");
  // Moving the caret ends a typing step: two steps to undo.
  await h.page.keyboard.press("ArrowLeft");
  await h.page.keyboard.press("End");
  await h.page.keyboard.type("y");
  assert.equal(await row("c").textContent(), "Gammaxy");
  await h.page.keyboard.press("Control+z");
  await h.page.waitForTimeout(20);
  assert.equal(await row("c").textContent(), "Gammax");
  await h.page.keyboard.press("Control+z");
  await h.page.waitForTimeout(20);
  assert.equal(await row("c").textContent(), "Gamma");
  assert.equal(await h.page.evaluate(() => window.topicOf("a2")), "A two (edited)");
  await h.page.keyboard.press("Control+z");
  await h.page.waitForTimeout(20);
  assert.equal(await h.page.evaluate(() => window.topicOf("a2")), "A two");
});

test("the root's collapse button and the collapse of an item", async () => {
  await mount({ nodeData: { id: "root", topic: "Root", expanded: false, children: [{ id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }] }] } });
  assert.deepEqual(await rows(), ["Root", "  A", "    A1"]);
  const before = await h.page.evaluate(() => JSON.stringify(window.zt.getData().nodeData));
  await h.page.evaluate(() => document.querySelector('#outline .outline-item-wrapper[data-item-id="root"] .outline-item-collapse-btn').click());
  assert.equal(await h.page.evaluate(() => JSON.stringify(window.zt.getData().nodeData)), before);
  await h.page.evaluate(() => document.querySelector('#outline .outline-item-wrapper[data-item-id="a"] .outline-item-collapse-btn').click());
  assert.deepEqual(await rows(), ["Root", "  A"]);
  assert.deepEqual(await steps(), ["collapseNode"]);
  await h.page.evaluate(() => document.querySelector('#outline .outline-item-wrapper[data-item-id="a"] .outline-item-collapse-btn').click());
  assert.deepEqual(await rows(), ["Root", "  A", "    A1"]);
});

test("zoom and breadcrumb", async () => {
  await mount();
  await h.page.locator('#outline .outline-item-container[data-item-id="a1"] > .outline-item-wrapper .outline-item-dot').click();
  assert.deepEqual(await rows(), ["Deep", "  Deeper"]);
  const crumb = await h.page.$$eval("#outline .outliner-breadcrumb .breadcrumb-item", (els) => els.map((e) => e.textContent + (e.classList.contains("breadcrumb-current") ? "*" : "")));
  assert.deepEqual(crumb, ["My map", "Root", "Alpha", "A one*"]);
  assert.equal(await h.page.evaluate(() => !!document.querySelector('#outline .outline-item-container[data-item-id="a111"] > .outline-item-vertical-line')), true);
  await h.page.locator("#outline .breadcrumb-item", { hasText: "Root" }).click();
  assert.deepEqual(await rows(), ["Alpha", "  A one", "    Deep", "      Deeper", "  A two", "Beta", "Gamma"]);
  await h.page.locator("#outline .breadcrumb-root").click();
  assert.equal((await rows())[0], "Root");
  assert.equal(await h.page.evaluate(() => document.querySelector('#outline .outline-item-container[data-item-id="root"] > .outline-item-vertical-line')), null);
});

test("read-only: no editable topics, no menus, rows ignore the pointer", async () => {
  await mount(map(), { readonly: true });
  const r = await h.page.evaluate(() => ({
    editable: document.querySelectorAll('#outline [contenteditable="plaintext-only"], #outline [contenteditable="true"]').length,
    menus: document.querySelectorAll("#outline .outline-item-menu-btn").length,
    pointer: document.querySelector("#outline .outline-item-container").style.pointerEvents,
    draggable: document.querySelector("#outline .outline-item-dot").draggable,
  }));
  assert.deepEqual(r, { editable: 0, menus: 0, pointer: "none", draggable: false });
});

test("refuses an engine without history", async () => {
  const message = await h.page.evaluate(async () => {
    const zt = await window.mount({ nodeData: { id: "r", topic: "R" } }, { allowUndo: false });
    try {
      new window.engine.Outliner({ el: document.body.appendChild(document.createElement("div")), zti: zt });
      return "made";
    } catch (e) {
      return e.message;
    }
  });
  assert.equal(message, "Outliner: zti.historyStack is missing — create the Zentrove instance with `allowUndo: true` and await `init`");
});

test("the overlay host makes a view only for a ready engine and reports changes as dirty", async () => {
  await mount();
  const r = await h.page.evaluate(async () => {
    window.outliner.destroy();
    const zt = window.zt;
    const parent = document.getElementById("zentrove-app");
    parent.style.position = "relative";
    let dirty = 0;
    const handle = window.engine.mountOutlineView(parent, { zti: zt, ready: false, onDirty: () => dirty++ });
    const notReady = [handle.outliner === null, !!handle.overlay.querySelector(".outliner-scroll-area")];
    handle.update({ zti: zt, ready: true, onDirty: () => (dirty += 10), className: "extra" });
    const view = handle.outliner;
    const first = handle.overlay.querySelector(".outline-item-topic").textContent;
    const crumb = handle.overlay.querySelector(".breadcrumb-root").textContent;
    await zt.reshapeNode(zt.findEle("c"), { topic: "changed" });
    const rowText = handle.overlay.querySelector('.outline-item-topic[data-item-id="c"]').textContent;
    const style = getComputedStyle(handle.overlay);
    const out = { notReady, made: !!view, first, crumb, rowText, dirty, z: style.zIndex, pos: style.position, cls: handle.overlay.className };
    handle.update({ zti: zt, ready: true, onDirty: () => {}, className: "extra" });
    out.same = handle.outliner === view;
    handle.destroy();
    out.gone = !parent.querySelector(".outline-view-overlay");
    return out;
  });
  assert.deepEqual(r.notReady, [true, true]);
  assert.ok(r.made && r.same && r.gone);
  assert.equal(r.first, "Root");
  assert.equal(r.crumb, "Root");
  assert.equal(r.rowText, "changed");
  // The history subscription and the view's change callback both reach the latest onDirty.
  assert.ok(r.dirty >= 20, String(r.dirty));
  assert.deepEqual([r.z, r.pos, r.cls], ["40", "absolute", "outline-view-overlay extra"]);
});
