// The built interface in Chromium on the in-page fake core: it starts, lays out the data folder,
// and follows the language from the system locale, the settings page and a reload.

import { test } from "node:test";
import assert from "node:assert/strict";
import { builtInterfacePerFile, openFakeCorePage } from "../builtInterface.mjs";

const APPDATA = "/home/tester/.local/share/com.halvern.zentrove";

const ui = builtInterfacePerFile();

// A returning user: the first launch's onboarding would cover the pages these tests read.
const openPage = (fake, storage = {}) => openFakeCorePage(ui.browser, fake, { hasSeenOnboarding: "true", ...storage });

test("starts, lays out the data folder and follows the language", async () => {
  const { page, errors } = await openPage({ locale: "de-DE" });
  await page.goto(`${ui.base}/`);
  await page.getByRole("link", { name: "Bibliothek" }).waitFor();
  assert.equal(new URL(page.url()).pathname, "/maps");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
  assert.equal(await page.evaluate(() => document.documentElement.className), "dark");

  const folders = await page.evaluate((root) => {
    const fs = window.__zentroveFakeShell.fs;
    return ["", "/maps", "/trash", "/images"].map((d) => fs.exists(root + d));
  }, APPDATA);
  assert.deepEqual(folders, [true, true, true, true]);

  // The start went on to the library as a history entry of its own: Back leads to the start, which
  // goes on to the library again (not back to the blank page before it).
  await page.goBack();
  await page.waitForURL((url) => url.pathname === "/maps");
  await page.getByRole("link", { name: "Bibliothek" }).waitFor();

  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("user-settings")));
  assert.equal(stored.version, 0);
  assert.equal(stored.state.language, "de");

  await page.getByRole("link", { name: "Einstellungen" }).click();
  await page.getByLabel("Sprache auswählen").selectOption("ja");
  await page.getByRole("link", { name: "ライブラリ" }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), "ja");

  // A restart under the same German locale keeps the chosen language.
  await page.reload();
  await page.getByRole("link", { name: "ライブラリ" }).waitFor();
  assert.equal(new URL(page.url()).pathname, "/settings");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the page shell fills the window and the style sheet follows the theme", async () => {
  const english = JSON.stringify({ state: { language: "en" }, version: 0 });
  const { page } = await openPage({}, { "user-settings": english, "zentrove-ui-theme": "dark" });
  await page.setViewportSize({ width: 1024, height: 768 });
  await page.goto(`${ui.base}/settings`);
  await page.getByRole("link", { name: "Settings" }).waitFor();
  const look = () =>
    page.evaluate(() => {
      const css = (el) => getComputedStyle(el);
      return {
        bodyHeight: document.body.getBoundingClientRect().height,
        scrolls: document.documentElement.scrollHeight > window.innerHeight,
        rootDirection: css(document.getElementById("zentrove-app")).flexDirection,
        background: css(document.body).backgroundColor,
        htmlSelect: css(document.documentElement).userSelect,
      };
    });
  const dark = await look();
  assert.deepEqual(dark, { bodyHeight: 768, scrolls: false, rootDirection: "column", background: "rgb(9, 9, 11)", htmlSelect: "none" });
  await page.close();

  const light = await openPage({}, { "user-settings": english, "zentrove-ui-theme": "light" });
  await light.page.goto(`${ui.base}/settings`);
  await light.page.getByRole("link", { name: "Settings" }).waitFor();
  assert.equal(await light.page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(255, 255, 255)");
  assert.equal(await light.page.evaluate(() => document.documentElement.className), "light");
  await light.page.close();
});

test("uses the configured data folder and shows what fails at start", async () => {
  const { page } = await openPage({ storagePath: "  /srv/zentrove-data ", files: { "/srv/readme.txt": "x" } });
  await page.goto(`${ui.base}/edit?id=1700000000000-abcdef01`);
  await page.getByTestId("editor-page").waitFor();
  const exists = await page.evaluate(() => window.__zentroveFakeShell.fs.exists("/srv/zentrove-data/maps"));
  assert.equal(exists, true);
  await page.close();

  const broken = await openPage({ storagePath: "/missing/parent/data" });
  await broken.page.goto(`${ui.base}/`);
  const alert = broken.page.getByRole("alert");
  await alert.waitFor();
  assert.match(await alert.textContent(), /could not start.*No such file or directory/s);
  await broken.page.close();
});

test("a development page opened in a plain browser runs on the in-page fake core", async () => {
  const page = await ui.browser.newPage();
  await page.addInitScript(() => localStorage.setItem("hasSeenOnboarding", "true"));
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${ui.base}/`);
  await page.getByRole("link", { name: "Library" }).waitFor();
  assert.equal(await page.evaluate(() => typeof window.__zentroveFakeShell?.fs?.exists), "function");
  assert.deepEqual(errors, []);
  await page.close();
});
