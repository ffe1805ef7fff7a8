// The open editor and an S3 synchronisation that downloads its map in Chromium on the in-page fake
// core: a map without unsaved changes shows the new copy; unsaved changes are never written over
// it without the user's word.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, mapFile, node, seenIntroductions, selectNode, waitReady, waitSelected } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-5a5a5a5a";
const OTHER = "1700000000000-0b0b0b0b";
const ours = mapFile(ID, node("r", "Root", [node("a", "A")]));
const theirs = JSON.stringify({ id: ID, createdAt: 1700000000000, updatedAt: 1800000000000, content: { nodeData: node("r", "Root", [node("a", "Theirs")]), arrows: [], summaries: [], direction: 2 } }, null, 2);
const storage = {
  "user-settings": JSON.stringify({ state: { language: "en", s3Enabled: true, s3Endpoint: "http://127.0.0.1:4569", s3Region: "us-east-1", s3AccessKey: "AKID", s3Bucket: "maps" }, version: 0 }),
  "zentrove-ui-theme": "light",
  ...seenIntroductions,
};
const question =
  "This map's file was changed after you opened it, by a synchronisation or another program. Keep your version and write it over the file? Yes keeps yours, No opens the file's version instead (your unsaved changes are dropped), Cancel changes nothing.";

const readMap = (page) => page.evaluate((p) => JSON.parse(window.__zentroveFakeShell.readText(p)).content.nodeData.children[0].topic, `${APPDATA}/maps/${ID}`);
const shown = (page) => page.evaluate(() => window.__zentroveEditor.getState().zti.getData().nodeData.children[0].topic);
const unsaved = (page) => page.evaluate(() => window.__zentroveEditor.getState().isUnsaved);
const questions = (page) => page.evaluate(() => window.__zentroveFakeShell.dialogs.map((d) => d.args.message));
const edit = async (page, topic) => {
  await page.evaluate((t) => { const zt = window.__zentroveEditor.getState().zti; return zt.reshapeNode(zt.findEle("a"), { topic: t }); }, topic);
  await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
};
/** Ctrl+S, then waits until that save has written the map or has been refused. */
const save = async (page) => {
  const count = () =>
    page.evaluate((path) => {
      const shell = window.__zentroveFakeShell;
      return shell.dialogs.length + shell.calls.filter((c) => c.command.startsWith("plugin:fs|write") && String(c.args.path).includes(path)).length;
    }, `maps/${ID}`);
  const before = await count();
  await page.keyboard.press("Control+s");
  await page.waitForFunction(
    ([path, n]) => {
      const shell = window.__zentroveFakeShell;
      return shell.dialogs.length + shell.calls.filter((c) => c.command.startsWith("plugin:fs|write") && String(c.args.path).includes(path)).length > n;
    },
    [`maps/${ID}`, before],
  );
  await page.waitForFunction(() => !document.querySelector('[data-testid="save-button"]')?.hasAttribute("disabled"));
  await page.waitForTimeout(50);
};

/**
 * Starts "Sync Now" on the settings page, then opens the editor on ID while the sync runs. The sync
 * goes on step by step: `step()` announces the download of `downloads` (ID unless told otherwise),
 * then writes the other computer's copy, then ends.
 */
