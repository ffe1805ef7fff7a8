// The editor page in Chromium on the in-page fake core: loading, saving, unsaved tracking,
// auto-save, the close guard, the menus, search and the tool buttons.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, isUnsaved, mapFile, node, nodeOf, quietStorage, seenIntroductions, selectNode, waitReady, withMapFile } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-abcdef01";
const readFake = (page, path) => page.evaluate((p) => window.__zentroveFakeShell.readText(p), `${APPDATA}/${path}`);
const state = (page) =>
  page.evaluate(() => {
    const s = window.__zentroveEditor.getState();
    return { ready: s.isZtiReady, unsaved: s.isUnsaved, file: s.file, nodes: s.currentNodes.map((n) => n.topic), undo: s.undoDepth };
  });
const saveIcon = (page) => page.getByTestId("save-button").locator("svg").getAttribute("data-state");

test("a new map: add a child and a sibling, the Save icon turns red, Ctrl+S writes the file and the index", async () => {
  const { page, errors } = await h.openEditor(ID);
  let s = await state(page);
  assert.equal(s.file, null);
  assert.equal(s.unsaved, false);
  assert.equal(await page.locator("#map .zt-tpc").first().textContent(), "New Mind Map");

  await page.locator("#map .zt-tpc").first().click();
  await page.keyboard.press("Tab");
  await page.keyboard.type("First idea");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.keyboard.type("Second idea");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  assert.equal(await saveIcon(page), "unsaved");

  const before = Date.now();
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  const text = await readFake(page, `maps/${ID}`);
  assert.ok(!text.endsWith("\n"));
  const record = JSON.parse(text);
  assert.equal(text, JSON.stringify(record, null, 2));
  assert.deepEqual(Object.keys(record), ["id", "createdAt", "updatedAt", "content"]);
  assert.equal(record.id, ID);
  assert.ok(record.createdAt >= before && record.createdAt === record.updatedAt);
  assert.deepEqual(
    record.content.nodeData.children.map((c) => c.topic),
    ["First idea", "Second idea"],
  );
  const index = JSON.parse(await readFake(page, ".map-updated-at.json"));
  assert.equal(index[ID], record.updatedAt);
  assert.equal(await saveIcon(page), "saved");
  await page.waitForFunction(() => document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") === "clean", null, { timeout: 3000 });

  // Opened again from the library route, the same map shows and nothing is unsaved.
  const go = (to) => page.evaluate((p) => { history.pushState({}, "", p); dispatchEvent(new PopStateEvent("popstate")); }, to);
  await go("/maps");
  await page.getByTestId("editor-page").waitFor({ state: "detached" });
  await go(`/edit?id=${ID}`);
  await waitReady(page);
  s = await state(page);
  assert.equal(s.unsaved, false);
  assert.equal(s.file.id, ID);
  assert.deepEqual(await page.locator("#map .zt-tpc").allTextContents(), ["New Mind Map", "First idea", "Second idea"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("an edit made while the Save icon shows its check turns it red at once", async () => {
  const id = "1700000000000-abcdef0c";
  const { page } = await h.openEditor(id);
  await page.locator("#map .zt-tpc").first().click();
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") === "saved");
  await page.keyboard.press("Tab");
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  // Well within the check's moment on screen.
  assert.equal(await saveIcon(page), "unsaved");
});

test("a failed save keeps the map unsaved and says why; a bad id opens nothing", async () => {
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A")])) } });
  await page.evaluate(() => window.__zentroveEditor.getState().zti.reshapeNode(window.__zentroveEditor.getState().zti.findEle("a"), { topic: "A2" }));
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  await page.evaluate(() => window.__zentroveFakeShell.failNext("plugin:fs|write_file", "maps/", "disk full"));
  await page.getByTestId("save-button").click();
  await page.getByText("disk full").waitFor();
  let s = await state(page);
  assert.equal(s.unsaved, true);
  assert.equal(s.file.content.nodeData.children[0].topic, "A");
  assert.equal(JSON.parse(await readFake(page, `maps/${ID}`)).content.nodeData.children[0].topic, "A");
  await page.close();

  const bad = await h.openPage();
  await bad.page.goto(`${h.base}/edit?id=${encodeURIComponent("../secrets")}`);
  await bad.page.getByText("Invalid map id").waitFor();
  s = await state(bad.page);
  assert.equal(s.ready, false);
  await bad.page.keyboard.press("Control+s");
  await bad.page.getByText("nodeData is undefined").waitFor();
  const written = await bad.page.evaluate(() => window.__zentroveFakeShell.calls.filter((c) => c.command.includes("write")).map((c) => c.args.path));
  assert.deepEqual(written, []);
  await bad.page.close();
});

test("a file that is not JSON shows an error and is never overwritten", async () => {
  const { page } = await h.openPage({ files: { [`${APPDATA}/maps/${ID}`]: "{broken" } });
  await page.goto(`${h.base}/edit?id=${ID}`);
  await page.getByText("An error occurred").waitFor();
  assert.equal((await state(page)).ready, false);
  await page.keyboard.press("Control+s");
  await page.getByText("nodeData is undefined").waitFor();
  assert.equal(await readFake(page, `maps/${ID}`), "{broken");
  await page.close();
});

test("a map file too deep to open shows why, opens nothing and is never overwritten; an edit past the limit is refused with the reason", async () => {
  // As an older version wrote it, arriving by a synchronisation: 10,000 levels, compact to keep it small.
  let chain = "";
  for (let i = 0; i < 10_000; i++) chain += `{"id":"n${i}","topic":"n${i}"${i < 9_999 ? ',"children":[' : ""}`;
  chain += "}" + "]}".repeat(9_999);
  const deep = `{"id":"${ID}","createdAt":1,"updatedAt":1,"content":{"nodeData":${chain}}}`;
  const { page } = await h.openPage({ files: { [`${APPDATA}/maps/${ID}`]: deep } });
  await page.goto(`${h.base}/edit?id=${ID}`);
  await page.getByText("The map is 10000 levels deep; at most 100 levels are supported.").waitFor();
  assert.equal((await state(page)).ready, false);
  assert.equal(await page.locator("#map .zt-tpc").count(), 0);
  await page.keyboard.press("Control+s");
  await page.getByText("nodeData is undefined").waitFor();
  assert.equal(await readFake(page, `maps/${ID}`), deep);
  await page.close();

  // The deepest allowed chain opens; Tab on its deepest topic is refused with the reason.
  const levels = node("n0", "n0");
  let end = levels;
  for (let i = 1; i < 100; i++) {
    const next = node(`n${i}`, `n${i}`);
    end.children = [next];
    end = next;
  }
  const opened = await h.openEditor(ID, withMapFile(ID, levels));
  await opened.page.locator("#map .zt-tpc").first().click();
  await selectNode(opened.page, "n99");
  await opened.page.keyboard.press("Tab");
  await opened.page.getByText("The map would be 101 levels deep; at most 100 levels are supported.").waitFor();
  assert.equal((await state(opened.page)).unsaved, false);
  await opened.page.close();
});

test("each visit reads its map's file once, as the file is when the visit opens", async () => {
  const { page, errors } = await h.openPage(withMapFile(ID, node("r", "First")));
  const reads = () =>
    page.evaluate((id) => window.__zentroveFakeShell.calls.filter((c) => /^plugin:fs\|read_(text_)?file$/.test(c.command) && (String(c.args.path) === `maps/${id}` || String(c.args.path).endsWith(`/maps/${id}`))).length, ID);
  const go = (to) => page.evaluate((p) => { history.pushState({}, "", p); dispatchEvent(new PopStateEvent("popstate")); }, to);
  const root = () => page.evaluate(() => window.__zentroveEditor.getState().zti.nodeData.topic);
  await page.goto(`${h.base}/edit?id=${ID}`);
  await waitReady(page);
  assert.equal(await root(), "First");
  assert.equal(await reads(), 1);
  await go("/maps");
  await page.getByTestId("editor-page").waitFor({ state: "detached" });
  await page.evaluate(([p, text]) => window.__zentroveFakeShell.writeFile(p, text), [`${APPDATA}/maps/${ID}`, mapFile(ID, node("r", "Second"))]);
  const before = await reads();
  await go(`/edit?id=${ID}`);
  await waitReady(page);
  assert.equal(await root(), "Second");
  assert.equal((await reads()) - before, 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a stored map opens in its theme, branch style and text colour, and is drawn once", async () => {
  const tree = node("r", "Root", [node("a", "A", [node("a1", "A1")]), node("b", "B")]);
  const file = mapFile(ID, tree, { theme: { name: "Dracula", palette: ["#000000"], cssVar: {} }, meta: { branchStyle: "straight", textColor: "#123456" } });
  const { page, errors } = await h.openPage({ files: { [`${APPDATA}/maps/${ID}`]: file } });
  // Every topic element that enters the page is counted: a map drawn twice brings each one twice.
  await page.addInitScript(() => {
    window.__topicsAdded = 0;
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) if (n instanceof Element) window.__topicsAdded += (n.matches(".zt-tpc") ? 1 : 0) + n.querySelectorAll(".zt-tpc").length;
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(`${h.base}/edit?id=${ID}`);
  await waitReady(page);
  const look = await page.evaluate(() => {
    const zt = window.__zentroveEditor.getState().zti;
    return { theme: zt.theme.name, attr: zt.container.getAttribute("data-branch-style"), meta: zt.meta, color: getComputedStyle(zt.findEle("a1")).color, added: window.__topicsAdded };
  });
  assert.deepEqual(look, { theme: "Dracula", attr: "straight", meta: { branchStyle: "straight", textColor: "#123456" }, color: "rgb(18, 52, 86)", added: 4 });
  assert.equal((await state(page)).unsaved, false);
  assert.deepEqual(errors, []);
  await page.close();
});

test("auto-save: one save one second after the first change, none for a page left behind", async () => {
  const storage = { "user-settings": JSON.stringify({ state: { language: "en", autoSaveEnabled: true }, version: 0 }), "zentrove-ui-theme": "light", ...seenIntroductions };
  const A = "1700000000000-aaaaaaaa";
  const B = "1700000000000-bbbbbbbb";
  const files = { [`${APPDATA}/maps/${A}`]: mapFile(A, node("ra", "Map A", [node("a1", "A1")])), [`${APPDATA}/maps/${B}`]: mapFile(B, node("rb", "Map B")) };
  const { page } = await h.openEditor(A, { files }, storage);
  await page.clock.install();
  // The installed clock still runs with the wall clock; paused, only runFor moves it, however busy the machine.
  // The pause lies a second ahead: a busy machine can take longer than a few milliseconds to get there, and a
  // pause in the past is refused. Nothing is scheduled before the first edit, so the jump fires nothing.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  const writes = () => page.evaluate(() => window.__zentroveFakeShell.calls.filter((c) => c.command === "plugin:fs|write_file" && String(c.args.path).includes("maps/")).map((c) => String(c.args.path)));
  const edit = (topic) => page.evaluate((t) => { const zt = window.__zentroveEditor.getState().zti; return zt.reshapeNode(zt.findEle("a1"), { topic: t }); }, topic);
  await edit("one");
  await page.clock.runFor(500);
  await edit("two");
  await page.clock.runFor(400);
  assert.deepEqual(await writes(), []);
  await page.clock.runFor(200);
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  assert.equal((await writes()).length, 1);
  assert.equal(JSON.parse(await readFake(page, `maps/${A}`)).content.nodeData.children[0].topic, "two");

  // A change, then straight to another map: A's change is written to A before B opens (the editor
  // never drops it), and nothing ever writes B.
  await edit("three");
  await page.evaluate((b) => { history.pushState({}, "", `/edit?id=${b}`); dispatchEvent(new PopStateEvent("popstate")); }, B);
  await page.waitForFunction(() => window.__zentroveEditor.getState().file?.id === "1700000000000-bbbbbbbb");
  await page.clock.runFor(3000);
  const all = await writes();
  assert.ok(all.length >= 2 && all.every((p) => p.endsWith(`maps/${A}`)), all.join());
  assert.equal(JSON.parse(await readFake(page, `maps/${A}`)).content.nodeData.children[0].topic, "three");
  assert.equal(JSON.parse(await readFake(page, `maps/${B}`)).content.nodeData.topic, "Map B");
  // The clock belongs to the browser profile that every later test shares: let time flow again.
  await page.clock.resume();
  await page.close();
});

test("the close guard asks with unsaved changes; Cancel keeps the window, OK closes it", async () => {
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A")])) } });
  const request = () => page.evaluate(() => window.__zentroveFakeShell.requestClose());
  assert.equal(await request(), false, "a saved map closes at once");
  await page.evaluate(() => window.__zentroveFakeShell.closedWindows.splice(0));
  await page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; return zt.reshapeNode(zt.findEle("a"), { topic: "B" }); });
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel", "Ok"));
  assert.equal(await request(), true);
  await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
  const shown = await page.evaluate(() => window.__zentroveFakeShell.dialogs[0].args);
  assert.deepEqual(shown, { message: "You have unsaved changes. Are you sure you want to exit?", title: "Zentrove App", kind: "warning", buttons: "OkCancel" });
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => window.__zentroveFakeShell.closedWindows), []);
  assert.equal(await request(), true);
  await page.waitForFunction(() => window.__zentroveFakeShell.closedWindows.length === 1);
  assert.equal(JSON.parse(await readFake(page, `maps/${ID}`)).content.nodeData.children[0].topic, "A");
  await page.close();
});

test("a close request during a save waits for it, and closes without asking when it succeeded", async () => {
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A")])) } });
  await page.evaluate(() => {
    const fake = window.__zentroveFakeShell;
    window.__release = null;
    fake.intercept(async (cmd, args, next) => {
      if (cmd === "plugin:fs|write_file" && String(args.path).includes("maps/")) await new Promise((r) => (window.__release = r));
      return next();
    });
    const zt = window.__zentroveEditor.getState().zti;
    return zt.reshapeNode(zt.findEle("a"), { topic: "B" });
  });
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !!window.__release);
  assert.equal(await page.evaluate(() => window.__zentroveFakeShell.requestClose()), true);
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => window.__zentroveFakeShell.closedWindows), []);
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => window.__zentroveFakeShell.closedWindows.length === 1);
  assert.equal(await page.evaluate(() => window.__zentroveFakeShell.dialogs.length), 0);
  assert.equal(JSON.parse(await readFake(page, `maps/${ID}`)).content.nodeData.children[0].topic, "B");
  await page.close();
});

