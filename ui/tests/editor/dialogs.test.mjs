// The editor's dialogs, the first-use tutorial and topic Markdown, in Chromium on the in-page fake core.

import { test } from "node:test";
import assert from "node:assert/strict";
import { editorHarnessPerFile, isUnsaved, node, nodeOf, quietStorage, selectNode, waitReady, waitSelected, waitToast, withMapFile } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-abcdef03";
const withMap = (nodeData, extra = {}) => withMapFile(ID, nodeData, extra);
const sample = () => node("r", "Root", [node("a", "Alpha"), node("b", "Beta", [node("b1", "Beta one")])]);

test("shortcuts dialog: Shift+/ shows the 27 rows with their key caps; the first visit opens it by itself once", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  await page.locator("#map").click({ position: { x: 5, y: 200 } });
  await page.keyboard.press("Shift+Slash");
  const dialog = page.getByTestId("shortcuts-dialog");
  await dialog.waitFor();
  assert.equal(await dialog.getByTestId("shortcut-row").count(), 27);
  const rows = await dialog.getByTestId("shortcut-row").evaluateAll((trs) => trs.map((tr) => [tr.cells[0].textContent, [...tr.querySelectorAll("kbd")].map((k) => k.textContent)]));
  assert.deepEqual(rows[0], ["Add Child", ["Tab"]]);
  assert.deepEqual(rows[1], ["Add Parent", ["Ctrl + Enter"]]);
  assert.deepEqual(rows[5], ["Move Down", ["Alt + ↓"]]);
  assert.deepEqual(rows.find(([label]) => label === "Collapse All Nodes"), ["Collapse All Nodes", ["Ctrl + K", "Ctrl + 0"]]);
  assert.deepEqual(rows[26], ["Show Shortcuts Dialog", ["Shift + /"]]);
  await dialog.getByText("Press Shift + / to show this dialog again").waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().shortcutsDialogOpen), false);
  assert.deepEqual(errors, []);
  await page.close();

  const fresh = await h.openEditor(ID, withMap(sample()), { ...quietStorage, "zentrove-editor-state": JSON.stringify({ state: {}, version: 0 }) });
  await fresh.page.getByTestId("shortcuts-dialog").waitFor();
  await fresh.page.locator("#demo-close-dialog").click();
  await fresh.page.getByTestId("shortcuts-dialog").waitFor({ state: "detached" });
  assert.equal(await fresh.page.evaluate(() => window.__zentroveEditor.getState().hasSeenShortcutsDialog), true);
  await fresh.page.reload();
  await waitReady(fresh.page);
  await new Promise((r) => setTimeout(r, 800));
  assert.equal(await fresh.page.getByTestId("shortcuts-dialog").count(), 0);
  await fresh.page.close();
});

