// The top menu's Font submenu in Chromium on the in-page fake core: a map naming a font this
// computer lacks shows it as a disabled, chosen entry, and choosing Default clears it.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, mapFile, node } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-abcdef03";

test("a missing font shows as chosen and Not Installed; Default removes it and marks the map unsaved", async () => {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root"), { meta: { fontFamily: "klee_one" } }) } });
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().currentFont), "klee_one");
  await page.getByRole("menuitem", { name: "Zentrove" }).click();
  await page.getByRole("menuitem", { name: "Font" }).click();
  const missing = page.getByRole("menuitemradio", { name: "klee_one (Not Installed)" });
  await missing.waitFor();
  assert.equal(await missing.getAttribute("aria-checked"), "true");
  assert.equal(await missing.getAttribute("aria-disabled"), "true");
  assert.deepEqual(await page.getByRole("menuitemradio").allTextContents(), ["Default", "klee_one (Not Installed)"]);
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().isUnsaved), false);

  await page.getByRole("menuitemradio", { name: "Default" }).click();
  await page.waitForFunction(() => window.__zentroveEditor.getState().currentFont === "default");
  const s = await page.evaluate(() => {
    const { zti, isUnsaved } = window.__zentroveEditor.getState();
    return { meta: zti.meta, isUnsaved };
  });
  assert.equal(s.meta.fontFamily, undefined);
  assert.equal(s.isUnsaved, true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("fonts put into the fonts folder while the editor is open appear in the Font submenu and in Map settings", async () => {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root")) } });
  // Both lists have been read once by now: the panel when it was made, the submenu below.
  await page.getByTestId("map-font").click();
  assert.deepEqual(await page.getByRole("option").allTextContents(), ["Default"]);
  await page.keyboard.press("Escape");
  const openFontSubmenu = async () => {
    await page.getByRole("menuitem", { name: "Zentrove" }).click();
    await page.getByRole("menuitem", { name: "Font" }).click();
    await page.getByRole("menuitemradio", { name: "Default" }).waitFor();
  };
  await openFontSubmenu();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");

  // A file too short to hold a name table is listed by its file name.
  const addFont = (name) => page.evaluate(([path]) => window.__zentroveFakeShell.writeFile(path, "font"), [`${APPDATA}/fonts/${name}`]);
  await addFont("Handwriting.ttf");
  await openFontSubmenu();
  await page.getByRole("menuitemradio", { name: "Handwriting" }).waitFor({ timeout: 5000 });
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");

  await addFont("Blackletter.otf");
  await page.getByTestId("map-font").click();
  await page.getByRole("option", { name: "Blackletter" }).waitFor({ timeout: 5000 });
  assert.deepEqual(await page.getByRole("option").allTextContents(), ["Default", "Blackletter", "Handwriting"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("Manage fonts in Map settings asks before leaving unsaved changes, a text colour the panel still holds back among them: Cancel stays, OK opens Settings", async () => {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, node("r", "Root"), { meta: { textColor: "#123456" } }) } });
  const manage = `[...document.querySelectorAll("button")].find((b) => b.textContent === "Manage/Download Fonts...").click();`;
  await page.getByTestId("map-settings").waitFor();
  await page.getByTestId("map-font").click();
  await page.getByRole("button", { name: "Manage/Download Fonts..." }).waitFor();
  await page.evaluate(() => window.__zentroveFakeShell.scriptDialog("message", "Cancel", "Ok"));
  // The colour is cleared in the same task as the button is pressed: the panel still holds it back.
  await page.evaluate(`[...document.querySelectorAll('[data-testid="map-settings"] button')].find((b) => b.textContent === "Clear").click();
    ${manage}`);
  await page.waitForFunction(() => window.__zentroveFakeShell.dialogs.length === 1);
  await page.waitForTimeout(200);
  assert.equal(new URL(page.url()).pathname, "/edit");
  assert.equal(await page.evaluate(() => window.__zentroveEditor.getState().isUnsaved), true);

  await page.getByTestId("map-font").click();
  await page.getByRole("button", { name: "Manage/Download Fonts..." }).waitFor();
  await page.evaluate(manage);
  await page.waitForURL((url) => url.pathname === "/settings");
  const asked = await page.evaluate(() => window.__zentroveFakeShell.dialogs.map((d) => [d.args.title, d.args.buttons, d.answer]));
  assert.deepEqual(asked, [
    ["Zentrove App", "OkCancel", "Cancel"],
    ["Zentrove App", "OkCancel", "Ok"],
  ]);
  assert.deepEqual(errors, []);
  await page.close();
});
