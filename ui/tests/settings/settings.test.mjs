// The settings page in Chromium on the in-page fake core: the navigation follows the scroll and
// holds a jump, the theme and language apply at once, and the S3 form runs its test and a
// synchronisation under one progress toast.

import { test } from "node:test";
import assert from "node:assert/strict";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { builtInterfacePerFile, openFakeCorePage } from "../builtInterface.mjs";

const english = JSON.stringify({ state: { language: "en" }, version: 0 });

const ui = builtInterfacePerFile();

async function openSettings({ width = 1280, height = 800, storage = {} } = {}) {
  // A returning user: the first launch's onboarding would cover the page.
  const { page, errors } = await openFakeCorePage(ui.browser, {}, { "user-settings": english, hasSeenOnboarding: "true", ...storage }, { clear: true });
  await page.setViewportSize({ width, height });
  await page.goto(`${ui.base}/settings`);
  await page.getByTestId("settings-page").waitFor();
  return { page, errors };
}

const active = (page) => page.evaluate(() => document.querySelector('[data-testid="settings-page"] nav [aria-current="true"]')?.dataset.section ?? null);
const content = (page) => page.getByTestId("settings-content");

/** Scrolls the content so that a section's top edge sits `offset` px below the window's top. */
async function scrollSectionTo(page, id, offset) {
  await page.evaluate(
    ([id, offset]) => {
      const viewport = document.querySelector('[data-testid="settings-content"]');
      const top = document.getElementById(`settings-section-${id}`).getBoundingClientRect().top;
      viewport.scrollTop += top - offset;
      viewport.dispatchEvent(new Event("scroll"));
    },
    [id, offset],
  );
}

const waitActive = async (page, id) => {
  for (let i = 0; i < 100 && (await active(page)) !== id; i++) await page.waitForTimeout(20);
  assert.equal(await active(page), id);
};

test("the navigation follows the scroll, holds a jump until the content is touched, and hides below 1024 px", async () => {
  const { page, errors } = await openSettings();
  const nav = page.locator('[data-testid="settings-page"] nav button');
  assert.equal(await nav.count(), 11);
  assert.deepEqual(await nav.allTextContents(), [
    "Account", "Appearance", "Language", "Font Management", "Auto Save", "Export Settings", "AI Settings", "S3 Sync", "Data Storage", "Proxy", "About",
  ]);
  assert.equal(await active(page), "account");
  assert.equal(await page.locator("h2").first().textContent(), "Settings");
  assert.equal(await page.locator("section h3").count(), 11);

  await scrollSectionTo(page, "export", 96);
  await waitActive(page, "export");
  await scrollSectionTo(page, "export", 97);
  await waitActive(page, "autoSave");
  await content(page).evaluate((el) => {
    el.scrollTop = el.scrollHeight;
    el.dispatchEvent(new Event("scroll"));
  });
  await waitActive(page, "about");

  // A jump to a section that cannot reach the top holds it through the glide and later scrolling.
  await content(page).evaluate((el) => {
    el.scrollTop = 0;
    el.dispatchEvent(new Event("scroll"));
  });
  await waitActive(page, "account");
  await nav.filter({ hasText: "Proxy" }).click();
  await page.waitForTimeout(900);
  assert.equal(await active(page), "proxy");
  const atEnd = await content(page).evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 2);
  assert.equal(atEnd, true, "the page is too short to bring Proxy to the top");
  await content(page).evaluate((el) => el.dispatchEvent(new Event("scroll")));
  assert.equal(await active(page), "proxy");
  // The first touch of the content lets the next scroll event follow again.
  await content(page).hover();
  await page.mouse.wheel(0, 40);
  await page.waitForTimeout(100);
  // At the end the wheel scrolls nothing; the next scroll event, whatever moves it, follows again.
  await content(page).evaluate((el) => el.dispatchEvent(new Event("scroll")));
  await waitActive(page, "about");

  await page.setViewportSize({ width: 1000, height: 800 });
  assert.equal(await page.locator('[data-testid="settings-page"] nav').isVisible(), false);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the theme and the language apply at once and are stored", async () => {
  const { page, errors } = await openSettings({ storage: { "zentrove-ui-theme": "dark" } });
  assert.equal(await page.evaluate(() => document.documentElement.className), "dark");
  await page.getByTestId("settings-theme-light").click();
  assert.equal(await page.evaluate(() => document.documentElement.className), "light");
  assert.equal(await page.evaluate(() => localStorage.getItem("zentrove-ui-theme")), "light");
  assert.equal(await page.getByTestId("settings-theme-light").getAttribute("data-state"), "on");

  await page.getByLabel("Select Language").selectOption("de");
  await page.locator("h2", { hasText: "Einstellungen" }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
  assert.equal(await page.locator('[data-testid="settings-page"] nav button').first().textContent(), "Konto");
  assert.equal(await page.locator("#settings-section-account h3").textContent(), "Konto");
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("user-settings"))).state.language, "de");

  // The switches and the proxy field write their settings as they change.
  await page.getByLabel("Automatisches Speichern aktivieren").click();
  await page.locator("#settings-proxy-enabled").click();
  await page.locator("#settings-proxy-url").fill(" http://127.0.0.1:3128");
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("user-settings"))).state;
  assert.deepEqual([stored.autoSaveEnabled, stored.proxyEnabled, stored.proxy], [true, true, " http://127.0.0.1:3128"]);
  assert.deepEqual(errors, []);
  await page.close();
});

