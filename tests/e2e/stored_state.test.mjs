// What the page stored, of the wrong type or shape, in the real window: a "user-settings" record
// with a language that is no text or AI models that are no list must neither stop the program nor
// blank the settings page, and is mended in web storage; damaged records of the tag cache in the
// page's database must neither break the tags page nor show a tag that no map carries.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { desktopAvailable, pageHelpers, reloadPage, removeProfile, startDesktop, tempProfile, waitUntilEnded, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable() ?? false;
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };

const storedSettings = (app) => app.execute(`return JSON.parse(localStorage.getItem("user-settings"));`);
const plantSettings = (app, state) =>
  app.execute(`localStorage.setItem("user-settings", JSON.stringify({ state: arguments[0], version: 0 })); return true;`, [state]);
const startFailure = (app) => app.execute(`return document.body.textContent.includes("Zentrove could not start");`);

/** Waits for the settings page with its AI section drawn. */
async function settingsDrawn(app, what) {
  const page = pageHelpers(app);
  await page.openSettings();
  await page.waitFor('#settings-section-ai [data-testid="ai-model-list-toggle"]', `the AI section ${what}`);
  await page.waitFor("#settings-section-about", `the last section ${what}`);
}

describe("stored settings of the wrong type, in the real window", { skip }, () => {
  let profile;
  before(() => {
    profile = tempProfile();
  });
  after(async () => {
    await removeProfile(profile);
  });

  test("a language that is no text and models that are no list: the program starts, the settings page draws, the record is mended", async () => {
    let app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.waitForInterface();
      await plantSettings(app, { language: 5, aiModels: {}, proxy: "http://127.0.0.1:9", watermarkEnabled: false });
    } finally {
      await app.close();
      await waitUntilEnded(profile);
    }
    // The next start, as a user's.
    app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.waitForInterface();
      assert.equal(await startFailure(app), false, "the program starts");
      await settingsDrawn(app, "after the restart");
      await app.screenshot("stored-settings-wrong-types");
      const { state } = await storedSettings(app);
      assert.equal(state.language, "en", "the language is chosen again and stored as text");
      assert.ok(Array.isArray(state.aiModels), "the models are stored as a list");
      assert.equal(state.proxy, "http://127.0.0.1:9", "the sound fields are kept");
      assert.equal(state.watermarkEnabled, false, "the sound fields are kept");

      // Every other kind of model list that is none, each read at a page load.
      for (const models of [null, [null], "abc", 5]) {
        await plantSettings(app, { ...state, aiModels: models });
        await reloadPage(app);
        await app.waitForInterface();
        assert.equal(await startFailure(app), false, `the program starts with aiModels ${JSON.stringify(models)}`);
        await settingsDrawn(app, `with aiModels ${JSON.stringify(models)}`);
        const mended = (await storedSettings(app)).state;
        assert.ok(Array.isArray(mended.aiModels) && mended.aiModels.every((m) => m && typeof m.id === "string"), `aiModels ${JSON.stringify(models)} is mended`);
        assert.equal(mended.language, "en");
      }
      await pageHelpers(app).scrollTo("#settings-section-ai");
      await app.screenshot("stored-settings-models-mended");
    } finally {
      await app.close();
      await waitUntilEnded(profile);
    }
  });
});

