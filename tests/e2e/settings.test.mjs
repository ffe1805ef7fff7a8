// The settings page in the real program: theme and language apply at once; the core refuses bad
// data folders and changes nothing, while a copy and the reload put the page on the new folder; S3 against the
// verifying stand-in tests the connection, synchronises under the progress toast, keeps the secret
// in the Secret Service only, and at the next start brings in a second device's map.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { desktopAvailable, pageHelpers, reloadPage, removeProfile, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";
import { startS3Front } from "../standins/s3/start.mjs";

const skip = desktopAvailable() ?? false;
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };

const mapFile = (id, topic) =>
  JSON.stringify({ id, content: { nodeData: { id: "root", topic, children: [] } }, createdAt: 1700000000000, updatedAt: Number(id.split("-")[0]) });

function seedMap(folder, id, topic) {
  mkdirSync(path.join(folder, "maps"), { recursive: true });
  writeFileSync(path.join(folder, "maps", id), mapFile(id, topic));
}

describe("settings page in the real window", { skip }, () => {
  test("theme and language apply at once; bad folders change nothing; a copied folder is used after the reload", async () => {
    const profile = tempProfile();
    const mapId = "1700000000000-abcdef01";
    seedMap(profile.appData, mapId, "Moved along");
    const target = path.join(profile.root, "Moved Data");
    let app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.waitForChannel();
      const page = pageHelpers(app);
      await page.openSettings();
      await page.recordToasts();
      assert.equal(await page.text('[data-testid="settings-storage-path"]'), profile.appData);
      await app.screenshot("settings-page");

      await page.click('[data-testid="settings-theme-light"]');
      assert.equal(await app.execute(`return document.documentElement.className;`), "light");
      await app.screenshot("settings-light");
      await page.click('[data-testid="settings-theme-dark"]');
      assert.equal(await app.execute(`return document.documentElement.className;`), "dark");

      await page.select("#settings-language", "de");
      await app.waitFor(async () => (await page.text("h2")) === "Einstellungen", { what: "the German page" });
      assert.equal(await page.text("#settings-section-storage h3"), "Datenspeicher");
      await app.screenshot("settings-german");
      await page.select("#settings-language", "en");
      await app.waitFor(async () => (await page.text("h2")) === "Settings", { what: "the English page" });

      // The page's own channel makes the calls that follow a pick (the chooser itself is driven in
      // settings_choosers.test.mjs): the core's refusals change nothing, and a copy followed by the
      // reload puts the page on the new folder.
      for (const [bad, message] of [
        ["relative/folder", "Storage path must be an absolute path"],
        [path.join(profile.appData, "inner"), "Cannot set the storage path inside the current data folder"],
        [path.dirname(profile.appData), "Cannot set the storage path to a parent of the current data folder"],
      ]) {
        assert.deepEqual(await app.invoke("set_storage_path", { path: bad, migrate: true }), { error: message });
      }
      assert.equal(existsSync(path.join(profile.appData, "storage-config.json")), false);
      assert.deepEqual(await app.invoke("set_storage_path", { path: target, migrate: true }), { ok: null });
      await reloadPage(app);
      await page.openSettings();
      await app.waitFor(async () => (await page.text('[data-testid="settings-storage-path"]')) === target, { what: "the page on the new folder", timeoutMs: 20000 });
      assert.equal(readFileSync(path.join(target, "maps", mapId), "utf8"), mapFile(mapId, "Moved along"));
      assert.equal(existsSync(path.join(profile.appData, "maps", mapId)), true, "the old folder is left as it was");
      for (const folder of ["maps", "trash", "images"]) assert.equal(existsSync(path.join(target, folder)), true);
      await app.screenshot("settings-after-switch");
    } finally {
      await app.close();
      await waitUntilEnded(profile);
    }
    // The next start keeps the new folder.
    app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.waitForChannel();
      const page = pageHelpers(app);
      await page.openSettings();
      await app.waitFor(async () => (await page.text('[data-testid="settings-storage-path"]')) === target, { what: "the kept folder" });
    } finally {
      await app.close();
      await waitUntilEnded(profile);
      await removeProfile(profile);
    }
  });

  test("S3: test, sync with progress, the secret in the Secret Service only, and auto-sync at the next start", async (t) => {
    const ACCESS = "AKIDSETTINGSE2E01";
    const SECRET = "settings/e2e+secret";
    const BUCKET = "zt-settings";
    const front = await startS3Front({ bucket: BUCKET, access: ACCESS, secret: SECRET });
    // Stopped however the test ends: a stand-in left running keeps the test process alive.
    t.after(front.stop);
    const { port, store } = front;
    const env = { ...process.env };
    for (const k of Object.keys(env)) if (/^AWS_|proxy$/i.test(k)) delete env[k];
    const aws = (args) =>
      spawnSync("aws", ["--endpoint-url", `http://127.0.0.1:${port}`, ...args], {
        encoding: "utf8",
        env: { ...env, AWS_ACCESS_KEY_ID: ACCESS, AWS_SECRET_ACCESS_KEY: SECRET, AWS_DEFAULT_REGION: "us-east-1", AWS_CONFIG_FILE: "/dev/null", AWS_SHARED_CREDENTIALS_FILE: "/dev/null", AWS_EC2_METADATA_DISABLED: "true", AWS_PAGER: "" },
      });

    const profile = tempProfile();
    const mine = "1700000000000-abcdef02";
    const theirs = "1700000005000-abcdef03";
    seedMap(profile.appData, mine, "Made here");
    let app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.waitForChannel();
      const page = pageHelpers(app);
      await page.openSettings();
      await page.recordToasts();
      await page.enterS3({ endpoint: `http://127.0.0.1:${port}`, accessKey: ACCESS, secretKey: "a wrong secret", bucket: BUCKET });

      await page.click("Test Connection");
      // The toast explains; the S3 client's dump is folded under a toggle and written to the log.
      const refused = await page.waitToast("Authentication failed");
      assert.doesNotMatch(refused, /Debug info|ServiceError|<Error>/);
      const folded = await app.execute(`
        const toast = document.querySelector("[data-sonner-toast].toast-s3-connection");
        const toggle = [...toast.querySelectorAll("button")].find((b) => b.textContent === "Debug info");
        const height = toast.getBoundingClientRect().height;
        const before = !!toast.querySelector("pre");
        // The pointer over the toast holds it on screen, as a user reading it would.
        toast.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
        toggle.click();
        return { height, before };`);
      assert.equal(folded.before, false);
      const opened = await app.waitFor(
        () => app.execute(`const pre = document.querySelector("[data-sonner-toast].toast-s3-connection pre");
          if (!pre) return null;
          const box = pre.closest("[data-sonner-toast]").getBoundingClientRect();
          const own = pre.getBoundingClientRect();
          const inside = own.top >= box.top && own.bottom <= box.bottom && box.bottom <= innerHeight;
          return inside && { text: pre.textContent, height: own.height, inside };`),
        { what: "the opened debug dump inside its toast (the toast grows to hold it)" },
      );
      assert.match(opened.text, /SignatureDoesNotMatch/);
      // No taller than the toast was, and inside the toast, which grew to hold it.
      assert.ok(opened.height <= folded.height + 0.5, JSON.stringify({ opened, folded }));
      assert.equal(opened.inside, true);
      await app.screenshot("settings-s3-connection-details");
      assert.match(readFileSync(profile.logFile, "utf8"), /Connection failed: .*SignatureDoesNotMatch/);
      await page.fill("#settings-s3SecretKey", SECRET);
      await page.click("Test Connection");
      await page.waitToast("Connection successful. Found 0 object(s).");
      await app.screenshot("settings-s3-form");

      await page.click("Sync Now");
      await page.waitToast("Sync completed");
      const seen = await page.toasts();
      assert.ok(seen.includes("Syncing...") || seen.includes("Scanning local files"), JSON.stringify(seen));
      assert.ok(seen.includes(`(1/1) Uploading ${mine}`), JSON.stringify(seen));
      const listing = aws(["s3", "ls", `s3://${BUCKET}/maps/`]);
      assert.equal(listing.status, 0, listing.stderr);
      assert.match(listing.stdout, new RegExp(mine));

      // The secret is in the Secret Service and in no web storage.
      assert.deepEqual(await app.invoke("get_secret", { key: "s3SecretKey" }), { ok: SECRET });
      assert.equal(await page.webStorageHas(SECRET), false);

      await page.click("#settings-s3-auto-sync");
      await app.waitFor(() => app.execute(`return JSON.parse(localStorage.getItem("user-settings")).state.s3AutoSync === true;`), { what: "the stored switch" });
    } finally {
      await app.close();
      await waitUntilEnded(profile);
    }

    // A second device puts its map into the bucket; the next start brings it in by itself.
    const other = path.join(store, "theirs.json");
    writeFileSync(other, mapFile(theirs, "From the other device"));
    const put = aws(["s3", "cp", other, `s3://${BUCKET}/maps/${theirs}`]);
    assert.equal(put.status, 0, put.stderr);
    app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.waitForChannel();
      await app.waitFor(() => existsSync(path.join(profile.appData, "maps", theirs)), { what: "the other device's map", timeoutMs: 30000 });
      assert.equal(JSON.parse(readFileSync(path.join(profile.appData, "maps", theirs), "utf8")).content.nodeData.topic, "From the other device");
      await app.waitFor(() => {
        try {
          return JSON.parse(readFileSync(path.join(profile.appData, ".map-updated-at.json"), "utf8"))[theirs] === 1700000005000;
        } catch {
          return false;
        }
      }, { what: "the index entry of the arrived map" });
    } finally {
      await app.close();
      await waitUntilEnded(profile);
      await removeProfile(profile);
    }
  });
});
