// Exports in the real window, through the Export menu and the native save dialog (answered at the
// keyboard by tests/e2e/xdialog.c): while a PNG of a 2,000-topic map is made, the menu opened
// again offers no second export and no second dialog follows; a cancelled dialog takes the export's
// toast away; the save dialog suggests the map's name as a name a file can hold ("Plan 1/2" as
// "Plan 1-2.json") and the file is written under it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { KEY, buildXHelper, clickMenuEntry, closeDialogs, desktopAvailable, openExportSubmenu, pressAt, startExportDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const BIG_ID = "1765800000000-e2eb16e0";
const PLAN_ID = "1765800000000-e2e9a1a0";
const FORMATS = ["JSON", "PNG", "JPEG", "WEBP", "Markdown", "PDF"];

/** A map of 2,000 topics: 40 main topics of 49 children each, and the root. */
function bigMap() {
  const children = [];
  for (let m = 0; m < 40; m++) {
    const kids = [];
    for (let k = 0; k < 49; k++) kids.push({ id: `b${m}-${k}`, topic: `Step ${m}.${k}` });
    children.push({ id: `b${m}`, topic: `Branch ${m}`, children: kids });
  }
  return { nodeData: { id: "b-root", topic: "Big plan", children }, arrows: [], summaries: [] };
}

const planMap = {
  nodeData: { id: "p-root", topic: "Plan 1/2", children: [{ id: "p-a", topic: "First half" }, { id: "p-b", topic: "Second half" }] },
  arrows: [],
  summaries: [],
};

const reason = desktopAvailable();

describe("exports in the real window", { skip: reason ?? false }, () => {
  let profile, app, helper, outDir;

  before(async () => {
    profile = tempProfile();
    helper = buildXHelper(profile.root, "xdialog.c");
    outDir = path.join(profile.root, "exports");
    mkdirSync(outDir, { recursive: true });
    writeMapFile(profile, BIG_ID, bigMap());
    writeMapFile(profile, PLAN_ID, planMap);
    app = await startExportDesktop(profile);
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });

  /** Opens the app menu and its Export submenu; answers each entry's name, whether it is disabled and whether it spins. */
  async function openExportMenu() {
    await openExportSubmenu(app, "PDF");
    return app.execute(`return [...document.querySelectorAll("[role=menuitem]")]
      .filter((b) => arguments[0].includes(b.textContent.trim()))
      .map((b) => ({ name: b.textContent.trim(), disabled: b.getAttribute("aria-disabled") === "true" || b.hasAttribute("data-disabled"), spins: !!b.querySelector(".animate-spin") }));`, [FORMATS]);
  }
  const closeMenus = async () => {
    await app.keys(KEY.Escape);
    await app.keys(KEY.Escape);
    await app.waitFor(() => app.execute(`return !document.querySelector("[role=menu]");`), { what: "the menus closed" });
  };
  /** Runs the dialog helper (`mode` and its argument); resolves with its exit code (4: no dialog came). */
  const dialog = (args, waitMs) =>
    new Promise((resolve) => {
      const env = waitMs ? { ...process.env, XDIALOG_WAIT_MS: String(waitMs) } : process.env;
      spawn(helper, args, { stdio: "ignore", env }).on("exit", resolve);
    });
  const exportingToasts = async () => (await app.toastTexts()).filter((text) => text.startsWith("Exporting"));

  async function openMap(id, root) {
    await app.go(`/edit?id=${id}`);
    await app.waitFor(async () => (await app.topics()).includes(root), { what: `the map ${root}`, timeoutMs: 30000 });
    await closeDialogs(app);
  }

  test("while a PNG of a 2,000-topic map is made, the menu opened again offers no second export", async () => {
    await openMap(BIG_ID, "Big plan");
    assert.equal(await app.execute(`return document.querySelectorAll("#map .zt-tpc").length;`), 2001);
    const before = await openExportMenu();
    assert.deepEqual(before.map((e) => [e.name, e.disabled]), FORMATS.map((f) => [f, false]));
    await clickMenuEntry(app, "PNG");
    await app.waitFor(async () => (await exportingToasts()).length > 0, { what: "the export's toast" });

    // The menu is made anew: it still knows an export runs.
    const during = await openExportMenu();
    await app.screenshot("export-menu-while-exporting");
    assert.deepEqual(
      during.map((e) => [e.name, e.disabled, e.spins]),
      FORMATS.map((f) => [f, true, f === "PNG"]),
    );
    // A press on the disabled entry starts nothing (the driver's own click refuses a disabled entry).
    const json = await app.execute(`const b = [...document.querySelectorAll("[role=menuitem]")].find((e) => e.textContent.trim() === "JSON").getBoundingClientRect();
      return { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) };`);
    await pressAt(app, json.x, json.y);
    await closeMenus();

    const png = path.join(outDir, "big.png");
    assert.equal(await dialog(["save", png]), 0, "the PNG's save dialog came and was answered");
    await app.waitFor(() => existsSync(png) && statSync(png).size > 0, { what: "big.png on disk", timeoutMs: 60000 });
    await app.waitForToast("Exported successfully", { timeoutMs: 30000 });
    assert.deepEqual(await exportingToasts(), []);
    // No second dialog follows the first.
    assert.equal(await dialog(["cancel"], 3000), 4, "a second save dialog came");
    assert.deepEqual(readdirSync(outDir), ["big.png"]);
    const after = await openExportMenu();
    assert.deepEqual(after.map((e) => [e.name, e.disabled]), FORMATS.map((f) => [f, false]));
    await closeMenus();
  });

  test("a cancelled save dialog ends the export: its toast goes and the entries come back", async () => {
    await openMap(PLAN_ID, "Plan 1/2");
    await openExportMenu();
    const cancelled = dialog(["cancel"]);
    await clickMenuEntry(app, "JSON");
    assert.equal(await cancelled, 0, "the save dialog came and was cancelled");
    await app.waitFor(async () => (await exportingToasts()).length === 0, { what: "the export's toast gone" });
    const entries = await openExportMenu();
    assert.deepEqual(entries.map((e) => [e.name, e.disabled]), FORMATS.map((f) => [f, false]));
    await closeMenus();
    assert.equal((await app.toastTexts()).some((text) => text.includes("Exported successfully")), false);
  });

  test("the save dialog suggests the map's name as a name a file can hold, and the file is written under it", async () => {
    await openMap(PLAN_ID, "Plan 1/2");
    const into = path.join(outDir, "plan");
    mkdirSync(into, { recursive: true });
    await openExportMenu();
    const answered = dialog(["into", into]);
    await clickMenuEntry(app, "JSON");
    assert.equal(await answered, 0, "the save dialog came and was answered");
    await app.waitForToast("Exported successfully", { timeoutMs: 30000 });
    await app.screenshot("export-suggested-name");
    assert.deepEqual(readdirSync(into), ["Plan 1-2.json"]);
    const written = JSON.parse(readFileSync(path.join(into, "Plan 1-2.json"), "utf8"));
    assert.equal(written.nodeData.topic, "Plan 1/2");
  });
});
