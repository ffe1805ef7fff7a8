// A change made the moment the editor's map is ready counts as any other: it marks the map unsaved
// and auto-save writes it. Opening the map is no change: it marks nothing and writes nothing. A
// change made while auto-save writes is written by the next one. In Chromium on the in-page fake core.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, mapFile, node, seenIntroductions } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-f1f1f1f1";
const NEW = "1700000000000-0e0e0e0e";
const settings = (autoSaveEnabled) => ({
  "user-settings": JSON.stringify({ state: { language: "en", autoSaveEnabled }, version: 0 }),
  "zentrove-ui-theme": "light",
  ...seenIntroductions,
});

/**
 * Opens the editor on `id` from the library, with a child added to the root `delay` ms after the
 * store says the map is ready (none when `delay` is null).
 */
async function openAndAdd(id, delay, autoSave) {
  const { page, errors } = await h.openPage({ files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A")])) } }, settings(autoSave));
  await page.goto(`${h.base}/`);
  await page.waitForFunction(() => window.__zentroveEditor);
  await page.evaluate((ms) => {
    const store = window.__zentroveEditor;
    const stop = store.subscribe((state, previous) => {
      if (!state.isZtiReady || previous.isZtiReady) return;
      stop();
      if (ms === null) return;
      const add = () => {
        const zt = store.getState().zti;
        void zt.addChild(zt.findEle(zt.nodeData.id), { id: "first", topic: "First" });
      };
      if (ms === 0) add();
      else setTimeout(add, ms);
    });
  }, delay);
  await page.evaluate((to) => {
    history.pushState({}, "", `/edit?id=${to}`);
    dispatchEvent(new PopStateEvent("popstate"));
  }, id);
  await page.waitForFunction(() => window.__zentroveEditor.getState().isZtiReady);
  return { page, errors };
}

const stored = (page, id) => page.evaluate((p) => (window.__zentroveFakeShell.fs.exists(p) ? window.__zentroveFakeShell.readText(p) : null), `${APPDATA}/maps/${id}`);
const unsaved = (page) => page.evaluate(() => window.__zentroveEditor.getState().isUnsaved);

for (const [what, id, delay] of [
  ["a map with a file, 0 ms after ready", ID, 0],
  ["a map with a file, 10 ms after ready", ID, 10],
  ["a map with a file, 30 ms after ready", ID, 30],
  ["a new map, 0 ms after ready", NEW, 0],
]) {
  test(`a child added to ${what} is marked unsaved, and auto-save writes it`, async () => {
    for (const autoSave of [false, true]) {
      const { page, errors } = await openAndAdd(id, delay, autoSave);
      await page.waitForFunction(() => window.__zentroveEditor.getState().zti.findEle("first"));
      if (autoSave) {
        await page.waitForFunction((p) => window.__zentroveFakeShell.fs.exists(p) && window.__zentroveFakeShell.readText(p).includes('"First"'), `${APPDATA}/maps/${id}`, { timeout: 5000 });
        assert.equal(await unsaved(page), false);
      } else {
        // Well past the auto-save's second: the flag holds, and nothing is written unasked.
        await page.waitForTimeout(1300);
        assert.equal(await unsaved(page), true, `${what}, auto-save off`);
        assert.doesNotMatch((await stored(page, id)) ?? "", /"First"/);
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
}

test("opening a map is no change: nothing is marked and auto-save writes nothing", async () => {
  for (const id of [ID, NEW]) {
    const { page, errors } = await openAndAdd(id, null, true);
    const before = await stored(page, id);
    await page.waitForTimeout(1300);
    assert.equal(await unsaved(page), false, id);
    assert.equal(await stored(page, id), before, id);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test("a change made while auto-save writes the map is written by the next auto-save", async () => {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root", [node("a", "A")])) } }, settings(true));
  // The map's write waits until the test lets it go.
  await page.evaluate((id) => {
    const fake = window.__zentroveFakeShell;
    window.__writes = { started: 0, release: null };
    fake.intercept(async (command, args, next) => {
      if (command === "plugin:fs|write_file" && String(args.path).endsWith(`maps/${id}`) && window.__writes.started++ === 0) {
        await new Promise((resolve) => (window.__writes.release = resolve));
      }
      return next();
    });
  }, ID);
  const add = (id, topic) => page.evaluate(([i, t]) => { const zt = window.__zentroveEditor.getState().zti; return zt.addChild(zt.findEle("r"), { id: i, topic: t }); }, [id, topic]);
  await add("one", "One");
  await page.waitForFunction(() => window.__writes.release !== null, undefined, { timeout: 5000 });
  await add("two", "Two");
  await page.evaluate(() => window.__writes.release());
  // The first write holds "One" only; the map stays unsaved until "Two" is written too.
  await page.waitForFunction((p) => window.__zentroveFakeShell.readText(p).includes('"One"'), `${APPDATA}/maps/${ID}`);
  assert.equal(await unsaved(page), true);
  await page.waitForFunction((p) => window.__zentroveFakeShell.readText(p).includes('"Two"'), `${APPDATA}/maps/${ID}`, { timeout: 5000 });
  await page.waitForFunction(() => !window.__zentroveEditor.getState().isUnsaved);
  assert.deepEqual(errors, []);
  await page.close();
});