test("a topic still being typed: Ctrl+S saves the typed text, and a close request asks first", async () => {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A")])) } });
  const typeInto = async (text) => {
    await page.locator('#map [data-nodeid="zta"]').click();
    await page.keyboard.press("F2");
    await page.waitForFunction(() => document.activeElement?.id === "input-box");
    await page.keyboard.press("Control+a");
    await page.keyboard.type(text);
  };
  await typeInto("Typed");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved && document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") !== "saving");
  assert.equal(JSON.parse(await readFake(page, `maps/${ID}`)).content.nodeData.children[0].topic, "Typed");
  assert.equal(await isUnsaved(page), false);

  // The window's close button while typing again: the typed text is a change worth the question.
  await typeInto("Typed again");
  await closeAskedAndCancelled(page);
  assert.equal((await nodeOf(page, "a")).topic, "Typed again");
  assert.equal(await isUnsaved(page), true);
  assert.deepEqual(errors, []);
  await page.close();
});

/** The window's close request, answered Cancel at its question: the window stays. */
async function closeAskedAndCancelled(page) {
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel"));
  assert.equal(await page.evaluate(() => window.__zentroveFakeShell.requestClose()), true);
  await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__zentroveFakeShell.closedWindows), []);
}

test("the context menu: entries on the root and on a child, placement near the corner", async () => {
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A"), node("b", "B")])) } });
  await page.setViewportSize({ width: 1000, height: 700 });
  const labels = () => page.getByTestId("node-context-menu").locator("[data-label]").evaluateAll((els) => els.map((e) => e.getAttribute("data-label")));
  await page.locator("#map .zt-tpc", { hasText: "Root" }).click({ button: "right" });
  await page.getByTestId("node-context-menu").waitFor();
  assert.deepEqual(await labels(), ["operation.addChild", "operation.focus", "operation.unfocus", "operation.link", "operation.copyPlaintext"]);
  await page.keyboard.press("Escape");
  await page.getByTestId("node-context-menu").waitFor({ state: "detached" });

  await page.locator("#map .zt-tpc", { hasText: /^A$/ }).click();
  // The corner of the map area, left of the side panel's strip.
  await page.evaluate(() => window.__zentroveEditor.getState().setNodeMenuCollapsed(true));
  await page.mouse.click(975, 690, { button: "right" });
  await page.waitForTimeout(400);
  const menu = page.getByTestId("node-context-menu");
  await menu.waitFor();
  const box = await menu.boundingBox();
  assert.deepEqual([box.x, box.y], [736, 292]);
  assert.equal((await labels()).length, 11);
  assert.equal(await menu.getByRole("menuitem", { name: /Move Up/ }).locator("span").nth(1).textContent(), "Alt ↑");

  await menu.getByRole("menuitem", { name: /Add Sibling/ }).click();
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.nodeData.children.length === 3);
  assert.equal((await state(page)).unsaved, true);
  await page.close();
});