async function editorDuringSync(downloads = ID, { deletes = false, autoSave = false } = {}) {
  const settings = autoSave ? { ...storage, "user-settings": JSON.stringify({ state: { ...JSON.parse(storage["user-settings"]).state, autoSaveEnabled: true }, version: 0 }) } : storage;
  const { page, errors } = await h.openPage({ files: { [`${APPDATA}/maps/${ID}`]: ours, [`${APPDATA}/maps/${OTHER}`]: mapFile(OTHER, node("o", "Other")) } }, settings);
  await page.goto(`${h.base}/settings`);
  await page.getByTestId("settings-page").waitFor();
  await page.evaluate(
    ([id, copy, data, deletes]) => {
      const shell = window.__zentroveFakeShell;
      const gates = [];
      window.__step = () => gates.shift()?.();
      const gate = () => new Promise((r) => gates.push(r));
      shell.register("s3_sync", async () => {
        await gate();
        shell.emitToPage("s3-sync-progress", { action: deletes ? "local_delete" : "download", file: `maps/${id}`, current: 1, total: 1 });
        await gate();
        if (deletes) shell.fs.remove(`${data}/maps/${id}`, false);
        else shell.writeFile(`${data}/maps/${id}`, copy);
        await gate();
        const changed = [`maps/${id}`];
        return { uploaded: [], downloaded: deletes ? [] : changed, deleted: [], local_deleted: deletes ? changed : [], skipped: 0, errors: [] };
      });
    },
    [downloads, downloads === ID ? theirs : mapFile(OTHER, node("o", "Other, theirs")), APPDATA, deletes],
  );
  await page.getByRole("button", { name: "Sync Now" }).click();
  await page.evaluate((id) => { history.pushState({}, "", `/edit?id=${id}`); dispatchEvent(new PopStateEvent("popstate")); }, ID);
  await waitReady(page);
  const step = async () => {
    await page.waitForFunction(() => typeof window.__step === "function");
    await page.evaluate(() => window.__step());
    await page.waitForTimeout(30);
  };
  const finish = async () => {
    for (let i = 0; i < 3; i++) await step();
    await page.locator("[data-sonner-toast]", { hasText: "Sync completed" }).waitFor();
  };
  return { page, errors, step, finish };
}

