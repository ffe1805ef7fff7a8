// Files and runs that cannot give a map, in the real window: map files that are not UTF-8 text
// beside good ones in the library, a map file cut short or without topics opened and saved before a
// good one in the same page, a pending document whose generation cannot start (no model, no login),
// and imports and documents refused for a reason the toast must name. Nothing of a damaged file is
// changed, and the page stays usable.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { KEY, buildXHelper, cardAction, clickText, desktopAvailable, reloadPage, repoRoot, startDesktop, tempProfile } from "./harness.mjs";

const require = createRequire(path.join(repoRoot, "ui/package.json"));
const { zipSync, strToU8 } = require("fflate");

const skip = desktopAvailable();
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const GOOD_ID = "1765900000009-600d600d";
const OTHER_ID = "1765900000008-0e0e0e0e";
const CUT_ID = "1765900000001-c0c0c0c0";
const BARE_ID = "1765900000002-ba0eba0e";
const LATIN1_ID = "1765900000003-1a1a1a1a";
const RANDOM_ID = "1765900000004-7a7a7a7a";
const SPLIT_ID = "1765900000005-5b5b5b5b";
const PENDING_ID = "1765900000020-9e9e9e9e";

const mapText = (id, topic, children) =>
  JSON.stringify({ id, createdAt: 1765900000000, updatedAt: Number(id.slice(0, 13)), content: { nodeData: { id: `${id}-r`, topic, children }, arrows: [], summaries: [] } }, null, 2);
const good = mapText(GOOD_ID, "Harbour plan", [{ id: "g1", topic: "Moorings" }, { id: "g2", topic: "Fuel dock" }]);
const other = mapText(OTHER_ID, "Choir", [{ id: "o1", topic: "Altos" }]);
const enc = (text) => Buffer.from(text, "utf8");
const damaged = {
  [CUT_ID]: enc(good.slice(0, 120).replace(GOOD_ID, CUT_ID)),
  [BARE_ID]: enc(JSON.stringify({ id: BARE_ID, createdAt: 1, updatedAt: 2, content: { arrows: [] } })),
  // "Café" in Latin-1: one byte 0xE9 where UTF-8 has two.
  [LATIN1_ID]: Buffer.concat([enc(`{"id":"${LATIN1_ID}","content":{"nodeData":{"id":"r","topic":"Caf`), Buffer.from([0xe9]), enc('"}}}')]),
  [RANDOM_ID]: Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 151 + 7) % 256)),
  // Cut inside the three bytes of a CJK character.
  [SPLIT_ID]: enc(`{"id":"${SPLIT_ID}","content":{"nodeData":{"id":"r","topic":"日本`).subarray(0, -1),
};
const NOT_TEXT = [LATIN1_ID, RANDOM_ID, SPLIT_ID];

/** A content.xml whose topics nest deeper than the XML reader goes. */
function deepXmlXmind(levels) {
  let xml = `<?xml version="1.0" encoding="UTF-8"?><xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0" version="2.0"><sheet id="s">`;
  for (let i = 0; i < levels; i++) xml += `<topic id="t${i}"><title>Level ${i + 1}</title><children><topics type="attached">`;
  for (let i = 0; i < levels; i++) xml += `</topics></children></topic>`;
  return zipSync({ "content.xml": strToU8(xml + "</sheet></xmap-content>") });
}

/** An .xmind whose content.xml declares nested entities. */
function entityXmind(levels) {
  const entities = [`<!ENTITY e0 "ha">`];
  for (let i = 1; i <= levels; i++) entities.push(`<!ENTITY e${i} "${`&e${i - 1};`.repeat(10)}">`);
  const xml = `<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE xmap-content [${entities.join("")}]><xmap-content xmlns="urn:xmind:xmap:xmlns:content:2.0" version="2.0"><sheet id="s"><topic id="r"><title>&e${levels};</title></topic></sheet></xmap-content>`;
  return zipSync({ "content.xml": strToU8(xml) });
}

/** A small .docx whose parts claim to unpack to `size` bytes each (local and central headers alike). */
function docxClaiming(size) {
  const zip = Buffer.from(
    zipSync({
      "[Content_Types].xml": strToU8(`<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>`),
      "word/document.xml": strToU8(`<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>`),
    }),
  );
  for (let at = 0; at + 4 <= zip.length; at++) {
    const sig = zip.readUInt32LE(at);
    if (sig === 0x04034b50) zip.writeUInt32LE(size, at + 22);
    else if (sig === 0x02014b50) zip.writeUInt32LE(size, at + 24);
  }
  return zip;
}

