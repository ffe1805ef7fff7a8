// Inline topic editing opened by a real double click: commit, cancel, line breaks, composition.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useHarness, mount, topicBox, selectedIds, takeOps, sleep, select, until } from "./helpers.mjs";

const harness = useHarness();
const page = () => harness().page;

const editor = (p) => p.evaluate(() => {
  const box = document.getElementById("input-box");
  return box ? { text: box.innerText, focused: document.activeElement === box, parent: box.parentElement.className } : null;
});

async function doubleClick(p, id) {
  const b = await topicBox(p, id);
  await p.mouse.dblclick(b.x, b.y);
}

test("a double click opens the editor; Enter stores the text and reports the old one", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await doubleClick(p, "B");
  const e = await editor(p);
  assert.deepEqual(e, { text: "B", focused: true, parent: "zt-nodes" });
  assert.deepEqual(await selectedIds(p), ["B"]);
  assert.equal(await p.evaluate(() => window.getSelection().toString()), "B", "the whole text is selected");
  assert.equal(await p.evaluate(() => window.zt.findEle("B").text.style.opacity), "0");
  await p.keyboard.type("Bravo");
  await p.keyboard.press("Enter");
  assert.equal(await editor(p), null);
  const r = await p.evaluate(() => ({
    topic: window.zt.getObjById("B").topic,
    shown: window.zt.findEle("B").text.textContent,
    opacity: window.zt.findEle("B").text.style.opacity,
    finish: window.ops.find((o) => o.name === "finishEdit"),
    focus: document.activeElement === window.zt.container,
  }));
  assert.equal(r.topic, "Bravo");
  assert.equal(r.shown, "Bravo");
  assert.equal(r.opacity, "1");
  assert.equal(r.finish.origin, "B");
  assert.equal(r.finish.target.id, "B");
  assert.equal(r.focus, true);
  assert.deepEqual(await takeOps(p), ["beginEdit", "finishEdit"]);
});

test("the editor's own keys: Escape, Shift+Enter, Tab, an emptied text, composition", async () => {
  const p = page();
  const cases = [
    ["Escape after typing restores the text", async () => { await p.keyboard.type("zzz"); await p.keyboard.press("Escape"); }, "B", false],
    ["Shift+Enter keeps a line break", async () => { await p.keyboard.type("one"); await p.keyboard.press("Shift+Enter"); await p.keyboard.type("two"); await p.keyboard.press("Enter"); }, "one\ntwo", true],
    ["Tab commits", async () => { await p.keyboard.type("tabbed"); await p.keyboard.press("Tab"); }, "tabbed", true],
    ["an emptied text keeps the old topic", async () => { await p.keyboard.press("Backspace"); await p.keyboard.press("Enter"); }, "B", false],
    ["a click elsewhere commits", async () => { await p.keyboard.type("clicked"); await p.mouse.click(30, 650); }, "clicked", true],
    [
      "Enter during a composition only confirms it",
      async () => {
        await p.keyboard.type("ni");
        const still = await p.evaluate(() => {
          const box = document.getElementById("input-box");
          box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true, cancelable: true }));
          return !!document.getElementById("input-box");
        });
        assert.equal(still, true, "the editor stays open");
        await p.keyboard.press("Enter");
      },
      "ni",
      true,
    ],
  ];
  for (const [what, act, topic, finished] of cases) {
    await mount(p, "flat", { direction: 1 });
    await doubleClick(p, "B");
    await act();
    assert.equal(await editor(p), null, `${what}: closed`);
    assert.equal(await p.evaluate(() => window.zt.getObjById("B").topic), topic, what);
    assert.equal((await takeOps(p)).includes("finishEdit"), finished, `${what}: finishEdit`);
    assert.equal(await p.evaluate(() => window.zt.findEle("B").text.textContent), topic, `${what}: shown`);
  }
});