test("the context menu in a language of long labels: every entry within the window, no label running into its key", async () => {
  const storage = { ...quietStorage, "user-settings": JSON.stringify({ state: { language: "de" }, version: 0 }) };
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A"), node("b", "B")])) } }, storage);
  await page.setViewportSize({ width: 900, height: 600 });
  await page.locator("#map .zt-tpc", { hasText: /^A$/ }).click();
  await page.evaluate(() => window.__zentroveEditor.getState().setNodeMenuCollapsed(true));
  // Low in the window: the menu is placed by a fixed allowance for its height.
  await page.mouse.click(450, 590, { button: "right" });
  const menu = page.getByTestId("node-context-menu");
  await menu.waitFor();
  const entries = await menu.getByRole("menuitem").evaluateAll((els) =>
    els.map((e) => {
      const [label, key] = [...e.querySelectorAll("span")].map((x) => x.getBoundingClientRect());
      return { text: e.textContent, gap: key ? key.left - label.right : null };
    }),
  );
  assert.equal(entries.length, 12);
  for (const { text, gap } of entries) if (gap !== null) assert.ok(gap >= 8, `${text}: ${gap}`);
  const last = menu.getByRole("menuitem").last();
  await last.scrollIntoViewIfNeeded();
  const box = await last.boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 600, JSON.stringify(box));
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
  await last.click();
  await page.getByTestId("node-context-menu").waitFor({ state: "detached" });
  await page.close();
});