test("without unsaved changes the editor shows the map the synchronisation downloaded", async () => {
  const { page, errors, finish } = await editorDuringSync();
  assert.equal(await shown(page), "A");
  await finish();
  await page.waitForFunction(() => window.__zentroveEditor.getState().file?.updatedAt === 1800000000000);
  await waitReady(page);
  assert.equal(await shown(page), "Theirs");
  assert.equal(await unsaved(page), false);
  // Saving now keeps their copy's content; nothing was asked.
  await save(page);
  assert.equal(await readMap(page), "Theirs");
  assert.deepEqual(await questions(page), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test("unsaved changes are never written over the downloaded map unasked: Cancel keeps it, Yes replaces it", async () => {
  for (const when of ["edited before the sync ended", "saved between the announced download and the sync's end"]) {
    const { page, errors, step, finish } = await editorDuringSync();
    if (when === "edited before the sync ended") {
      await edit(page, "Mine");
      await finish();
    } else {
      await step();
      await edit(page, "Mine");
      await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel"));
      await save(page);
      assert.deepEqual(await questions(page), [question], when);
      await finish();
    }
    assert.equal(await readMap(page), "Theirs", when);
    assert.equal(await shown(page), "Mine", when);
    await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel", "Yes"));
    await save(page);
    assert.equal(await readMap(page), "Theirs", when);
    assert.equal(await unsaved(page), true, when);
    await save(page);
    assert.equal(await readMap(page), "Mine", when);
    assert.equal(await unsaved(page), false, when);
    const asked = await page.evaluate(() => window.__zentroveFakeShell.dialogs.at(-1).args);
    assert.deepEqual(asked, { message: question, title: "Zentrove App", kind: "warning", buttons: "YesNoCancel" }, when);
    // Once answered, later saves write without asking.
    await edit(page, "Mine again");
    await save(page);
    assert.equal(await readMap(page), "Mine again", when);
    assert.equal((await questions(page)).length, when === "edited before the sync ended" ? 2 : 3, when);
    assert.deepEqual(errors, [], when);
    await page.close();
  }
});

test("an icon the side panel still holds back when the download lands counts as unsaved: the map stays and a save asks", async () => {
  const { page, errors, step } = await editorDuringSync();
  await selectNode(page, "a");
  await waitSelected(page, "A");
  await page.getByTestId("node-icons").waitFor();
  await step();
  await step();
  // The press and the sync's end in one turn, before the panel's pause could write the icon.
  await page.evaluate(() => {
    document.querySelector('[data-testid="node-icons"] button').click();
    window.__step();
  });
  await page.locator("[data-sonner-toast]", { hasText: "Sync completed" }).waitFor();
  await page.waitForTimeout(300);
  assert.equal(await readMap(page), "Theirs");
  assert.equal(await shown(page), "A");
  assert.deepEqual(await page.evaluate(() => window.__zentroveEditor.getState().zti.getData().nodeData.children[0].icons), ["⭐"]);
  assert.equal(await unsaved(page), true);
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel"));
  await save(page);
  assert.deepEqual(await questions(page), [question]);
  assert.equal(await readMap(page), "Theirs");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a synchronisation that downloads another map changes nothing in the editor", async () => {
  const { page, errors, finish } = await editorDuringSync(OTHER);
  await edit(page, "Mine");
  await finish();
  assert.equal(await shown(page), "Mine");
  await save(page);
  assert.equal(await readMap(page), "Mine");
  assert.deepEqual(await questions(page), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a synchronisation that deleted the open map's file (put in the bin elsewhere): a save asks before bringing it back", async () => {
  const { page, errors, finish } = await editorDuringSync(ID, { deletes: true });
  await finish();
  assert.equal(await shown(page), "A", "the map stays on screen");
  await edit(page, "Mine");
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel"));
  await save(page);
  assert.deepEqual(await questions(page), [question]);
  assert.equal(await page.evaluate((p) => window.__zentroveFakeShell.fs.exists(p), `${APPDATA}/maps/${ID}`), false);
  assert.equal(await unsaved(page), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("with auto-save on, Cancel is asked once: auto-save writes nothing until Ctrl+S, or asks again after a new download", async () => {
  const { page, errors, step, finish } = await editorDuringSync(ID, { autoSave: true });
  const writes = () => page.evaluate((path) => window.__zentroveFakeShell.calls.filter((c) => c.command.startsWith("plugin:fs|write") && String(c.args.path).includes(path)).length, `maps/${ID}`);
  // Undo back to the opened map and redo: each redo turns the map unsaved again, which starts auto-save.
  const undoRedo = async () => {
    await page.getByRole("button", { name: "Undo" }).click();
    await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
    await page.getByRole("button", { name: "Redo" }).click();
    await page.waitForFunction(() => window.__zentroveEditor.getState().isUnsaved);
    await page.waitForTimeout(1400);
  };
  // Saved once before the download, so the file holds the map's own text and an undo reaches it.
  await save(page);
  await step();
  await edit(page, "Mine");
  // Auto-save asks; nothing scripted closes the box, which is Cancel.
  await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
  await finish();
  const before = await writes();
  for (let i = 0; i < 2; i++) await undoRedo();
  assert.deepEqual(await questions(page), [question]);
  assert.equal(await writes(), before, "nothing written unasked");
  assert.equal(await readMap(page), "Theirs");
  assert.equal(await unsaved(page), true);
  // A new download of the file: the next auto-save asks again.
  await page.evaluate((file) => window.__zentroveFakeShell.emitToPage("s3-sync-progress", { action: "download", file, current: 1, total: 1 }), `maps/${ID}`);
  await undoRedo();
  assert.equal((await questions(page)).length, 2);
  // Ctrl+S asks again; Yes writes, and auto-save writes without asking from then on.
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Yes"));
  await save(page);
  assert.equal((await questions(page)).length, 3);
  assert.equal(await readMap(page), "Mine");
  await edit(page, "Mine again");
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  assert.equal(await readMap(page), "Mine again");
  assert.equal((await questions(page)).length, 3);
  assert.deepEqual(errors, []);
  await page.close();
});
