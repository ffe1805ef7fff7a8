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