test("the link hint reads above the first-use tutorial and the minimap", async () => {
  // A new user: the tutorial still shows, and the minimap is on.
  const storage = {
    ...quietStorage,
    "zentrove-has-seen-tutorial": "false",
    "zentrove-editor-state": JSON.stringify({ state: { hasSeenShortcutsDialog: true, useMiniMap: true }, version: 0 }),
  };
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A"), node("b", "B")])) } }, storage);
  await page.getByTestId("first-use-tutorial").waitFor();
  await page.locator("#map .zt-tpc", { hasText: /^A$/ }).click({ button: "right" });
  await page.getByTestId("node-context-menu").getByRole("menuitem", { name: "Link" }).click();
  const tip = page.locator("#map .tips");
  await tip.waitFor();
  const covered = await tip.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return [0.1, 0.5, 0.9]
      .map((f) => document.elementFromPoint(r.left + r.width * f, r.top + r.height / 2))
      .filter((hit) => !el.contains(hit))
      .map((hit) => hit?.closest("[data-testid]")?.getAttribute("data-testid") ?? hit?.className ?? null);
  });
  assert.deepEqual(covered, []);
  await page.close();
});

test("the top menu: Undo and Redo follow the history; Copy Plaintext copies the whole map", async () => {
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A")])) } });
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: h.base });
  const undo = page.getByRole("button", { name: "Undo" });
  const redo = page.getByRole("button", { name: "Redo" });
  assert.equal(await undo.isDisabled(), true);
  // Saved once, so the file holds the map's own text.
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__zentroveEditor.getState().file?.content?.theme);
  await page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; return zt.reshapeNode(zt.findEle("a"), { topic: "A2" }); });
  await page.waitForFunction(() => window.__zentroveEditor.getState().undoDepth === 1);
  assert.equal((await state(page)).unsaved, true);
  // The buttons take a history change in the frame after it.
  await page.waitForFunction(() => document.querySelector('[data-testid="top-menu"] button[aria-label="Undo"]')?.disabled === false);
  assert.equal(await undo.isDisabled(), false);
  assert.equal(await redo.isDisabled(), true);
  await undo.click();
  await page.waitForFunction(() => window.__zentroveEditor.getState().redoDepth === 1);
  // Back at the saved state, nothing is unsaved any more.
  assert.equal((await state(page)).unsaved, false);

  await page.getByRole("menuitem", { name: "Zentrove" }).click();
  await page.getByRole("menuitem", { name: "Copy Plaintext" }).click();
  await page.getByText("Copied as Plaintext").waitFor();
  assert.equal(await page.evaluate(() => window.__zentroveFakeShell.clipboard), "- Root\n  - A\n");
  await page.close();
});