test("insert dialog: Ctrl+J, JSON children after the old ones, plaintext replacing the node, bad JSON keeps the text", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  await selectNode(page, "b");
  await waitSelected(page, "Beta");
  await page.keyboard.press("Control+j");
  const box = page.locator("#insert-content");
  await box.waitFor();
  await box.fill('  [{"topic": "New one"}, {"id": "given", "topic": "New two"}]');
  await page.getByText("If JSON contains id and topic properties").waitFor();
  await page.getByRole("button", { name: "Insert", exact: true }).click();
  await waitToast(page, "JSON data inserted successfully");
  await box.waitFor({ state: "detached" });
  let beta = await nodeOf(page, "b");
  assert.deepEqual(beta.children.map((c) => c.topic), ["Beta one", "New one", "New two"]);
  assert.match(beta.children[1].id, /^[0-9a-f-]{36}$/);
  assert.equal(beta.children[2].id, "given");
  assert.equal(await isUnsaved(page), true);

  // The refresh after an insert drops the selection; without one Ctrl+J only says so.
  await page.evaluate(() => window.__zentroveEditor.getState().zti.clearSelection());
  await page.waitForFunction(() => window.__zentroveEditor.getState().currentNodes.length === 0);
  await page.keyboard.press("Control+j");
  await waitToast(page, "Please select a node.");
  await selectNode(page, "b");
  await waitSelected(page, "Beta");
  await page.keyboard.press("Control+j");
  await box.fill("{broken");
  await page.getByRole("button", { name: "Insert", exact: true }).click();
  await waitToast(page, "Invalid JSON format");
  assert.equal(await box.inputValue(), "{broken");
  // An arrow line as a person or a model writes it, with words before the arrow.
  await box.fill("- Gamma\n  - G1 [^g1]\n  - G2 [^g2]\n  - > G1 leads to G2: [^g1] >-feeds-> [^g2]");
  await page.getByText("One node per line, two spaces of indent per level").waitFor();
  await page.getByRole("button", { name: "Insert", exact: true }).click();
  await waitToast(page, "Plaintext inserted successfully");
  beta = await nodeOf(page, "b");
  assert.equal(beta.id, "b");
  assert.equal(beta.topic, "Gamma");
  assert.deepEqual(beta.children.map((c) => c.topic), ["G1", "G2"]);
  const arrows = await page.evaluate(() => {
    const zt = window.__zentroveEditor.getState().zti;
    const topic = (id) => zt.getObjById(id, zt.nodeData)?.topic;
    return zt.arrows.map((a) => [topic(a.from), topic(a.to), a.label, [...zt.container.querySelectorAll('.svg-label[data-type="arrow"]')].some((l) => l.textContent === a.label)]);
  });
  assert.deepEqual(arrows, [["G1", "G2", "feeds", true]]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("closing the insert or the shortcuts dialog hands the keyboard back to the map", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  const insertBox = "#insert-content";
  const shortcuts = '[data-testid="shortcuts-dialog"]';
  const cases = [
    ["insert, Escape", "Control+j", insertBox, () => page.keyboard.press("Escape")],
    ["insert, Cancel", "Control+j", insertBox, () => page.getByRole("button", { name: "Cancel" }).click()],
    ["insert, Insert", "Control+j", insertBox, async () => {
      await page.locator(insertBox).fill("- Delta");
      await page.getByRole("button", { name: "Insert", exact: true }).click();
    }],
    ["shortcuts, Escape", "Shift+Slash", shortcuts, () => page.keyboard.press("Escape")],
  ];
  for (const [name, key, dialog, close] of cases) {
    await selectNode(page, "a");
    await page.keyboard.press(key);
    await page.locator(dialog).waitFor();
    await close();
    await page.locator(dialog).waitFor({ state: "detached" });
    const focused = await page.evaluate(() => document.activeElement === window.__zentroveEditor.getState().zti.container);
    assert.equal(focused, true, name);
  }
  assert.equal((await nodeOf(page, "a")).topic, "Delta");
  assert.deepEqual(errors, []);
  await page.close();
});

test("topics go through md2html: coloured bold, TeX, and hostile HTML or links made harmless", async () => {
  const topics = [
    node("m1", "**%:#e53935:urgent** and __%:yellow:note__"),
    node("m2", "area $x^2$ and $$\\frac{a}{b}$$"),
    node("m3", '<img src=x onerror="window.__pwned=1"> <a href="javascript:window.__pwned=2">bad</a> [also](javascript:window.__pwned=3) [ok](https://example.com "Site")'),
    node("m4", "$\\frac$ stays **raw**"),
    node("m5", "**bold *it* x** [**b** link](https://example.com) [`c` here](notes.html)"),
  ];
  const { page, errors } = await h.openEditor(ID, withMap(node("r", "Root", topics)));
  const html = (id) => page.evaluate((i) => window.__zentroveEditor.getState().zti.findEle(i).innerHTML, id);
  const strong = await page.evaluate(() => [...window.__zentroveEditor.getState().zti.findEle("m1").querySelectorAll("strong")].map((s) => [s.className, s.getAttribute("style"), s.textContent]));
  assert.deepEqual(strong.map(([cls, style, text]) => [cls, style.replace(/;$/, ""), text]), [["asterisk", "color: #e53935", "urgent"], ["underscore", "background-color: yellow", "note"]]);
  const m2 = await html("m2");
  assert.match(m2, /class="katex"/);
  assert.match(m2, /class="katex-display"/);
  const m3 = await html("m3");
  assert.doesNotMatch(m3, /onerror|javascript:/i);
  const links = await page.evaluate(() => [...window.__zentroveEditor.getState().zti.findEle("m3").querySelectorAll("a")].map((a) => [a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("title")]));
  assert.deepEqual(links.filter(([href]) => href), [["https://example.com", "_blank", "Site"]]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.match(await page.evaluate(() => window.__zentroveEditor.getState().zti.findEle("m4").textContent), /\$\\frac\$ stays \*\*raw\*\*/);
  // Marks inside bold and link texts are rendered too; a relative address leaves its text in place.
  const m5 = await page.evaluate(() => {
    const el = window.__zentroveEditor.getState().zti.findEle("m5");
    return { text: el.textContent, em: el.querySelector("strong em")?.textContent, linked: el.querySelector("a strong")?.textContent, code: el.querySelector("code")?.textContent, anchors: el.querySelectorAll("a").length };
  });
  assert.deepEqual(m5, { text: "bold it x b link c here", em: "it", linked: "b", code: "c", anchors: 1 });
  assert.deepEqual(errors, []);
  await page.close();
});

test("tutorial: each gesture moves it on, Shift+/ finishes it; the close button ends it for good", async () => {
  // The browser profile keeps web storage between pages: write a value that is not "true".
  const storage = { ...quietStorage, "zentrove-has-seen-tutorial": "" };
  const { page, errors } = await h.openEditor(ID, withMap(sample()), storage);
  const card = page.getByTestId("first-use-tutorial");
  const step = () => card.getAttribute("data-step");
  // A gesture moves the card on at the page's next render, not within the key press.
  const reaches = async (want) => {
    for (let i = 0; i < 50 && (await step()) !== want; i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(await step(), want);
  };
  assert.equal(await step(), "drag");
  await page.getByText("1/6").waitFor();
  await page.mouse.move(300, 300);
  await page.mouse.down({ button: "right" });
  await page.mouse.up({ button: "right" });
  assert.equal(await step(), "drag");
  await page.mouse.down({ button: "right" });
  await page.mouse.move(320, 320);
  await page.mouse.up({ button: "right" });
  await reaches("tab");
  await page.keyboard.press("Tab");
  await reaches("enter");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  await reaches("contextMenu");
  await page.evaluate(() => window.__zentroveEditor.getState().zti.bus.fire("showContextMenu", new MouseEvent("contextmenu")));
  await reaches("nodeMenu");
  await page.getByText("选中节点，按下 Ctrl + M 打开节点菜单。添加标签后可在首页分类检索文件！").waitFor();
  await page.keyboard.press("Control+m");
  await reaches("shortcuts");
  await page.keyboard.press("Shift+Slash");
  await card.waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => localStorage.getItem("zentrove-has-seen-tutorial")), "true");
  assert.deepEqual(errors, []);
  await page.close();

  const again = await h.openEditor(ID, withMap(sample()), storage);
  await again.page.getByTestId("first-use-tutorial").getByRole("button", { name: "Close" }).click();
  await again.page.getByTestId("first-use-tutorial").waitFor({ state: "detached" });
  await again.page.reload();
  await waitReady(again.page);
  assert.equal(await again.page.getByTestId("first-use-tutorial").count(), 0);
  await again.page.close();
});

test("tutorial: a step's gesture counts from the moment its card shows", async () => {
  const storage = { ...quietStorage, "zentrove-has-seen-tutorial": "" };
  const { page, errors } = await h.openEditor(ID, withMap(sample()), storage);
  const card = page.getByTestId("first-use-tutorial");
  assert.equal(await card.getAttribute("data-step"), "drag");
  // The drag moves the card on; Tab is pressed as soon as the card says so, before the page's next task.
  const seen = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const card = document.querySelector('[data-testid="first-use-tutorial"]');
        const steps = [];
        new MutationObserver(() => {
          steps.push(card.dataset.step);
          if (card.dataset.step === "tab") document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
          if (card.dataset.step === "enter") resolve(steps);
        }).observe(card, { attributes: true, attributeFilter: ["data-step"] });
        document.dispatchEvent(new MouseEvent("mousedown", { button: 2, bubbles: true }));
        document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
        document.dispatchEvent(new MouseEvent("mouseup", { button: 2, bubbles: true }));
        setTimeout(() => resolve(steps), 3000);
      }),
  );
  assert.deepEqual(seen, ["tab", "enter"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the dialog frame fades and zooms in and out in 200 ms; with reduced motion it only fades", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  // Slowed twentyfold, so a busy machine still reads the runs while they last.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Animation.enable");
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 0.05 });
  // What the frame runs: [name, duration] of the panel's and the overlay's animations.
  const running = () =>
    page.evaluate(() => {
      const panel = document.querySelector('[data-testid="shortcuts-dialog"]');
      const overlay = panel?.previousElementSibling;
      const of = (el) => (el ? el.getAnimations().map((a) => [a.animationName, a.effect.getTiming().duration]) : null);
      return { state: panel?.dataset.state ?? null, panel: of(panel), overlay: of(overlay) };
    });
  const openShortcuts = async () => {
    await page.locator("#map").click({ position: { x: 5, y: 200 } });
    await page.keyboard.press("Shift+Slash");
    await page.getByTestId("shortcuts-dialog").waitFor();
    return running();
  };

  assert.deepEqual(await openShortcuts(), { state: "open", panel: [["zt-dialog-in", 200]], overlay: [["zt-fade-in", 200]] });
  const from = await page.getByTestId("shortcuts-dialog").evaluate((el) => getComputedStyle(el).transform);
  assert.match(from, /^matrix\(0\.9[5-9]\d*, 0, 0, 0\.9[5-9]\d*, 0, 0\)$/, "it starts a little smaller");
  await page.waitForFunction(() => document.querySelector('[data-testid="shortcuts-dialog"]').getAnimations().length === 0);
  await page.keyboard.press("Escape");
  // Closing keeps the frame on screen for the fade, then removes it.
  assert.deepEqual(await running(), { state: "closed", panel: [["zt-dialog-out", 200]], overlay: [["zt-fade-out", 200]] });
  await page.getByTestId("shortcuts-dialog").waitFor({ state: "detached" });

  await page.emulateMedia({ reducedMotion: "reduce" });
  assert.deepEqual(await openShortcuts(), { state: "open", panel: [["zt-fade-in", 200]], overlay: [["zt-fade-in", 200]] });
  assert.equal(await page.getByTestId("shortcuts-dialog").evaluate((el) => getComputedStyle(el).transform), "none");
  await page.keyboard.press("Escape");
  await page.getByTestId("shortcuts-dialog").waitFor({ state: "detached" });
  assert.deepEqual(errors, []);
  await page.close();
});
