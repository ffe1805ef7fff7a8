// The settings page's two roads through the native file chooser, answered at the keyboard (with
// xdotool, and with tests/e2e/xdialog.c): the data folder changed with "Copy & Switch" (the maps copied, the setting
// written, the old folder left as it was, and the program then saving into the new folder), and a
// font file imported with "Import Font", listed, chosen in the map settings and drawn in the map.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { KEY, buildXHelper, desktopAvailable, hasCommand, pageHelpers, removeProfile, seenEditorIntroductions, startEditorDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";

const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
// A script face, so the screenshots show at a glance that the map is drawn in it.
const fontFixture = "/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const hasXdotool = hasCommand("xdotool", ["version"]);

/** Builds the chooser helper into `root`; answers its path, or throws why it cannot. */
function dialogHelper(root) {
  return buildXHelper(root, "xdialog.c");
}

/**
 * Picks `folder` in the native folder chooser titled `title`, at the keyboard: the chooser opens on
 * the recent files, where a typed folder cannot be chosen, so Alt+Home goes to the home folder first;
 * then the location field (Ctrl+L) takes the whole path and Return chooses it.
 */
async function pickFolder(title, folder) {
  const win = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", title], { timeout: 15000 }).toString().trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", win]);
  await sleep(700);
  execFileSync("xdotool", ["key", "alt+Home"]);
  await sleep(500);
  execFileSync("xdotool", ["key", "ctrl+l"]);
  await sleep(300);
  execFileSync("xdotool", ["type", "--delay", "20", folder]);
  await sleep(500);
  execFileSync("xdotool", ["key", "Return"]);
}

/** Answers the next native file chooser; resolves with the helper's exit code. */
function answerChooser(helper, ...args) {
  return new Promise((resolve) => {
    const child = spawn(helper, args, { stdio: "ignore" });
    child.on("exit", (code) => resolve(code));
  });
}

const mapRecord = (id, topic) =>
  JSON.stringify({ id, content: { nodeData: { id: "root", topic, children: [] } }, createdAt: 1700000000000, updatedAt: Number(id.split("-")[0]) });