test("search: topic and tag queries, wrap-around, collapsed branches expand without an unsaved mark", async () => {
  const tree = node("r", "Mind Map", [
    node("a", "MAPS", [node("a1", "Work #1")], { expanded: false }),
    node("b", "Plan", [node("b1", "deep map", [], { tags: ["work"] })], { expanded: false }),
    node("c", "c", [], { tags: ["Homework", { text: "work" }] }),
  ]);
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, tree) } }, undefined, "&tag=work");
  const bar = page.getByTestId("search-bar");
  await bar.waitFor();
  assert.equal(await bar.locator("input").inputValue(), "#work");
  assert.equal(await page.getByTestId("search-counter").textContent(), "1/2 results");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.currentNode?.nodeObj.id === "b1");
  let s = await state(page);
  assert.equal(s.unsaved, false);
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().zti.nodeData.children[1].expanded), true);

  const input = bar.locator("input");
  await input.fill("map");
  assert.equal(await page.getByTestId("search-counter").textContent(), "1/3 results");
  for (let i = 0; i < 4; i++) await input.press("Enter");
  assert.equal(await page.getByTestId("search-counter").textContent(), "2/3 results");
  await input.press("Shift+Enter");
  await input.press("Shift+Enter");
  assert.equal(await page.getByTestId("search-counter").textContent(), "3/3 results");
  await input.fill("map ");
  assert.equal(await page.getByTestId("search-counter").count(), 0);
  await input.fill("   ");
  assert.equal(await page.getByTestId("search-counter").count(), 0);
  await input.fill("#work");
  assert.equal(await page.getByTestId("search-counter").textContent(), "1/2 results");

  // The tool button hides the bar and keeps the query; closing clears it.
  await page.getByRole("button", { name: "Search" }).click();
  await bar.waitFor({ state: "detached" });
  await page.keyboard.press("Control+f");
  assert.equal(await bar.locator("input").inputValue(), "#work");
  await page.locator("#demo-close-search").click();
  await page.keyboard.press("Control+f");
  assert.equal(await bar.locator("input").inputValue(), "");
  assert.equal((await state(page)).unsaved, false);

  // Closing hands the keys back to the map: Tab adds a child to the hit.
  await bar.locator("input").focus();
  await page.keyboard.type("Plan");
  assert.equal(await page.getByTestId("search-counter").textContent(), "1/1 results");
  await page.keyboard.press("Escape");
  await bar.waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement === window.__zentroveEditor.getState().zti.container), true);
  await page.keyboard.press("Tab");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.nodeData.children[1].children.length === 2);
  await page.close();
});

