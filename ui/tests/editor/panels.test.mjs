// The editor's side panel (node, link-line and map settings tabs), in Chromium on the in-page fake core.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, isUnsaved, node, nodeOf, selectNode, setUnsaved, waitReady, waitSelected, withMapFile } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-abcdef02";
const withMap = (nodeData, extra = {}) => withMapFile(ID, nodeData, extra);
const sample = () => node("r", "Root", [node("a", "Alpha"), node("b", "Beta", [node("b1", "Beta one")])]);

test("the hidden groups are built after the map's first paint, not in the page's first render", async () => {
  const { page, errors } = await h.openPage(withMap(sample()));
  // What the node group held when the page's first render put it into the document.
  await page.addInitScript(() => {
    new MutationObserver(() => {
      const group = document.querySelector('[data-testid="node-menu-node"]');
      if (group && window.__firstNodeGroup === undefined) window.__firstNodeGroup = group.childElementCount;
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(`${h.base}/edit?id=${ID}`);
  await waitReady(page);
  assert.equal(await page.evaluate(() => window.__firstNodeGroup), 0);
  assert.equal(await page.getByTestId("node-menu-map").getAttribute("data-visible"), "true");
  // Built while still hidden, so the first selection shows the tabs at once.
  await page.locator('[data-testid="node-menu-node"] [role="tablist"]').waitFor({ state: "attached" });
  await page.locator('[data-testid="node-menu-arrow"] [role="tablist"]').waitFor({ state: "attached" });
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  assert.equal(await page.getByTestId("node-menu-node").getAttribute("data-visible"), "true");
  assert.equal(await page.getByRole("tab", { name: "General" }).getAttribute("data-state"), "active");
  assert.deepEqual(errors, []);
  await page.close();
});

test("note tab: the note reaches the node after the pause, marks the map unsaved and previews as Markdown", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  await page.getByRole("tab", { name: "Note" }).click();
  const box = page.getByRole("textbox", { name: "Note" });
  await box.fill("# Plan\n\n- **first**\n- second");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.note?.startsWith("# Plan"));
  assert.equal(await isUnsaved(page), true);
  await page.getByRole("button", { name: "Preview" }).click();
  const preview = page.locator(".note-preview");
  assert.equal(await preview.locator("h1").textContent(), "Plan");
  assert.equal(await preview.locator("li").count(), 2);
  await page.getByRole("button", { name: "Fullscreen" }).click();
  assert.equal(await page.locator(".fixed.inset-0").filter({ has: preview }).count(), 1);
  await page.getByRole("button", { name: "Edit" }).click();
  await page.getByRole("textbox", { name: "Note" }).press("Escape");
  assert.equal(await page.locator(".fixed.inset-0").filter({ has: page.getByRole("textbox", { name: "Note" }) }).count(), 0);
  // Another node shows its own (empty) note; the tab stays chosen.
  await selectNode(page, "b");
  await waitSelected(page, "Beta");
  assert.equal(await page.getByRole("textbox", { name: "Note" }).inputValue(), "");
  assert.deepEqual(errors, []);
  await page.close();
});

test("note preview: a long note scrolls in its box, in 14 px text that can be selected", async () => {
  const paragraphs = Array.from({ length: 60 }, (_, i) => `Paragraph ${i + 1} of the long note, with **bold** words.`);
  const { page, errors } = await h.openEditor(ID, withMap(node("r", "Root", [node("a", "Alpha", [], { note: paragraphs.join("\n\n") })])));
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  await page.getByRole("tab", { name: "Note" }).click();
  await page.getByRole("button", { name: "Preview" }).click();
  const box = page.getByTestId("note-preview-box");
  const last = page.locator(".note-preview p").last();
  await last.waitFor();
  const look = await page.evaluate(() => {
    const box = document.querySelector('[data-testid="note-preview-box"]');
    const preview = box.querySelector(".note-preview");
    const style = getComputedStyle(preview);
    return {
      boxScrolls: box.scrollHeight > box.clientHeight + 100,
      clipped: preview.scrollHeight > preview.clientHeight + 1,
      fontSize: style.fontSize,
      paragraphSize: getComputedStyle(preview.querySelector("p")).fontSize,
      select: style.userSelect,
    };
  });
  assert.deepEqual(look, { boxScrolls: true, clipped: false, fontSize: "14px", paragraphSize: "14px", select: "text" });
  // The wheel scrolls the box down to the note's last paragraph.
  await box.hover();
  for (let i = 0; i < 40 && !(await last.evaluate((p) => p.getBoundingClientRect().bottom <= p.closest('[data-testid="note-preview-box"]').getBoundingClientRect().bottom + 1)); i++) {
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(30);
  }
  const shown = await last.evaluate((p) => {
    const r = p.getBoundingClientRect();
    const b = p.closest('[data-testid="note-preview-box"]').getBoundingClientRect();
    return r.top >= b.top && r.bottom <= b.bottom + 1;
  });
  assert.equal(shown, true);
  // A drag over the text selects it.
  const r = await last.boundingBox();
  await page.mouse.move(r.x + 1, r.y + 4);
  await page.mouse.down();
  await page.mouse.move(r.x + r.width - 2, r.y + r.height - 4, { steps: 5 });
  await page.mouse.up();
  assert.match(await page.evaluate(() => getSelection().toString()), /Paragraph 60 of the long note/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("general tab: colour through the hex field, tags split at commas, icons in the order pressed, URL", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  await page.getByTestId("node-color").click();
  const hex = page.getByRole("textbox", { name: "Hex" });
  await hex.fill("#ff0000");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.style?.color === "#ff0000");
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().zti.findEle("a").style.color), "rgb(255, 0, 0)");
  await page.keyboard.press("Escape");
  const recent = JSON.parse(await page.evaluate(() => localStorage.getItem("color-picker-recent-colors")));
  assert.equal(recent[0], "#FF0000");
  await page.getByRole("button", { name: "Clear" }).first().click();
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.style?.color === "");

  const tags = page.getByTestId("node-tags");
  await tags.fill("work, home");
  assert.deepEqual((await nodeOf(page, "a")).tags, ["work", "home"]);
  await tags.fill("");
  assert.equal((await nodeOf(page, "a")).tags, undefined);

  const icons = page.getByTestId("node-icons").getByRole("button", { name: "emj" });
  assert.equal(await icons.count(), 24);
  await icons.nth(0).click();
  await icons.nth(1).click();
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.icons?.length === 2);
  assert.deepEqual((await nodeOf(page, "a")).icons, ["\u2B50", "\u2705"]);
  await icons.nth(0).click();
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.icons?.length === 1);
  assert.deepEqual((await nodeOf(page, "a")).icons, ["\u2705"]);

  await page.getByTestId("node-url").fill("https://example.com/a");
  assert.equal((await nodeOf(page, "a")).hyperLink, "https://example.com/a");
  assert.equal(await isUnsaved(page), true);
  // Each change is an engine reshape, so undo takes the last one back.
  const undo = await page.evaluate(() => window.__zentroveEditor.getState().undoDepth);
  assert.ok(undo >= 6, `undo depth ${undo}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a colour change keeps the published selection; another node selected is published", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  await page.evaluate(() => (window.__shown = window.__zentroveEditor.getState().currentNodes));
  await page.getByTestId("node-color").click();
  await page.getByRole("textbox", { name: "Hex" }).fill("#00ff00");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.style?.color === "#00ff00");
  // Past the selection's publishing delay after the redraw the change made.
  await page.waitForTimeout(600);
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().currentNodes === window.__shown), true);
  await page.keyboard.press("Escape");
  await selectNode(page, "b");
  await waitSelected(page, "Beta");
  assert.deepEqual(await page.evaluate(() => window.__zentroveEditor.getState().currentNodes.map((n) => n.id)), ["b"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("general tab: every field shows the node's own values after a change and for each node selected", async () => {
  const styled = node("r", "Root", [node("a", "Alpha", [], { style: { color: "#112233" }, tags: ["x"], hyperLink: "https://a.example", icons: ["\u2B50"] }), node("b", "Beta")]);
  const { page, errors } = await h.openEditor(ID, withMap(styled));
  const panel = page.getByTestId("general-node-settings");
  const swatch = page.getByTestId("node-color");
  const icons = page.getByTestId("node-icons").getByRole("button", { name: "emj" });
  const shows = async () => ({
    color: await swatch.getAttribute("aria-label"),
    size: await panel.getByText(/^\d+px$/).textContent(),
    tags: await page.getByTestId("node-tags").inputValue(),
    url: await page.getByTestId("node-url").inputValue(),
    star: await icons.nth(0).getAttribute("aria-pressed"),
  });
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  assert.deepEqual(await shows(), { color: "#112233", size: "16px", tags: "x", url: "https://a.example", star: "true" });

  await panel.getByRole("slider").press("ArrowRight");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.style?.fontSize === "17px");
  await swatch.click();
  await page.getByRole("textbox", { name: "Hex" }).fill("#00ff00");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.style?.color === "#00ff00");
  await page.keyboard.press("Escape");
  await page.getByTestId("node-tags").fill("x,y");
  const changed = { color: "#00ff00", size: "17px", tags: "x,y", url: "https://a.example", star: "true" };
  await page.waitForFunction(() => document.querySelector('[data-testid="general-node-settings"]')?.textContent?.includes("17px"));
  assert.deepEqual(await shows(), changed);

  const beta = await page.evaluate(() => getComputedStyle(window.__zentroveEditor.getState().zti.findEle("b")).color);
  await selectNode(page, "b");
  await waitSelected(page, "Beta");
  assert.deepEqual(await shows(), { color: beta, size: "16px", tags: "", url: "", star: "false" });
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  assert.deepEqual(await shows(), changed);
  assert.deepEqual(errors, []);
  await page.close();
});

test("general and image tabs: an undo and a redo of the node's own changes show in the fields", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  const icons = page.getByTestId("node-icons").getByRole("button", { name: "emj" });
  const general = async () => ({
    size: await page.getByTestId("general-node-settings").getByText(/^\d+px$/).textContent(),
    tags: await page.getByTestId("node-tags").inputValue(),
    url: await page.getByTestId("node-url").inputValue(),
    star: await icons.nth(0).getAttribute("aria-pressed"),
  });
  const depth = (n) => page.waitForFunction((d) => window.__zentroveEditor.getState().undoDepth === d, n);
  const undo = page.getByRole("button", { name: "Undo" });
  const redo = page.getByRole("button", { name: "Redo" });
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  const bare = { size: "16px", tags: "", url: "", star: "false" };
  assert.deepEqual(await general(), bare);
  await page.getByTestId("general-node-settings").getByRole("slider").press("ArrowRight");
  await depth(1);
  await icons.nth(0).click();
  await depth(2);
  await page.getByTestId("node-tags").fill("w");
  await page.getByTestId("node-url").fill("h");
  await depth(4);
  const all = { size: "17px", tags: "w", url: "h", star: "true" };
  assert.deepEqual(await general(), all);

  // Each step back and forth shows in the fields; the selection stays on the node throughout.
  const steps = [
    [undo, { ...all, url: "" }],
    [undo, { ...all, url: "", tags: "" }],
    [undo, { ...bare, size: "17px" }],
    [undo, bare],
    [redo, { ...bare, size: "17px" }],
    [redo, { ...bare, size: "17px", star: "true" }],
  ];
  for (const [button, shown] of steps) {
    await button.click();
    // The panel draws again with the history's new depths; a few looks allow for that render.
    let seen = await general();
    for (let i = 0; i < 20 && JSON.stringify(seen) !== JSON.stringify(shown); i++) seen = await page.waitForTimeout(50).then(general);
    assert.deepEqual(seen, shown);
  }

  // The image tab: a picture set on the node, then taken back.
  await page.getByRole("tab", { name: "Image" }).click();
  const address = "https://pictures.example/a.png";
  await page.evaluate((url) => { const zt = window.__zentroveEditor.getState().zti; zt.reshapeNode(zt.findEle("a"), { image: { url, width: 120, height: 60 } }); }, address);
  await page.waitForFunction((url) => document.querySelector('[data-testid="image-url"]')?.value === url, address);
  assert.equal(await page.getByTestId("image-width").inputValue(), "120");
  await undo.click();
  await page.waitForFunction(() => document.querySelector('[data-testid="image-url"]')?.value === "");
  assert.equal((await nodeOf(page, "a")).image, undefined);
  assert.deepEqual(await page.evaluate(() => window.__zentroveEditor.getState().currentNodes.map((n) => n.id)), ["a"]);
  assert.deepEqual(errors, []);
  await page.close();
});

// Typing in a field of the panel is one undo step per typing session, as typing a topic is; tags
// are kept trimmed while the field shows what was typed.
for (const [field, typed, stored] of [
  ["node-tags", "launch, 2026", (n) => n.tags],
  ["node-url", "https://a.example/money", (n) => n.hyperLink],
]) {
  test(`general tab: typing "${typed}" into ${field} is one undo step, and another session another`, async () => {
    const { page, errors } = await h.openEditor(ID, withMap(sample()));
    const depth = () => page.evaluate(() => window.__zentroveEditor.getState().undoDepth);
    await selectNode(page, "a");
    await waitSelected(page, "Alpha");
    const box = page.getByTestId(field);
    await box.pressSequentially(typed, { delay: 15 });
    const want = field === "node-tags" ? ["launch", "2026"] : typed;
    await page.waitForFunction(([f, t]) => document.querySelector(`[data-testid="${f}"]`)?.value === t, [field, typed]);
    assert.deepEqual(stored(await nodeOf(page, "a")), want);
    assert.equal(await box.inputValue(), typed, "the field shows the text as typed");
    await page.waitForFunction(() => window.__zentroveEditor.getState().undoDepth === 1);
    await box.blur();
    await box.pressSequentially(",x", { delay: 15 });
    await page.waitForFunction(() => window.__zentroveEditor.getState().undoDepth === 2);
    await page.getByRole("button", { name: "Undo" }).click();
    await page.waitForFunction(([f, t]) => document.querySelector(`[data-testid="${f}"]`)?.value === t, [field, field === "node-tags" ? "launch,2026" : typed]);
    assert.deepEqual(stored(await nodeOf(page, "a")), want);
    await page.getByRole("button", { name: "Undo" }).click();
    await page.waitForFunction((f) => document.querySelector(`[data-testid="${f}"]`)?.value === "", field);
    assert.equal(stored(await nodeOf(page, "a")), undefined);
    assert.equal(await depth(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test("general tab: tags are trimmed and empty ones left out", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  const tags = page.getByTestId("node-tags");
  for (const [text, want] of [
    [" launch ,  2026 ", ["launch", "2026"]],
    ["a,,b, ,", ["a", "b"]],
    [" , ", undefined],
  ]) {
    await tags.fill(text);
    assert.deepEqual((await nodeOf(page, "a")).tags, want, JSON.stringify(text));
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("note tab: a note typed between other steps is a step of its own; undo and redo around it keep it", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  const depth = (n) => page.waitForFunction((d) => window.__zentroveEditor.getState().undoDepth === d, n);
  const undo = page.getByRole("button", { name: "Undo" });
  const redo = page.getByRole("button", { name: "Redo" });
  await page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; return zt.reshapeNode(zt.findEle("a"), { topic: "Alpha renamed" }); });
  await depth(1);
  await selectNode(page, "b");
  await waitSelected(page, "Beta");
  await page.getByRole("tab", { name: "Note" }).click();
  const box = page.getByRole("textbox", { name: "Note" });
  await box.pressSequentially("Call the printer", { delay: 10 });
  await depth(2);
  await box.pressSequentially(" on Monday", { delay: 10 });
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.getObjById("b").note === "Call the printer on Monday");
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().undoDepth), 2, "one step for the typing");
  const state = () => page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; return { a: zt.getObjById("a").topic, note: zt.getObjById("b").note ?? null }; });
  const boxShows = (text) => page.waitForFunction((t) => document.querySelector('textarea[aria-label="Note"]')?.value === t, text);
  await undo.click();
  await boxShows("");
  assert.deepEqual(await state(), { a: "Alpha renamed", note: null });
  await undo.click();
  await depth(0);
  assert.deepEqual(await state(), { a: "Alpha", note: null });
  await redo.click();
  await redo.click();
  await depth(2);
  await boxShows("Call the printer on Monday");
  assert.deepEqual(await state(), { a: "Alpha renamed", note: "Call the printer on Monday" });
  // A step after the note: undoing it leaves the note, redoing it too.
  await page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; return zt.reshapeNode(zt.findEle("a"), { topic: "Alpha again" }); });
  await depth(3);
  await undo.click();
  await depth(2);
  await redo.click();
  await depth(3);
  assert.deepEqual(await state(), { a: "Alpha again", note: "Call the printer on Monday" });
  assert.equal(await isUnsaved(page), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("image tab: sizes typed key by key keep the picture's ratio from when the field was entered, and no side becomes 0", async () => {
  const pictures = node("r", "Root", [
    node("a", "Alpha", [], { image: { url: "https://example.org/a.png", width: 200, height: 150 } }),
    node("w", "Wide", [], { image: { url: "https://example.org/w.png", width: 200, height: 2 } }),
  ]);
  const { page, errors } = await h.openEditor(ID, withMap(pictures));
  const width = page.getByTestId("image-width");
  const height = page.getByTestId("image-height");
  const typeInto = async (field, digits) => {
    await field.focus();
    await field.press("Control+a");
    await field.pressSequentially(digits, { delay: 20 });
  };
  await selectNode(page, "a");
  await waitSelected(page, "Alpha");
  await page.getByRole("tab", { name: "Image" }).click();
  await typeInto(width, "100");
  assert.equal(await height.inputValue(), "75");
  await typeInto(height, "120");
  assert.equal(await width.inputValue(), "160");
  await page.keyboard.press("Tab");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("a").nodeObj.image?.width === 160);
  assert.deepEqual((await nodeOf(page, "a")).image, { url: "https://example.org/a.png", width: 160, height: 120 });

  await selectNode(page, "w");
  await waitSelected(page, "Wide");
  await typeInto(width, "1");
  assert.equal(await height.inputValue(), "1");
  await page.keyboard.press("Tab");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("w").nodeObj.image?.width === 1);
  assert.deepEqual((await nodeOf(page, "w")).image, { url: "https://example.org/w.png", width: 1, height: 1 });
  // Both fields stay usable for the next size.
  assert.equal(await width.isEnabled(), true);
  assert.equal(await height.isEnabled(), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("link-line tab: an arrow without style shows the engine's colours, width 2, dashed, 100 %; Solid and Clear", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  await page.evaluate(() => {
    const zt = window.__zentroveEditor.getState().zti;
    zt.createArrowFrom({ from: "a", to: "b1", label: "rel" });
    const group = zt.arrowSvg.querySelector("g");
    zt.selectArrow(group);
  });
  await page.getByTestId("arrow-settings").waitFor();
  assert.equal(await page.getByTestId("node-menu-arrow").getAttribute("data-visible"), "true");
  assert.equal(await page.getByTestId("arrow-stroke").getAttribute("aria-label"), "#e37d74");
  assert.equal(await page.getByTestId("arrow-label-color").getAttribute("aria-label"), "#eb5f52");
  await page.getByText("2px").waitFor();
  await page.getByText("100%").waitFor();
  assert.equal(await page.getByTestId("arrow-dash").textContent(), "Dashed");
  await page.getByTestId("arrow-dash").click();
  await page.getByRole("option", { name: "Solid" }).click();
  const arrow = () => page.evaluate(() => JSON.parse(JSON.stringify(window.__zentroveEditor.getState().zti.arrows[0])));
  assert.equal((await arrow()).style.strokeDasharray, "none");
  assert.equal(await page.getByTestId("arrow-dash").textContent(), "Solid");
  await page.getByTestId("arrow-bidirectional").click();
  assert.equal((await arrow()).bidirectional, true);
  await page.getByTestId("arrow-settings").getByRole("slider").first().focus();
  await page.keyboard.press("ArrowRight");
  assert.equal((await arrow()).style.strokeWidth, 3);
  await page.getByTestId("arrow-stroke").click();
  await page.getByRole("textbox", { name: "Hex" }).fill("#00ff00");
  await page.keyboard.press("Escape");
  assert.equal((await arrow()).style.stroke, "#00ff00");
  await page.getByRole("button", { name: "Clear" }).first().click();
  const cleared = await arrow();
  assert.equal("stroke" in cleared.style, false);
  assert.equal(cleared.style.strokeDasharray, "none");
  assert.equal(await isUnsaved(page), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("map settings: seven previews while the style list is open, none after; style, theme, compact and text colour", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample()));
  const panel = page.getByTestId("map-settings");
  await panel.waitFor();
  assert.equal(await page.getByTestId("map-branch-style").textContent(), "Classic Curve");
  await page.getByTestId("map-file-info").waitFor();
  await page.getByTestId("map-branch-style").click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="branch-style-preview"] .zt-tpc').length === 7 * 7);
  await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="branch-style-preview"]')].every((b) => b.style.opacity === "1"));
  const widths = await page.evaluate(() => [document.querySelector('[data-testid="branch-style-list"]').getBoundingClientRect().width, document.querySelector('[data-testid="map-branch-style"]').getBoundingClientRect().width]);
  assert.ok(Math.abs(widths[0] - widths[1]) < 1, `list ${widths[0]} vs box ${widths[1]}`);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="branch-style-preview"]').length === 0);

  await page.getByTestId("map-branch-style").click();
  await page.getByRole("option", { name: "Hand-drawn" }).click();
  const look = () => page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; return { style: zt.meta?.branchStyle, attr: zt.container.getAttribute("data-branch-style"), theme: zt.theme.name, color: zt.meta?.textColor, compact: zt.compact }; });
  assert.deepEqual(await look(), { style: "handDrawn", attr: "handDrawn", theme: "Latte", color: undefined, compact: false });
  assert.equal(await isUnsaved(page), true);
  await setUnsaved(page, false);

  await page.getByTestId("map-theme").click();
  await page.getByRole("option", { name: "Dracula" }).click();
  assert.equal((await look()).theme, "Dracula");
  assert.equal((await look()).style, "handDrawn");
  assert.equal(await isUnsaved(page), true);

  await page.getByTestId("map-text-color").click();
  await page.getByRole("textbox", { name: "Hex" }).fill("#123456");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.meta?.textColor === "#123456");
  await page.keyboard.press("Escape");
  const vars = await page.evaluate(() => window.__zentroveEditor.getState().zti.theme.cssVar["--main-color"]);
  assert.equal(vars, "#123456");
  assert.equal((await look()).theme, "Dracula");
  await page.getByTestId("map-settings").getByRole("button", { name: "Clear" }).click();
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.meta?.textColor === undefined);
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().zti.theme.cssVar["--main-color"]) === "#123456", false);

  await setUnsaved(page, false);
  await page.getByTestId("map-compact").click();
  assert.equal((await look()).compact, true);
  assert.equal(await isUnsaved(page), true);

  // The font select offers the default font only while no font manager is plugged in.
  assert.equal(await page.getByTestId("map-font").textContent(), "Default");
  assert.deepEqual(errors, []);
  await page.close();
});

// The map settings as the panel shows them, and as the open map's engine has them now.
const branchLabels = { default: "Classic Curve", handDrawn: "Hand-drawn", markmap: "Tree Branch", roundedUnderline: "Rounded Underline", rounded: "Rounded Polyline", straightUnderline: "Straight Underline", straight: "Straight Polyline" };
const panelShows = (page) =>
  page.evaluate(() => {
    const el = (id) => document.querySelector(`[data-testid="${id}"]`);
    return { theme: el("map-theme")?.textContent, style: el("map-branch-style")?.textContent, color: el("map-text-color")?.getAttribute("aria-label"), compact: el("map-compact")?.getAttribute("aria-checked") };
  });
const engineHas = (page) =>
  page.evaluate((labels) => {
    const zt = window.__zentroveEditor.getState().zti;
    return { theme: zt.theme?.name ?? "", style: labels[zt.meta?.branchStyle || "default"], color: zt.meta?.textColor || "#ffffff", compact: String(!!zt.compact) };
  }, branchLabels);
/** Waits a few frames for the panel to show what the engine has; answers both. */
async function panelFollows(page) {
  let shown, wanted;
  for (let i = 0; i < 40; i++) {
    [shown, wanted] = [await panelShows(page), await engineHas(page)];
    if (JSON.stringify(shown) === JSON.stringify(wanted)) break;
    await page.waitForTimeout(25);
  }
  return { shown, wanted };
}
const dracula = { name: "Dracula", type: "dark", palette: ["#8be9fd", "#50fa7b"], cssVar: { "--bgcolor": "#282a36", "--main-color": "#f8f8f2" } };
const styledMap = { theme: dracula, compact: true, meta: { branchStyle: "markmap", textColor: "#ffcc00" } };

test("map settings show the open map's own theme, branch style, text colour and spacing; a colour chosen writes only the colour", async () => {
  const { page, errors } = await h.openEditor(ID, withMap(sample(), styledMap));
  await page.getByTestId("map-settings").waitFor();
  assert.deepEqual((await panelFollows(page)).shown, { theme: "Dracula", style: "Tree Branch", color: "#ffcc00", compact: "true" });

  // Typed key by key: the short form on the way ("#123") stays as typed.
  await page.getByTestId("map-text-color").click();
  await page.getByRole("textbox", { name: "Hex" }).fill("");
  await page.getByRole("textbox", { name: "Hex" }).pressSequentially("#123456", { delay: 30 });
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.meta?.textColor === "#123456");
  await page.keyboard.press("Escape");
  assert.deepEqual((await panelFollows(page)).shown, { theme: "Dracula", style: "Tree Branch", color: "#123456", compact: "true" });
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") === "saved");
  const { content } = JSON.parse(await page.evaluate((p) => window.__zentroveFakeShell.readText(p), `${APPDATA}/maps/${ID}`));
  assert.equal(content.theme.name, "Dracula");
  assert.equal(content.theme.cssVar["--main-color"], "#123456");
  assert.deepEqual(content.meta, { branchStyle: "markmap", textColor: "#123456" });
  assert.equal(content.compact, true);

  // The theme alone, then the spacing alone: the other settings stay the map's.
  await page.getByTestId("map-theme").click();
  await page.getByRole("option", { name: "Horizon" }).click();
  await page.getByTestId("map-compact").click();
  assert.deepEqual((await panelFollows(page)).shown, { theme: "Horizon", style: "Tree Branch", color: "#123456", compact: "false" });
  assert.deepEqual(await page.evaluate(() => window.__zentroveEditor.getState().zti.meta), { branchStyle: "markmap", textColor: "#123456" });
  assert.deepEqual(errors, []);
  await page.close();
});

test("map settings follow the open map through undo, redo, changes made beside the panel and a switch to another map", async () => {
  const other = "1700000000000-abcdef03";
  const files = {
    ...withMap(sample(), styledMap).files,
    ...withMapFile(other, node("o", "Other"), { theme: { name: "Tokyo Night", type: "dark", palette: ["#f7768e"], cssVar: {} }, meta: { branchStyle: "rounded" } }).files,
  };
  const { page, errors } = await h.openEditor(ID, { files });
  await page.getByTestId("map-settings").waitFor();
  const run = (fn) => page.evaluate(fn);
  const steps = [
    ["the map opened", () => {}],
    ["a child added", () => { const zt = window.__zentroveEditor.getState().zti; return zt.addChild(zt.findEle("a"), { id: "x1", topic: "X1" }); }],
    ["the text colour cleared beside the panel", () => { const zt = window.__zentroveEditor.getState().zti; const { textColor, ...rest } = zt.meta; zt.meta = rest; }],
    ["undo", () => window.__zentroveEditor.getState().zti.undo()],
    ["redo", () => window.__zentroveEditor.getState().zti.redo()],
    ["another theme set on the engine", () => { const zt = window.__zentroveEditor.getState().zti; zt.changeTheme({ ...zt.theme, name: "Latte" }); }],
    ["compact spacing switched on the engine", () => { const zt = window.__zentroveEditor.getState().zti; zt.changeCompact(!zt.compact); }],
    ["the meta replaced by a refresh", () => { const zt = window.__zentroveEditor.getState().zti; zt.refresh({ ...zt.getData(), meta: { branchStyle: "straight", textColor: "#00aa00" } }); }],
  ];
  for (const [what, step] of steps) {
    await run(step);
    const { shown, wanted } = await panelFollows(page);
    assert.deepEqual(shown, wanted, `after ${what}`);
  }

  // Another map opened in place of this one shows its own settings.
  await page.evaluate(() => window.__zentroveEditor.getState().setIsUnsaved(false));
  await page.evaluate((p) => { history.pushState({}, "", p); dispatchEvent(new PopStateEvent("popstate")); }, `/edit?id=${other}`);
  await page.waitForFunction(() => window.__zentroveEditor.getState().isZtiReady && window.__zentroveEditor.getState().zti?.nodeData?.topic === "Other");
  const { shown, wanted } = await panelFollows(page);
  assert.deepEqual(shown, wanted);
  assert.deepEqual(shown, { theme: "Tokyo Night", style: "Rounded Polyline", color: "#ffffff", compact: "false" });
  assert.deepEqual(errors, []);
  await page.close();
});

test("a map never saved shows neither file information nor share link; two selected nodes show the map settings", async () => {
  const { page } = await h.openEditor("1700000000000-abcdef99");
  await page.getByTestId("map-settings").waitFor();
  assert.equal(await page.getByTestId("map-file-info").count(), 0);
  assert.equal(await page.getByTestId("map-share-link").count(), 0);
  await page.close();

  const two = await h.openEditor(ID, withMap(sample(), {}));
  await two.page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; zt.selectNodes([zt.findEle("a"), zt.findEle("b")]); });
  await two.page.waitForFunction(() => window.__zentroveEditor.getState().currentNodes.length === 2);
  assert.equal(await two.page.getByTestId("node-menu-map").getAttribute("data-visible"), "true");
  await two.page.close();
});

test("the panel's collapsed state survives a reload; Ctrl+M toggles it", async () => {
  const { page } = await h.openEditor(ID, withMap(sample()));
  await page.getByTestId("node-menu-toggle").click();
  assert.equal(await page.getByTestId("node-menu").getAttribute("data-collapsed"), "true");
  await page.reload();
  await waitReady(page);
  assert.equal(await page.getByTestId("node-menu").getAttribute("data-collapsed"), "true");
  await page.locator("#map").click({ position: { x: 5, y: 200 } });
  await page.keyboard.press("Control+m");
  assert.equal(await page.getByTestId("node-menu").getAttribute("data-collapsed"), "false");
  await page.close();
});

// A change the panel still holds back (the note, an icon, the map's text colour wait for a pause)
// made in the same moment as Ctrl+S or the window's close request. Each case makes its change in
// the page, where no timer can run before the save or the close asks.
const heldBack = [
  {
    name: "a note",
    meta: {},
    open: async (page) => {
      await selectNode(page, "a");
      await waitSelected(page, "Alpha");
      await page.getByRole("tab", { name: "Note" }).click();
      await page.getByRole("textbox", { name: "Note" }).waitFor();
    },
    change: `const box = document.querySelector('textarea[aria-label="Note"]');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "Typed note");
      box.dispatchEvent(new Event("input", { bubbles: true }));
      box.focus();`,
    stored: (content) => content.nodeData.children[0].note,
    expected: "Typed note",
  },
  {
    name: "an icon",
    meta: {},
    open: async (page) => {
      await selectNode(page, "a");
      await waitSelected(page, "Alpha");
      await page.getByTestId("node-icons").waitFor();
    },
    change: `document.querySelector('[data-testid="node-icons"] button').click();`,
    stored: (content) => content.nodeData.children[0].icons,
    expected: ["⭐"],
  },
  {
    name: "a picture's width still in its field",
    meta: {},
    pictured: true,
    open: async (page) => {
      await selectNode(page, "a");
      await waitSelected(page, "Alpha");
      await page.getByRole("tab", { name: "Image" }).click();
      await page.getByTestId("image-width").focus();
    },
    change: `const box = document.querySelector('[data-testid="image-width"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(box, "80");
      box.dispatchEvent(new Event("input", { bubbles: true }));`,
    stored: (content) => content.nodeData.children[0].image,
    expected: { url: "https://example.org/a.png", width: 80, height: 40 },
  },
  {
    name: "the map's text colour cleared",
    meta: { textColor: "#123456" },
    open: async (page) => {
      await page.getByTestId("map-settings").waitFor();
    },
    change: `[...document.querySelectorAll('[data-testid="map-settings"] button')].find((b) => b.textContent === "Clear").click();`,
    stored: (content) => content.meta?.textColor,
    expected: undefined,
  },
];

const pictured = () => node("r", "Root", [node("a", "Alpha", [], { image: { url: "https://example.org/a.png", width: 100, height: 50 } }), node("b", "Beta")]);

for (const c of heldBack) {
  test(`${c.name} changed just before Ctrl+S is in the file, and the map is saved`, async () => {
    const { page, errors } = await h.openEditor(ID, withMap(c.pictured ? pictured() : sample(), { meta: c.meta }));
    await c.open(page);
    await page.evaluate(`${c.change}
      document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "s", code: "KeyS", ctrlKey: true, bubbles: true, cancelable: true }));`);
    await page.waitForFunction(() => document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") === "saved");
    const file = JSON.parse(await page.evaluate((p) => window.__zentroveFakeShell.readText(p), `${APPDATA}/maps/${ID}`));
    assert.deepEqual(c.stored(file.content), c.expected);
    await page.waitForTimeout(300);
    assert.equal(await isUnsaved(page), false);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test(`${c.name} changed just before the window's close request: the close asks first`, async () => {
    const { page, errors } = await h.openEditor(ID, withMap(c.pictured ? pictured() : sample(), { meta: c.meta }));
    await c.open(page);
    await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel"));
    const kept = await page.evaluate(`${c.change}
      window.__zentroveFakeShell.requestClose();`);
    assert.equal(kept, true);
    await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__zentroveFakeShell.closedWindows), []);
    assert.equal(await isUnsaved(page), true);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test(`${c.name} changed just before Back: the editor asks before it leaves`, async () => {
    const { page, errors } = await h.openEditor(ID, withMap(c.pictured ? pictured() : sample(), { meta: c.meta }));
    await c.open(page);
    await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel"));
    await page.evaluate(`${c.change}
      document.querySelector('[data-testid="top-menu"] button[aria-label="Back"]').click();`);
    await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
    await page.waitForTimeout(200);
    assert.equal(new URL(page.url()).pathname, "/edit");
    assert.deepEqual(c.stored(JSON.parse(await page.evaluate(() => JSON.stringify(window.__zentroveEditor.getState().zti.getData())))), c.expected);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The switch comes in the same turn as the change, before the panel's pause could write it.
  for (const s of [
    { by: "an address naming another map", go: `history.pushState({}, "", "/edit?id=1700000000000-0f0f0f0f"); dispatchEvent(new PopStateEvent("popstate"));` },
    { by: "an agent's new map", go: `window.__zentroveFakeShell.emitToPage("operation", { event: "newMindmap", data: {}, requestId: "held-1", timeoutMs: 15000 });` },
  ]) {
    test(`${c.name} changed just before ${s.by}: the switch asks first, and Cancel keeps it`, async () => {
      const { page, errors } = await h.openEditor(ID, withMap(c.pictured ? pictured() : sample(), { meta: c.meta }));
      await c.open(page);
      await page.evaluate(() => {
        const fake = window.__zentroveFakeShell;
        for (const op of ["unminimize", "show", "set_focus"]) fake.register(`plugin:window|${op}`, () => null);
        fake.scriptDialog("message", "Cancel");
      });
      await page.evaluate(`${c.change}
        ${s.go}`);
      await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
      await page.waitForFunction((id) => location.search === `?id=${id}`, ID);
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => location.search), `?id=${ID}`);
      assert.equal(await isUnsaved(page), true);
      assert.deepEqual(c.stored(JSON.parse(await page.evaluate(() => JSON.stringify(window.__zentroveEditor.getState().zti.getData())))), c.expected);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
}