test("where the keys go when an editor ends without its own keys: to the map, or to the field the focus went to", async () => {
  const p = page();
  const open = {
    topic: () => p.evaluate(() => window.zt.beginEdit(window.zt.findEle("B"))),
    label: () =>
      p.evaluate(() => {
        const zt = window.zt;
        zt.createArrow(zt.findEle("A"), zt.findEle("B"));
        zt.editArrowLabel(zt.currentArrow);
      }),
  };
  const ends = {
    // A blur by a script (a save or a drag ending the editor) leaves no field focused.
    "a blur by a script": () => p.evaluate(() => document.getElementById("input-box").blur()),
    "the focus taken to another field": () =>
      p.evaluate(() => {
        const field = Object.assign(document.createElement("input"), { id: "other-field" });
        document.body.appendChild(field);
        field.focus();
      }),
  };
  for (const [editorName, openIt] of Object.entries(open)) {
    for (const [endName, endIt] of Object.entries(ends)) {
      const what = `${editorName} editor, ${endName}`;
      await mount(p, "flat", { direction: 1 });
      await openIt();
      await until(p, () => !!document.getElementById("input-box"));
      await p.keyboard.type("kept");
      await endIt();
      const r = await p.evaluate(() => ({
        open: !!document.getElementById("input-box"),
        text: [window.zt.getObjById("B").topic, window.zt.arrows[0]?.label],
        keys: document.activeElement === window.zt.container ? "map" : document.activeElement?.id || document.activeElement?.tagName,
      }));
      await p.evaluate(() => document.getElementById("other-field")?.remove());
      assert.equal(r.open, false, `${what}: closed`);
      assert.ok(r.text.includes("kept"), `${what}: the text kept (${r.text})`);
      assert.equal(r.keys, endName === "a blur by a script" ? "map" : "other-field", what);
    }
  }
});

test("the editor stops its keys from reaching the map; a real composition commits once", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  await doubleClick(p, "A");
  // Space, Delete and Tab typed inside must not pan, delete or add.
  await p.keyboard.press("End");
  await p.keyboard.press("Space");
  assert.equal(await p.evaluate(() => window.zt.spacePressed), false);
  const cdp = await p.context().newCDPSession(p);
  await cdp.send("Input.imeSetComposition", { text: "日本", selectionStart: 2, selectionEnd: 2 });
  await cdp.send("Input.insertText", { text: "日本" });
  await p.keyboard.press("Enter");
  await cdp.detach();
  assert.equal(await p.evaluate(() => window.zt.getObjById("A").topic), "A 日本");
  assert.deepEqual(await takeOps(p), ["beginEdit", "finishEdit"]);
});

test("double clicks 350 ms apart, on different topics, or on an image do not edit", async () => {
  const p = page();
  await mount(p, "flat", { direction: 1 });
  const a = await topicBox(p, "A");
  const b = await topicBox(p, "B");
  await p.mouse.click(a.x, a.y);
  await sleep(350);
  await p.mouse.click(a.x, a.y);
  assert.equal(await editor(p), null, "too slow");
  await sleep(350);
  await p.mouse.click(a.x, a.y);
  await p.mouse.click(b.x, b.y);
  assert.equal(await editor(p), null, "two topics");
  const image = { url: "data:image/gif;base64,R0lGODlhAQABAAAAACw=", width: 40, height: 30, fit: "contain" };
  await mount(p, { nodeData: { id: "r", topic: "R", children: [{ id: "Pic", topic: "Pic", image }] } }, { direction: 1 });
  const pic = await p.evaluate(() => {
    const t = window.zt.findEle("Pic");
    const img = t.querySelector("img").getBoundingClientRect();
    const txt = t.text.getBoundingClientRect();
    return { img: { x: img.left + img.width / 2, y: img.top + img.height / 2 }, txt: { x: txt.left + txt.width / 2, y: txt.top + txt.height / 2 } };
  });
  await p.mouse.dblclick(pic.img.x, pic.img.y);
  assert.equal(await editor(p), null, "a double click on the image");
  await sleep(350);
  await p.mouse.dblclick(pic.txt.x, pic.txt.y);
  assert.notEqual(await editor(p), null, "a double click on the text");
  await p.keyboard.press("Escape");
  await mount(p, "rich", { direction: 1 });
  await p.evaluate(() => window.zt.beginEdit(window.zt.findEle("Raw")));
  assert.equal(await editor(p), null, "raw HTML topics are not edited");
  await mount(p, "flat", { direction: 1, editable: false });
  await doubleClick(p, "A");
  assert.equal(await editor(p), null, "read-only");
  assert.deepEqual(await selectedIds(p), ["A"], "a click still selects");
});