test("tool buttons: the zoom table and the layout directions", async () => {
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A")])) } });
  const zoom = (label, from) =>
    page.evaluate(
      ([l, f]) => {
        const zt = window.__zentroveEditor.getState().zti;
        zt.scaleVal = f;
        document.querySelector(`[data-tool="${l}"]`).click();
        return zt.scaleVal;
      },
      [label, from],
    );
  await page.waitForTimeout(100);
  const cases = [
    ["zoomIn", 1.7, 1.7],
    ["zoomIn", 1.6, 1.8],
    ["zoomIn", 1.8, 1.8],
    ["zoomOut", 0.5, 0.5],
    ["zoomOut", 0.6, 0.4],
    ["zoomOut", 1, 0.8],
  ];
  for (const [label, from, to] of cases) {
    const got = await zoom(label, from);
    assert.ok(Math.abs(got - to) < 1e-9, `${label} from ${from}: ${got}`);
  }
  await page.locator('[data-tool="left"]').click();
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().zti.direction), 0);
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
  await page.close();
});

test("outline mode: an empty root gets a first child and the map is unsaved", async () => {
  const { page } = await h.openEditor(ID);
  await page.keyboard.press("Control+o");
  await page.locator(".outliner-container").waitFor();
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.nodeData.children.length === 1);
  assert.equal((await state(page)).unsaved, true);
  // The view covers the map in the page's colour and is laid out by its own style sheet.
  const look = await page.evaluate(() => {
    const host = document.querySelector('[data-testid="outline-overlay"]');
    let el = document.querySelector(".outline-view-overlay");
    while (el && getComputedStyle(el).backgroundColor === "rgba(0, 0, 0, 0)") el = el.parentElement;
    return {
      ownBackground: !!el && host.contains(el),
      colour: el && getComputedStyle(el).backgroundColor === getComputedStyle(document.body).backgroundColor,
      rows: getComputedStyle(document.querySelector(".outliner-items")).display,
    };
  });
  assert.deepEqual(look, { ownBackground: true, colour: true, rows: "flex" });
  await page.keyboard.press("Control+o");
  await page.locator(".outliner-container").waitFor({ state: "detached" });
  await page.close();
});