/** Switches S3 on and fills its form with `secret` as the secret key. */
async function fillS3Form(page, secret) {
  await page.locator("#settings-s3-enabled").click();
  await page.getByText("Configuration Details").click();
  await page.getByLabel("S3 Endpoint").fill("http://127.0.0.1:4569");
  await page.getByLabel("Access Key ID").fill("AKID");
  await page.getByLabel("Secret Access Key").fill(secret);
  await page.getByLabel("Bucket Name").fill("maps");
}

test("toasts follow the interface's theme, also when the system's differs", async () => {
  const { page, errors } = await openSettings({ storage: { "zentrove-ui-theme": "dark" } });
  await page.emulateMedia({ colorScheme: "light" });
  await page.evaluate(() => window.__zentroveFakeShell.register("s3_test_connection", () => "Connection successful. Found 2 object(s)."));
  await fillS3Form(page, "right");
  /** The toaster's theme and the toast's background, as the sum of its red, green and blue. */
  const toastLook = async (text) => {
    await page.getByRole("button", { name: "Test Connection" }).click();
    const toast = page.locator("[data-sonner-toast]", { hasText: text });
    await toast.waitFor();
    return toast.evaluate((el) => ({
      theme: el.closest("[data-sonner-toaster]").dataset.sonnerTheme,
      brightness: getComputedStyle(el).backgroundColor.match(/\d+(\.\d+)?/g).slice(0, 3).reduce((a, v) => a + Number(v), 0),
    }));
  };
  const dark = await toastLook("Connection successful");
  await page.screenshot({ path: join(tmpdir(), "zt-settings-toast-dark.png") });
  assert.equal(dark.theme, "dark");
  assert.ok(dark.brightness < 3 * 100, `a dark toast, not ${dark.brightness}`);

  await page.evaluate(() => window.__zentroveFakeShell.register("s3_test_connection", () => "Connection successful. Found 3 object(s)."));
  await page.getByTestId("settings-theme-light").click();
  const light = await toastLook("Found 3 object(s)");
  assert.equal(light.theme, "light");
  assert.ok(light.brightness > 3 * 200, `a light toast, not ${light.brightness}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the S3 form tests the connection and follows a synchronisation in one toast", async () => {
  const { page, errors } = await openSettings();
  await page.evaluate(() => {
    const shell = window.__zentroveFakeShell;
    window.__s3calls = [];
    shell.register("s3_test_connection", (a) => {
      window.__s3calls.push(["test", a]);
      if (a.config.secret_key !== "right") throw new Error("Authentication failed. Possible causes:\n1. Access Key or Secret Key is wrong\n\nDebug info:\nSignatureDoesNotMatch");
      return "Connection successful. Found 2 object(s).";
    });
    shell.register("s3_sync", async (a) => {
      window.__s3calls.push(["sync", a]);
      shell.emitToPage("s3-sync-progress", { action: "scanning_remote", file: "", current: 0, total: 0 });
      await new Promise((r) => setTimeout(r, 150));
      shell.emitToPage("s3-sync-progress", { action: "upload", file: "maps/1700000000000-abcdef12", current: 1, total: 2 });
      await new Promise((r) => (window.__finishSync = r));
      return { uploaded: ["maps/1700000000000-abcdef12"], downloaded: [], deleted: [], local_deleted: [], skipped: 0, errors: [] };
    });
  });
  await fillS3Form(page, "wrong");
  await page.getByRole("button", { name: "Test Connection" }).click();
  const refused = page.locator("[data-sonner-toast]", { hasText: "Authentication failed" });
  await refused.waitFor();
  // The core's explanation comes as lines, and is shown as lines: the causes one under another; the
  // debug dump is not in the title but folded under it, and opens no taller than the toast was.
  assert.equal(
    await refused.locator("[data-title]").evaluate((el) => el.innerText),
    "Authentication failed. Possible causes:\n1. Access Key or Secret Key is wrong",
  );
  const toastHeight = await refused.evaluate((el) => el.getBoundingClientRect().height);
  await refused.hover();
  await refused.getByRole("button", { name: "Debug info" }).click();
  const dump = refused.locator("pre", { hasText: "SignatureDoesNotMatch" });
  await dump.waitFor();
  assert.ok((await dump.evaluate((el) => el.getBoundingClientRect().height)) <= toastHeight + 0.5);
  await page.waitForTimeout(450); // the host's height transition
  assert.equal(
    await dump.evaluate((el) => {
      const box = el.closest("[data-sonner-toast]").getBoundingClientRect();
      const own = el.getBoundingClientRect();
      return own.top >= box.top && own.bottom <= box.bottom;
    }),
    true,
  );
  await page.getByLabel("Secret Access Key").fill("right");
  await page.getByRole("button", { name: "Test Connection" }).click();
  await page.locator("[data-sonner-toast]", { hasText: "Connection successful. Found 2 object(s)." }).waitFor();

  const syncNow = page.getByRole("button", { name: "Sync Now" });
  await syncNow.click();
  await page.locator("[data-sonner-toast].toast-s3-sync", { hasText: "(1/2) Uploading 1700000000000-abcdef12" }).waitFor();
  assert.equal(await syncNow.isDisabled(), true);
  await page.screenshot({ path: join(tmpdir(), "zt-settings-s3-progress.png") });
  await page.evaluate(() => window.__finishSync());
  await page.locator("[data-sonner-toast]", { hasText: "Sync completed" }).waitFor();
  assert.equal(await syncNow.isDisabled(), false);

  const calls = await page.evaluate(() => window.__s3calls);
  assert.deepEqual(calls.at(-1), ["sync", { config: { endpoint: "http://127.0.0.1:4569", region: "us-east-1", access_key: "AKID", secret_key: "right", bucket: "maps", prefix: "" } }]);
  // The secret sits in the credential store only.
  assert.equal(await page.evaluate(() => window.__zentroveFakeShell.secrets.get("s3SecretKey")), "right");
  assert.equal(await page.evaluate(() => Object.keys(localStorage).some((k) => localStorage.getItem(k).includes("right"))), false);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the provider list stays inside a short window and scrolls to its last entry there", async () => {
  const { page, errors } = await openSettings({ width: 900, height: 520 });
  await page.locator("#settings-section-ai").scrollIntoViewIfNeeded();
  await page.getByRole("button", { name: "Add Model" }).click();
  await page.getByTestId("provider-picker").click();
  const list = page.locator("[cmdk-list]");
  await list.waitFor();
  const box = async (locator) => locator.evaluate((el) => el.getBoundingClientRect().bottom);
  const height = await page.evaluate(() => innerHeight);
  assert.ok((await box(page.locator("[data-radix-popper-content-wrapper] > *"))) <= height, "the popover ends inside the window");
  await list.evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  const last = page.locator("[cmdk-item]").last();
  assert.ok((await box(last)) <= height, "the last provider can be brought into the window");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the data-folder question breaks its sentence between words, and only the folder's path anywhere", async () => {
  const { page, errors } = await openSettings({ width: 1100, height: 800 });
  const folder = "/home/tester/Documents/ZentroveMapsArchiveWithAVeryLongFolderNameThatCannotFitOnOneLineOfTheDialog/2025";
  await page.evaluate((f) => window.__zentroveFakeShell.scriptDialog("open", f), folder);
  await page.locator("#settings-section-storage").scrollIntoViewIfNeeded();
  await page.getByRole("button", { name: "Change Storage Path" }).click();
  const dialog = page.getByTestId("migrate-data-dialog");
  await dialog.waitFor();
  const layout = await dialog.evaluate((el, folder) => {
    const description = document.getElementById(el.getAttribute("aria-describedby"));
    const lines = (node, start, end) => {
      const range = document.createRange();
      range.setStart(node, start);
      range.setEnd(node, end);
      // One box per line the text lies on.
      return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
    };
    const split = [];
    let pathLines = 0;
    const walker = document.createTreeWalker(description, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (const m of n.data.matchAll(/\S+/g)) {
        const count = lines(n, m.index, m.index + m[0].length);
        if (m[0].includes(folder)) pathLines = count;
        else if (count > 1) split.push(m[0]);
      }
    }
    return { text: description.textContent, pathLines, split, overflows: el.scrollWidth > el.clientWidth };
  }, folder);
  assert.ok(layout.text.includes(folder), layout.text);
  assert.ok(layout.pathLines > 1, `the path did not wrap: ${JSON.stringify(layout)}`);
  assert.deepEqual(layout.split, []);
  assert.equal(layout.overflows, false);
  await page.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(errors, []);
  await page.close();
});