test("a stored topic with outer white space is stored trimmed when committed unchanged", async () => {
  const p = page();
  await mount(p, { nodeData: { id: "r", topic: "R", children: [{ id: "s", topic: "  spaced  " }] } }, { direction: 1 });
  await doubleClick(p, "s");
  await p.keyboard.press("Escape");
  assert.equal(await p.evaluate(() => window.zt.getObjById("s").topic), "spaced");
  assert.deepEqual(await takeOps(p), ["beginEdit", "finishEdit"]);
});

test("Tab on a topic out of sight opens the new child's editor in view: the map pans, the window's content never scrolls", async () => {
  const p = page();
  // A chain that runs far past the window's right edge.
  const chain = (i) => (i === 0 ? { id: "end", topic: "End" } : { id: `c${i}`, topic: `A long topic number ${i}`, children: [chain(i - 1)] });
  await mount(p, { nodeData: { id: "root", topic: "Root", children: [chain(8)] } }, { direction: 1 });
  const out = await p.evaluate(() => {
    const c = window.zt.container.getBoundingClientRect();
    return window.zt.findEle("end").getBoundingClientRect().left > c.right;
  });
  assert.equal(out, true, "the chain's end starts out of sight");
  await p.evaluate(() => window.zt.selectNode(window.zt.findEle("end")));
  await p.keyboard.press("Tab");
  const scrolls = [];
  for (let i = 0; i < 8; i++) {
    scrolls.push(await p.evaluate(() => [window.zt.container.scrollLeft, window.zt.container.scrollTop, document.scrollingElement.scrollLeft, document.scrollingElement.scrollTop]));
    await sleep(60);
  }
  assert.deepEqual(new Set(scrolls.flat()), new Set([0]), "no scroll of the window's content or the page, during or after the pan");
  const r = await p.evaluate(() => {
    const box = document.getElementById("input-box");
    const b = box.getBoundingClientRect();
    const c = window.zt.container.getBoundingClientRect();
    return { focused: document.activeElement === box, inside: b.left >= c.left && b.right <= c.right && b.top >= c.top && b.bottom <= c.bottom };
  });
  assert.deepEqual(r, { focused: true, inside: true });
});

// Typed into on the way, the new topic's caret is revealed by the browser scrolling the window's
// content; that scroll once added to the glide and left the window beyond the map's end.
test("a new main topic far below, typed into while the map glides to it, ends in the window", async () => {
  const p = page();
  await mount(p, await p.evaluate(() => window.wideMap(40, 30)), { direction: 1 });
  await select(p, "n0");
  await p.keyboard.press("Tab");
  await until(p, () => document.activeElement?.id === "input-box");
  await p.keyboard.type("Typed far away", { delay: 10 });
  await p.keyboard.press("Enter");
  await until(p, () => document.activeElement === window.zt.container);
  // Past the glide's end (300 ms).
  await sleep(500);
  const r = await p.evaluate(() => {
    const c = window.zt.container.getBoundingClientRect();
    const t = [...window.zt.nodes.querySelectorAll(".zt-tpc")].find((e) => e.textContent === "Typed far away");
    const b = t.getBoundingClientRect();
    return { scroll: [window.zt.container.scrollLeft, window.zt.container.scrollTop], inside: b.left >= c.left && b.right <= c.right && b.top >= c.top && b.bottom <= c.bottom, box: [b.left, b.top] };
  });
  assert.deepEqual(r.scroll, [0, 0]);
  assert.equal(r.inside, true, JSON.stringify(r));
});