describe("damaged tag cache records, in the real window", { skip }, () => {
  const LIVE = "1765900000001-7a67a671";
  const OTHER = "1765900000002-7a67a672";
  const NO_FILE = "1765900000009-7a67a679";
  let profile, app;

  before(async () => {
    profile = tempProfile();
    const map = (id, topic, tags) => ({ nodeData: { id: `${id}-r`, topic, tags, children: [{ id: `${id}-c`, topic: "Child", tags }] }, arrows: [], summaries: [] });
    writeMapFile(profile, LIVE, map(LIVE, "Harbour plan", ["harbour"]), { updatedAt: 1765900000100 });
    writeMapFile(profile, OTHER, map(OTHER, "Choir", ["choir"]), { updatedAt: 1765900000200 });
    app = await startDesktop(profile, { extraEnv: localeEnv });
    await app.waitForInterface();
  });
  after(async () => {
    await app?.close();
    if (profile) {
      await waitUntilEnded(profile);
      await removeProfile(profile);
    }
  });

  /** Puts `record` under `key` into a store of the page's tag database. */
  const plant = (store, key, record) =>
    app.executeAsync(
      `const [store, key, record, done] = arguments;
       const open = indexedDB.open("zentrove-db");
       open.onerror = () => done("open: " + open.error);
       open.onsuccess = () => {
         const db = open.result;
         const tx = db.transaction(store, "readwrite");
         tx.objectStore(store).put(record, key);
         tx.oncomplete = () => { db.close(); done("ok"); };
         tx.onerror = () => done("put: " + tx.error);
       };`,
      [store, key, record],
    );
  const records = (store) =>
    app.executeAsync(
      `const [store, done] = arguments;
       const open = indexedDB.open("zentrove-db");
       open.onsuccess = () => {
         const db = open.result;
         const s = db.transaction(store).objectStore(store);
         const keys = s.getAllKeys();
         const values = s.getAll();
         values.onsuccess = () => { db.close(); done(keys.result.map((k, i) => [k, values.result[i]])); };
       };`,
      [store],
    );
  /** Opens the tags page afresh and answers its tag chips and error line once it has loaded. */
  const tagsPage = async (what) => {
    await app.go("/maps");
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="dashboard"]');`), { what: "the library" });
    await app.go("/tags");
    return app.waitFor(
      () =>
        app.execute(`
          const error = document.querySelector('[data-testid="tags-error"]')?.textContent ?? null;
          const all = document.querySelector('[data-testid="tags-all"]');
          if (!error && !all) return null;
          return { error, tags: [...document.querySelectorAll('[data-testid="tags-all"] [data-tag]')].map((e) => e.dataset.tag).sort() };`),
      { what, timeoutMs: 20000 },
    );
  };

  test("a live map's entry under a key that names no map file is dropped: its tag shows nowhere", async () => {
    assert.deepEqual(await tagsPage("the tags page"), { error: null, tags: ["choir", "harbour"] });
    assert.equal(await plant("mapTags", NO_FILE, { mapId: LIVE, createdAt: 1, updatedAt: 1765900000100, tags: { ghost: 3 } }), "ok");
    await reloadPage(app);
    await app.waitForInterface();
    assert.deepEqual(await tagsPage("the tags page after the reload"), { error: null, tags: ["choir", "harbour"] });
    assert.deepEqual((await records("mapTags")).map(([key]) => key).sort(), [LIVE, OTHER]);
  });

  test("a null record under a map's key is dropped and rebuilt from the map, and the page draws", async () => {
    assert.equal(await plant("mapTags", LIVE, null), "ok");
    await reloadPage(app);
    await app.waitForInterface();
    const shown = await tagsPage("the tags page with a null record");
    await app.screenshot("tags-page-damaged-records");
    assert.deepEqual(shown, { error: null, tags: ["choir", "harbour"] });
    const entries = Object.fromEntries(await records("mapTags"));
    assert.deepEqual(Object.keys(entries).sort(), [LIVE, OTHER]);
    assert.deepEqual(entries[LIVE], { mapId: LIVE, createdAt: 1765800000000, updatedAt: 1765900000100, tags: { harbour: 2 } });
    // The recent searches the page lists are read by the same rule.
    assert.equal(await plant("searches", "harbour", null), "ok");
    await reloadPage(app);
    await app.waitForInterface();
    assert.deepEqual(await tagsPage("the tags page with a null search"), { error: null, tags: ["choir", "harbour"] });
    assert.deepEqual(await records("searches"), []);
    // And after a restart too.
    await app.close();
    await waitUntilEnded(profile);
    app = await startDesktop(profile, { extraEnv: localeEnv });
    await app.waitForInterface();
    assert.deepEqual(await tagsPage("the tags page after a restart"), { error: null, tags: ["choir", "harbour"] });
  });
});