/** Answers the next native file chooser with the keyboard; resolves with the helper's exit code. */
function answerChooser(helper, ...args) {
  return new Promise((resolve) => {
    const child = spawn(helper, args, { stdio: "ignore" });
    child.on("exit", (code) => resolve(code));
    child.on("error", () => resolve(-1));
  });
}

describe("damaged files and runs that cannot start, in the real window", { skip: skip ?? false }, () => {
  let profile, app, files;
  const maps = () => path.join(profile.appData, "maps");
  const bytesOf = (id) => readFileSync(path.join(maps(), id));
  const mtimes = {};

  before(async () => {
    profile = tempProfile();
    files = path.join(profile.root, "incoming");
    mkdirSync(files, { recursive: true });
    mkdirSync(maps(), { recursive: true });
    writeFileSync(path.join(maps(), GOOD_ID), good);
    writeFileSync(path.join(maps(), OTHER_ID), other);
    for (const [id, bytes] of Object.entries(damaged)) writeFileSync(path.join(maps(), id), bytes);
    for (const id of Object.keys(damaged)) mtimes[id] = statSync(path.join(maps(), id)).mtimeMs;
    writeFileSync(path.join(files, "deep-content.xmind"), deepXmlXmind(10_000));
    writeFileSync(path.join(files, "laughs.xmind"), entityXmind(4));
    writeFileSync(path.join(files, "huge.docx"), docxClaiming(1792 * 1024 * 1024));
    app = await startDesktop(profile, { extraEnv: localeEnv });
    await app.waitForInterface();
    // A returning user with no AI model of their own and not signed in.
    await app.execute(
      `localStorage.setItem("user-settings", JSON.stringify({ state: { language: "en", aiModels: [], defaultModelId: null }, version: 0 }));
       localStorage.setItem("zentrove-has-seen-tutorial", "true");
       localStorage.setItem("zentrove-editor-state", JSON.stringify({ state: { hasSeenShortcutsDialog: true }, version: 0 }));
       return true;`,
    );
    await reloadPage(app);
    await app.waitForInterface();
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });

  const untouched = () => {
    for (const [id, bytes] of Object.entries(damaged)) {
      assert.deepEqual(bytesOf(id), bytes, `${id} is left as it is`);
      assert.equal(statSync(path.join(maps(), id)).mtimeMs, mtimes[id], `${id} is not written`);
    }
  };
  const q = (css) => app.execute(`return document.querySelector(arguments[0]) !== null;`, [css]);
  // Every toast shown from now on, each once, title and description: a poll can miss a short one.
  // Toasts already on screen are not counted.
  const recordToasts = () =>
    app.execute(`
      window.__toastTexts = [];
      const old = new Set(document.querySelectorAll("[data-sonner-toast]"));
      const seen = () => document.querySelectorAll("[data-sonner-toast]").forEach((t) => { if (!old.has(t) && !window.__toastTexts.includes(t.textContent)) window.__toastTexts.push(t.textContent); });
      window.__toastWatch?.disconnect();
      window.__toastWatch = new MutationObserver(seen);
      window.__toastWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
      return true;`);
  const toasts = () => app.execute(`return window.__toastTexts ?? [];`);
  const waitToast = (text, what) => app.waitFor(async () => (await toasts()).find((t) => t.includes(text)), { what, timeoutMs: 20000 });
  const noQuestion = () => q('[role="alertdialog"]').then((open) => !open);

  test("files that are not UTF-8 each get their own Data Corrupted card beside the good maps, and stay as they are", async () => {
    await app.go("/maps");
    await app.waitFor(async () => (await app.execute(`return document.querySelectorAll('[data-testid="corrupt-map-card"]').length;`)) === 5, {
      what: "five damaged cards",
      timeoutMs: 20000,
    });
    const cards = await app.execute(`return {
      good: [...document.querySelectorAll('[data-testid="card-topic"]')].map((e) => e.textContent).sort(),
      corrupt: Object.fromEntries([...document.querySelectorAll('[data-testid="corrupt-map-card"]')].map((c) => [c.dataset.mapId, c.textContent])),
    };`);
    assert.deepEqual(cards.good, ["Choir", "Harbour plan"]);
    assert.deepEqual(Object.keys(cards.corrupt).sort(), Object.keys(damaged).sort());
    for (const id of NOT_TEXT) assert.match(cards.corrupt[id], /Data Corrupted.*Error: not UTF-8 text/, id);
    assert.equal(await app.execute(`return document.body.textContent.includes("stream did not contain valid UTF-8");`), false);
    await app.screenshot("damaged-library");
    untouched();
  });

  test("a damaged map, opened and saved with Ctrl+S, writes nothing and leaves the next map whole", async () => {
    for (const id of [CUT_ID, BARE_ID, LATIN1_ID]) {
      await recordToasts();
      await app.go(`/edit?id=${id}`);
      await waitToast("An error occurred", `the error of ${id}`);
      await app.waitFor(() => q('[data-testid="editor-page"]'), { what: "the editor" });
      assert.equal((await app.topics()).length, 0, `${id} opens no map`);
      await app.keys([KEY.Control, "s"]);
      await waitToast("nodeData is undefined", `the refused save of ${id}`);
      await app.screenshot(`damaged-save-${id}`);
      // The next map opens in the same page, with its topics, and asks nothing.
      await recordToasts();
      await app.go(`/edit?id=${GOOD_ID}`);
      await app.waitFor(async () => (await app.topics()).length === 3, { what: `the good map after ${id}`, timeoutMs: 15000 });
      assert.ok(await noQuestion(), "no question about changes a damaged map never had");
      assert.deepEqual((await app.topics()).sort(), ["Fuel dock", "Harbour plan", "Moorings"]);
      assert.equal(new URLSearchParams(await app.execute(`return location.search;`)).get("id"), GOOD_ID);
      assert.ok(!(await toasts()).some((t) => t.includes("nodeData is undefined")), "the good map's save works");
      // And it saves as it should.
      await app.keys([KEY.Control, "s"]);
      await app.waitFor(() => JSON.parse(readFileSync(path.join(maps(), GOOD_ID), "utf8")).updatedAt > Number(GOOD_ID.slice(0, 13)), { what: "the good map saved" });
    }
    await app.screenshot("damaged-then-good");
    untouched();
  });

  test("with auto-save on, the next map opens too: the damaged one had nothing to write", async () => {
    await app.execute(
      `const s = JSON.parse(localStorage.getItem("user-settings"));
       s.state.autoSaveEnabled = true;
       localStorage.setItem("user-settings", JSON.stringify(s));
       return true;`,
    );
    await reloadPage(app);
    await app.waitForInterface();
    await recordToasts();
    await app.go(`/edit?id=${CUT_ID}`);
    await waitToast("An error occurred", "the error of the cut map");
    await app.keys([KEY.Control, "s"]);
    await waitToast("nodeData is undefined", "the refused save");
    await recordToasts();
    await app.go(`/edit?id=${OTHER_ID}`);
    await app.waitFor(async () => (await app.topics()).length === 2, { what: "the other map", timeoutMs: 15000 });
    assert.deepEqual((await app.topics()).sort(), ["Altos", "Choir"]);
    assert.ok(!(await toasts()).some((t) => t.includes("nodeData is undefined")), "no second save of the damaged map");
    await app.execute(
      `const s = JSON.parse(localStorage.getItem("user-settings"));
       s.state.autoSaveEnabled = false;
       localStorage.setItem("user-settings", JSON.stringify(s));
       return true;`,
    );
    await reloadPage(app);
    await app.waitForInterface();
    untouched();
  });

  test("a pending document whose generation cannot start stays stored, and the map is usable", async () => {
    await app.go("/maps");
    await app.waitFor(() => q('[data-testid="dashboard"]'), { what: "the library" });
    await app.execute(`sessionStorage.setItem("docAiMarkdown:" + arguments[0], "# Field trip\\n\\nBuses at eight.\\n"); return true;`, [PENDING_ID]);
    await recordToasts();
    await app.go(`/edit?id=${PENDING_ID}`);
    await waitToast("Please log in", "the login toast");
    await app.waitFor(async () => (await app.topics()).length === 1 && (await app.topics())[0] !== "Loading...", { what: "a usable map in place of the placeholder", timeoutMs: 15000 });
    assert.deepEqual(await app.topics(), ["New Mind Map"]);
    assert.equal(await app.execute(`return sessionStorage.getItem("docAiMarkdown:" + arguments[0]);`, [PENDING_ID]), "# Field trip\n\nBuses at eight.\n");
    assert.equal(await q(".ai-screen-glow"), false, "no run shown as going on");
    // Editing is on: the root takes a child.
    await app.click("#map .zt-tpc");
    await app.keys(KEY.Tab);
    await app.waitFor(async () => (await app.topics()).length === 2, { what: "a child of the root" });
    await app.keys("Buses", KEY.Enter);
    await app.screenshot("pending-document-not-started");
    // Nothing was saved, and opening the map again tries the generation again.
    assert.ok(!readdirSync(maps()).includes(PENDING_ID));
    await app.go("/maps");
    const question = await app.waitFor(async () => ((await q('[role="alertdialog"]')) ? "asked" : (await q('[data-testid="dashboard"]')) ? "left" : null), { what: "the library or the question" });
    if (question === "asked") await clickText(app, "Discard", '[role="alertdialog"] button');
    await app.waitFor(() => q('[data-testid="dashboard"]'), { what: "the library" });
    await recordToasts();
    await app.go(`/edit?id=${PENDING_ID}`);
    await waitToast("Please log in", "the login toast of the second try");
    assert.equal(await app.execute(`return sessionStorage.getItem("docAiMarkdown:" + arguments[0]) !== null;`, [PENDING_ID]), true);
  });

  async function importFile(name) {
    await app.go("/maps");
    await app.waitFor(() => clickText(app, "Import"), { what: "the library's Import button", timeoutMs: 15000 });
    await app.waitFor(() => q('[data-testid="import-dialog"] input[type=file]'), { what: "the import dialog" });
    const input = await app.find("css selector", '[data-testid="import-dialog"] input[type=file]');
    await app.command("POST", `/element/${input}/value`, { text: path.join(files, name) });
    await clickText(app, "Import", '[data-testid="import-dialog"] button');
  }
  const closeImportDialog = async () => {
    await app.execute(`[...document.querySelectorAll('[data-testid="import-dialog"] button')].find((b) => b.textContent.trim() === "Close")?.click(); return true;`);
    await app.waitFor(() => q('[data-testid="import-dialog"]').then((open) => !open), { what: "the import dialog to close" });
  };

  test("a card of a file that is not text goes to the recycle bin and back with its bytes unchanged", async () => {
    const card = `[data-testid="corrupt-map-card"][data-map-id="${RANDOM_ID}"]`;
    await app.go("/maps");
    await app.waitFor(() => q(card), { what: "the damaged card" });
    await cardAction(app, RANDOM_ID, "moveToTrash");
    await app.waitFor(() => q(card).then((shown) => !shown), { what: "the card to leave the library" });
    assert.deepEqual(readFileSync(path.join(profile.appData, "trash", RANDOM_ID)), damaged[RANDOM_ID]);
    assert.ok(!readdirSync(maps()).includes(RANDOM_ID));
    await app.go("/recycle-bin");
    await app.waitFor(() => q(card), { what: "the damaged card in the bin" });
    await app.screenshot("damaged-card-in-bin");
    await cardAction(app, RANDOM_ID, "restore");
    await app.waitFor(() => q(card).then((shown) => !shown), { what: "the card to leave the bin" });
    assert.deepEqual(bytesOf(RANDOM_ID), damaged[RANDOM_ID]);
  });

  for (const [name, reason] of [
    ["deep-content.xmind", "Import failed: Invalid XMind XML format: "],
    ["laughs.xmind", "Import failed: Invalid XMind XML format"],
  ]) {
    test(`importing ${name} is refused with the reader's reason, and nothing is saved`, async () => {
      const before = readdirSync(maps()).sort();
      await recordToasts();
      await importFile(name);
      const shown = await waitToast("Import failed", "the import's failure");
      assert.ok(shown.startsWith(reason) && shown.length > "Import failed: ".length, shown);
      await app.screenshot(`import-refused-${path.basename(name, ".xmind")}`);
      assert.deepEqual(readdirSync(maps()).sort(), before);
      await closeImportDialog();
    });
  }

  test("a document refused for its size says which limit it met", async (t) => {
    let helper;
    try {
      helper = buildXHelper(profile.root, "xdialog.c");
    } catch (error) {
      t.skip(`the dialog helper does not build: ${String(error.stderr ?? error.message).slice(0, 200)}`);
      return;
    }
    await app.go("/maps");
    await app.waitFor(() => q('[data-testid="library-actions"] button[aria-label="AI from Doc"]'), { what: "the AI from Doc button", timeoutMs: 15000 });
    await app.execute(`document.querySelector('[data-testid="library-actions"] button[aria-label="AI from Doc"]').click(); return true;`);
    await app.waitFor(() => q('[data-testid="doc-to-map-dialog"]'), { what: "the dialog" });
    const answered = answerChooser(helper, "open", path.join(files, "huge.docx"));
    await app.execute(`[...document.querySelectorAll('[data-testid="doc-to-map-dialog"] button')].find((b) => b.textContent.includes("Select Document")).click(); return true;`);
    assert.equal(await answered, 0, "the file chooser was answered");
    await app.waitFor(() => app.execute(`return document.querySelector('[data-testid="doc-to-map-dialog"]').textContent.includes("huge.docx");`), { what: "the chosen file" });
    await recordToasts();
    await app.execute(`document.querySelector('[data-testid="doc-generate"]').click(); return true;`);
    const shown = await waitToast("Failed to convert document", "the refusal");
    assert.equal(shown, "Failed to convert document: document too large: one of its parts unpacks to 1792 MB, more than the 64 MB a part may take");
    assert.ok(await q('[data-testid="doc-to-map-dialog"]'), "the dialog stays open");
    await app.screenshot("doc-too-large");
  });
});