/** The harness's dashboard helpers, and what these roads add to them. */
function ui(app) {
  const page = {
    ...pageHelpers(app),
    /** The driver's click (real pointer events) on the button whose text is `text`. */
    clickButton: async (text) => app.command("POST", `/element/${await app.find("xpath", `//button[normalize-space(.)="${text}"]`)}/click`, {}),
    clickOption: async (text) => app.command("POST", `/element/${await app.find("xpath", `//*[@role="option"][normalize-space(.)="${text}"]`)}/click`, {}),
    openSettingsAt: async (section) => {
      await page.openSettings();
      await page.waitFor(`#settings-section-${section}`, "the section");
      await page.scrollTo(`#settings-section-${section}`);
      await sleep(300);
    },
  };
  return page;
}

describe("settings through the native file chooser", {
  skip: desktopAvailable() ?? (!hasXdotool ? "no xdotool to answer the folder chooser" : !existsSync(fontFixture) ? `no font file at ${fontFixture}` : false),
}, () => {
  test("Copy & Switch: the picked folder gets the maps, the setting follows, the old folder stays, new saves go there", async () => {
    const profile = tempProfile();
    const mapId = "1700000000000-c0ffee01";
    mkdirSync(path.join(profile.appData, "maps"), { recursive: true });
    writeFileSync(path.join(profile.appData, "maps", mapId), mapRecord(mapId, "Travelling map"));
    const oldText = readFileSync(path.join(profile.appData, "maps", mapId), "utf8");
    // An empty folder the user made for the data, with a space in its name.
    const target = path.join(profile.root, "Documents", "Zentrove Data");
    mkdirSync(target, { recursive: true });
    const helper = dialogHelper(profile.root);
    const app = await startEditorDesktop(profile, { extraEnv: localeEnv });
    try {
      const page = ui(app);
      await seenEditorIntroductions(app);
      await page.openSettingsAt("storage");
      await page.recordToasts();
      assert.equal(await page.text('[data-testid="settings-storage-path"]'), profile.appData);

      // Cancelling the chooser changes nothing.
      let answered = answerChooser(helper, "cancel");
      await page.clickButton("Change Storage Path");
      assert.equal(await answered, 0, "the folder chooser appeared and was cancelled");
      await sleep(500);
      assert.equal(await page.has('[data-testid="migrate-data-dialog"]'), false);

      await page.clickButton("Change Storage Path");
      await pickFolder("Select Storage Folder", target);
      await page.waitFor('[data-testid="migrate-data-dialog"]', "the copy question");
      assert.ok((await page.text('[data-testid="migrate-data-dialog"]')).includes(target));
      // The question comes in with the frame's short fade and zoom.
      assert.deepEqual(
        await app.execute(`const s = getComputedStyle(document.querySelector('[data-testid="migrate-data-dialog"]')); return [s.animationName, s.animationDuration];`),
        ["zt-dialog-in", "0.2s"],
      );
      await app.screenshot("settings-migrate-dialog");

      await app.execute(`window.__zt_before_switch = true; return true;`);
      await page.clickButton("Copy & Switch");
      // The page reloads on the new folder.
      await app.waitFor(() => app.execute(`return !window.__zt_before_switch;`).catch(() => false), { what: "the reload", timeoutMs: 20000 });
      await app.waitForChannel();
      assert.equal(JSON.parse(readFileSync(path.join(profile.appData, "storage-config.json"), "utf8")).path, target);
      assert.equal(readFileSync(path.join(target, "maps", mapId), "utf8"), oldText);
      for (const folder of ["maps", "trash", "images"]) assert.ok(existsSync(path.join(target, folder)), folder);
      assert.equal(readFileSync(path.join(profile.appData, "maps", mapId), "utf8"), oldText, "the old folder is left as it was");

      await page.openSettingsAt("storage");
      await app.waitFor(async () => (await page.text('[data-testid="settings-storage-path"]')) === target, { what: "the page on the new folder" });
      await app.screenshot("settings-storage-switched");

      // The library reads the new folder, and a save lands there, not in the old one.
      await app.go("/maps");
      await app.waitFor(() => app.execute(`return document.body.innerText.includes("Travelling map");`), { what: "the map in the library" });
      await app.go(`/edit?id=${mapId}`);
      await app.waitFor(async () => (await app.topics()).length === 1, { what: "the map in the editor" });
      await app.click("#map .zt-tpc");
      await app.keys(KEY.Tab);
      await sleep(200);
      await app.keys("Unpacked", KEY.Enter);
      await sleep(200);
      await app.keys([KEY.Control, "s"]);
      const saved = () => {
        try {
          return JSON.parse(readFileSync(path.join(target, "maps", mapId), "utf8")).content.nodeData.children?.[0]?.topic === "Unpacked";
        } catch {
          return false;
        }
      };
      await app.waitFor(saved, { what: "the save in the new folder" });
      assert.equal(readFileSync(path.join(profile.appData, "maps", mapId), "utf8"), oldText);
      await app.screenshot("settings-storage-saved-map");
    } finally {
      await app.close();
      await waitUntilEnded(profile);
      await removeProfile(profile);
    }
  });

  test("Import Font: the picked file is listed, offered in the map settings and draws the map", async () => {
    const profile = tempProfile();
    const mapId = "1700000000000-f0e1d2c3";
    mkdirSync(path.join(profile.appData, "maps"), { recursive: true });
    writeFileSync(path.join(profile.appData, "maps", mapId), mapRecord(mapId, "Handwritten plans"));
    const incoming = path.join(profile.root, "Downloads");
    mkdirSync(incoming, { recursive: true });
    const fontPath = path.join(incoming, "Z003-MediumItalic.otf");
    copyFileSync(fontFixture, fontPath);
    const helper = dialogHelper(profile.root);
    const app = await startEditorDesktop(profile, { extraEnv: localeEnv });
    try {
      const page = ui(app);
      await seenEditorIntroductions(app);
      await page.openSettingsAt("fonts");
      await page.recordToasts();
      await page.waitFor('[data-testid="no-custom-fonts"]', "the empty custom list");

      const answered = answerChooser(helper, "open", fontPath);
      await page.clickButton("Import Font");
      assert.equal(await answered, 0, "the file chooser appeared and was answered");
      const toast = await page.waitToast("Font imported successfully: ");
      const label = toast.replace("Font imported successfully: ", "");
      assert.match(label, /Z003/);
      await app.waitFor(async () => (await page.text('[data-testid="custom-fonts"]'))?.includes(label), { what: "the listed font" });
      assert.equal(await page.text('[data-testid="custom-font-count"]'), "1");
      assert.deepEqual(readdirSync(path.join(profile.appData, "fonts")), ["Z003-MediumItalic.otf"]);
      assert.deepEqual(readFileSync(path.join(profile.appData, "fonts", "Z003-MediumItalic.otf")), readFileSync(fontFixture));
      await sleep(300);
      await app.screenshot("settings-font-imported");

      // Chosen in the map settings of a map, it draws the topics and is kept in the file.
      await app.go(`/edit?id=${mapId}`);
      await app.waitFor(async () => (await app.topics()).length === 1, { what: "the map in the editor" });
      await page.waitFor('[data-testid="map-font"]', "the map settings");
      await app.click('[data-testid="map-font"]');
      await page.waitFor('[role="option"]', "the font list");
      const offered = () => app.execute(`return [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent.trim());`);
      await app.waitFor(async () => (await offered()).includes(label), { what: "the imported font offered" }).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await offered())}`);
      });
      await page.clickOption(label);
      const family = await app.waitFor(
        () =>
          app.execute(`const face = [...document.fonts].find((f) => /Z003/.test(f.family) && f.status === "loaded");
            if (!face) return null;
            const name = face.family.replace(/["']/g, "");
            const tpc = document.querySelector("#map .zt-tpc");
            return tpc && getComputedStyle(tpc).fontFamily.includes(name) ? name : null;`),
        { what: "the map drawn in the imported font", timeoutMs: 15000 },
      );
      assert.ok(family);
      await app.waitFor(async () => (await page.text('[data-testid="map-font"]'))?.includes(label), { what: "the chosen font shown" });
      await sleep(300);
      await app.screenshot("map-in-imported-font");
      await app.keys([KEY.Control, "s"]);
      await app.waitFor(() => JSON.parse(readFileSync(path.join(profile.appData, "maps", mapId), "utf8")).content.meta?.fontFamily === "custom:Z003-MediumItalic.otf", {
        what: "the font in the map file",
      });
    } finally {
      await app.close();
      await waitUntilEnded(profile);
      await removeProfile(profile);
    }
  });
});
