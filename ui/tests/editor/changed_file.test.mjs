// The open map's file rewritten by another program, in Chromium on the in-page fake core: a save
// never writes over it unasked. Yes writes the map over it, No opens the file's version, Cancel
// changes nothing; auto-save asks once. The editor's own saves, and a file deleted while open, ask
// nothing.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, mapFile, node, quietStorage } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-c4c4c4c4";
const PATH = `${APPDATA}/maps/${ID}`;
const theirs = mapFile(ID, node("r", "Root", [node("a", "A"), node("t", "Theirs")]));
const autoSave = { ...quietStorage, "user-settings": JSON.stringify({ state: { language: "en", autoSaveEnabled: true }, version: 0 }) };
const question =
  "This map's file was changed after you opened it, by a synchronisation or another program. Keep your version and write it over the file? Yes keeps yours, No opens the file's version instead (your unsaved changes are dropped), Cancel changes nothing.";

const open = (storage = quietStorage) => h.openEditor(ID, { files: { [PATH]: mapFile(ID, node("r", "Root", [node("a", "A")])) } }, storage);
const topics = (page) => page.evaluate(() => window.__zentroveEditor.getState().zti.getData().nodeData.children.map((c) => c.topic));
const inFile = (page) => page.evaluate((p) => (window.__zentroveFakeShell.fs.exists(p) ? JSON.parse(window.__zentroveFakeShell.readText(p)).content.nodeData.children.map((c) => c.topic) : null), PATH);
const unsaved = (page) => page.evaluate(() => window.__zentroveEditor.getState().isUnsaved);
const questions = (page) => page.evaluate(() => window.__zentroveFakeShell.dialogs.map((d) => d.args));
const rewrite = (page, text = theirs) => page.evaluate(([p, t]) => window.__zentroveFakeShell.writeFile(p, t), [PATH, text]);
const edit = async (page, topic) => {
  await page.evaluate((t) => { const zt = window.__zentroveEditor.getState().zti; return zt.reshapeNode(zt.findEle("a"), { topic: t }); }, topic);
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
};
const writes = (page) => page.evaluate((p) => window.__zentroveFakeShell.calls.filter((c) => c.command.startsWith("plugin:fs|write") && String(c.args.path).endsWith(p)).length, `maps/${ID}`);
/** Ctrl+S, then waits until that save has ended (written, refused or asked). */
const save = async (page) => {
  const before = await page.evaluate(() => window.__zentroveFakeShell.dialogs.length);
  const written = await writes(page);
  await page.keyboard.press("Control+s");
  await page.waitForFunction(
    ([p, n, w]) => window.__zentroveFakeShell.dialogs.length > n || window.__zentroveFakeShell.calls.filter((c) => c.command.startsWith("plugin:fs|write") && String(c.args.path).endsWith(p)).length > w,
    [`maps/${ID}`, before, written],
  );
  await page.waitForFunction(() => !document.querySelector('[data-testid="save-button"]')?.hasAttribute("disabled"));
  await page.waitForTimeout(50);
};

test("Ctrl+S over a file another program rewrote asks: Cancel keeps it, No opens it, Yes writes over it", async () => {
  for (const answer of ["Cancel", "No", "Yes"]) {
    const { page, errors } = await open();
    await rewrite(page);
    await edit(page, "Mine");
    await page.evaluate((a) => window.__zentroveFakeShell.scriptDialog("message", a), answer);
    await save(page);
    assert.deepEqual(await questions(page), [{ message: question, title: "Zentrove App", kind: "warning", buttons: "YesNoCancel" }], answer);
    if (answer === "Cancel") {
      assert.deepEqual(await inFile(page), ["A", "Theirs"]);
      assert.deepEqual(await topics(page), ["Mine"]);
      assert.equal(await unsaved(page), true);
    } else if (answer === "No") {
      await page.waitForFunction(() => window.__zentroveEditor.getState().isZtiReady && window.__zentroveEditor.getState().zti.getData().nodeData.children.length === 2);
      assert.deepEqual(await topics(page), ["A", "Theirs"]);
      assert.equal(await unsaved(page), false);
      assert.deepEqual(await inFile(page), ["A", "Theirs"]);
    } else {
      assert.deepEqual(await inFile(page), ["Mine"]);
      assert.equal(await unsaved(page), false);
    }
    // From here on the file is the one the editor knows: the next save writes without asking.
    await edit(page, `${answer}, again`);
    await save(page);
    assert.equal((await questions(page)).length, answer === "Cancel" ? 2 : 1, answer);
    assert.deepEqual(errors, [], answer);
    await page.close();
  }
});

test("the editor's own saves, one after another or two at once, ask nothing", async () => {
  const { page, errors } = await open();
  for (let i = 0; i < 3; i++) {
    await edit(page, `Mine ${i}`);
    await save(page);
  }
  await edit(page, "Both");
  await page.keyboard.press("Control+s");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  await page.waitForTimeout(300);
  assert.deepEqual(await questions(page), []);
  assert.deepEqual(await inFile(page), ["Both"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a file deleted while the map is open is written back whole, unasked", async () => {
  const { page, errors } = await open();
  await page.evaluate((p) => window.__zentroveFakeShell.fs.remove(p, false), PATH);
  await edit(page, "Mine");
  await save(page);
  assert.deepEqual(await questions(page), []);
  assert.deepEqual(await inFile(page), ["Mine"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("with auto-save on, a rewritten file is asked about once: Cancel, and auto-save writes nothing until Ctrl+S or another rewrite", async () => {
  const { page, errors } = await open(autoSave);
  // Saved once first, so the file holds the map's own text and an undo reaches it.
  await save(page);
  await rewrite(page);
  // Nothing scripted closes the box, which is Cancel.
  await edit(page, "Mine");
  await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
  const before = await writes(page);
  // Undo back to the opened map and redo: each redo turns the map unsaved again, which starts auto-save.
  for (let i = 0; i < 2; i++) {
    await page.getByRole("button", { name: "Undo" }).click();
    await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
    await page.getByRole("button", { name: "Redo" }).click();
    await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
    await page.waitForTimeout(1400);
  }
  assert.equal((await questions(page)).length, 1);
  assert.equal(await writes(page), before, "nothing written unasked");
  assert.deepEqual(await inFile(page), ["A", "Theirs"]);
  // Another rewrite: the next auto-save asks again.
  await rewrite(page, mapFile(ID, node("r", "Root", [node("a", "A"), node("t", "Theirs, later")])));
  await page.getByRole("button", { name: "Undo" }).click();
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  await page.getByRole("button", { name: "Redo" }).click();
  await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 2);
  // Ctrl+S asks too; Yes writes, and auto-save writes without asking from then on.
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Yes"));
  await save(page);
  assert.equal((await questions(page)).length, 3);
  assert.deepEqual(await inFile(page), ["Mine"]);
  await edit(page, "Mine again");
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  assert.deepEqual(await inFile(page), ["Mine again"]);
  assert.equal((await questions(page)).length, 3);
  assert.deepEqual(errors, []);
  await page.close();
});