test("outline mode: the outline scrolls in the interface's scroll area, with bars of its own both ways", async () => {
  const many = Array.from({ length: 80 }, (_, i) => node(`n${i}`, i === 3 ? "A topic long enough to be wider than the outline's column ".repeat(6) : `Topic ${i + 1}`));
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", many)) } });
  await page.keyboard.press("Control+o");
  await page.locator(".outliner-container").waitFor();
  const area = page.locator('[data-testid="outline-overlay"] .outliner-scroll-area');
  await area.hover();
  await page.locator('.outliner-scroll-area [data-orientation="vertical"]').first().waitFor({ timeout: 5000 });
  const look = await page.evaluate(() => {
    const root = document.querySelector('[data-testid="outline-overlay"] .outliner-scroll-area');
    const viewport = root.querySelector(":scope > [data-radix-scroll-area-viewport]");
    const own = (el) => ({ x: el.scrollWidth > el.clientWidth, y: el.scrollHeight > el.clientHeight });
    return {
      viewport: !!viewport && viewport.contains(document.querySelector(".outliner-container")),
      overflows: own(viewport),
      nativeBars: getComputedStyle(viewport).scrollbarWidth,
      rootScrolls: own(root),
      bars: [...root.querySelectorAll(":scope > [data-orientation]")].map((b) => b.dataset.orientation).sort(),
    };
  });
  assert.deepEqual(look, { viewport: true, overflows: { x: true, y: true }, nativeBars: "none", rootScrolls: { x: false, y: false }, bars: ["horizontal", "vertical"] });
  await page.mouse.wheel(0, 600);
  await page.waitForFunction(() => document.querySelector(".outliner-scroll-area [data-radix-scroll-area-viewport]").scrollTop > 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test("outline mode: the hidden map takes no keys, and has them back when the outline closes", async () => {
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A"), node("b", "B")])) } });
  const topics = () => page.evaluate(() => window.__zentroveEditor.getState().zti.nodeData.children.map((c) => c.topic));
  await page.locator("#map .zt-tpc", { hasText: "A" }).click();
  await page.keyboard.press("Control+o");
  await page.locator(".outliner-container").waitFor();
  for (const key of ["Delete", "Tab", "Enter"]) await page.keyboard.press(key);
  await page.waitForTimeout(200);
  assert.deepEqual(await topics(), ["A", "B"]);
  await page.keyboard.press("Control+o");
  await page.locator(".outliner-container").waitFor({ state: "detached" });
  await page.locator("#map .zt-tpc", { hasText: "B" }).click();
  await page.keyboard.press("Control+o");
  await page.locator(".outliner-container").waitFor();
  await page.keyboard.press("Control+o");
  await page.locator(".outliner-container").waitFor({ state: "detached" });
  await page.keyboard.press("Delete");
  await page.waitForFunction(() => window.__zentroveEditor.getState().zti.nodeData.children.length === 1);
  assert.deepEqual(await topics(), ["A"]);
  await page.close();
});

test("outline mode: a topic still being typed is saved by Ctrl+S, and a close request asks first", async () => {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A"), node("b", "B")])) } });
  await page.keyboard.press("Control+o");
  await page.locator(".outliner-container").waitFor();
  const typeInto = async (topic, text) => {
    await page.locator(".outliner-container [contenteditable]", { hasText: topic }).first().click();
    await page.keyboard.press("End");
    await page.keyboard.type(text);
  };
  await typeInto("B", " typed");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") === "saved");
  assert.deepEqual(JSON.parse(await readFake(page, `maps/${ID}`)).content.nodeData.children.map((c) => c.topic), ["A", "B typed"]);
  assert.equal(await isUnsaved(page), false);

  await typeInto("A", " again");
  await closeAskedAndCancelled(page);
  assert.equal((await nodeOf(page, "a")).topic, "A again");
  assert.equal(await isUnsaved(page), true);
  assert.deepEqual(errors, []);
  await page.close();
});
