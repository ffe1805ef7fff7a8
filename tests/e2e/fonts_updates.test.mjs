// Fonts and updates in the real program. A font file put into the fonts folder is listed when the
// window regains focus and a map that names it is drawn in it; a preset downloads from a loopback
// stand-in with its percentage. The updater finds release 9.9.9 on a stand-in feed signed with the
// tests' key, installs it over (a copy of) the program and starts it; a feed whose signature does
// not hold is refused with the core's message and changes nothing.

import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { describe, test } from "node:test";

import { execFileSync } from "node:child_process";
import {
  KEY,
  desktopAvailable,
  freePort,
  pressWhenReachable,
  questionWindow,
  removeProfile,
  screenshotDir,
  seenEditorIntroductions,
  startDesktop,
  tempProfile,
  zentroveBinary,
} from "./harness.mjs";
import { startUpdateFeed } from "../standins/updater/server.mjs";

const skip = desktopAvailable() ?? false;
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const presetSource = "https://cdn.jsdelivr.net/gh/google/fonts@main/ofl/";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A loopback source for preset files: any path answers `body` in slow parts, length announced. */
async function startFontSource(body, { parts = 10, delayMs = 250, type = "font/ttf" } = {}) {
  const requests = [];
  const server = createServer(async (req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "Content-Type": type, "Content-Length": String(body.length) });
    const size = Math.ceil(body.length / parts);
    for (let at = 0; at < body.length; at += size) {
      res.write(body.subarray(at, at + size));
      await sleep(delayMs);
    }
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}/ofl/`,
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}

function ui(app) {
  return {
    openSettingsAt: async (section) => {
      await app.waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Pages"] a[href="/settings"]');`), { what: "the side bar", timeoutMs: 15000 });
      await app.execute(`document.querySelector('nav[aria-label="Pages"] a[href="/settings"]').click(); return true;`);
      await app.waitFor(() => app.execute(`return !!document.getElementById(arguments[0]);`, [`settings-section-${section}`]), { what: "the settings page" });
      await app.execute(`document.getElementById(arguments[0]).scrollIntoView({ block: "start" }); return true;`, [`settings-section-${section}`]);
    },
    /** Scrolls the settings to their end, where About and what it adds below its row are. */
    toEnd: () => app.execute(`const el = document.querySelector('[data-testid="settings-content"]'); el.scrollTop = el.scrollHeight; return true;`),
    text: (selector) => app.execute(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]),
    click: (selector) =>
      app.execute(
        `const el = document.querySelector(arguments[0]);
         if (!el) throw new Error("nothing to click: " + arguments[0]);
         el.click();
         return true;`,
        [selector],
      ),
  };
}

/** Asks for the Kalam preset on the settings' fonts section; answers the title of the first toast that follows. */
async function downloadKalam(app, page, what) {
  await page.openSettingsAt("fonts");
  await app.waitFor(() => app.execute(`return !!document.querySelector('[data-font-id="kalam"] button');`), { what: "the preset list" });
  await page.click('[data-font-id="kalam"] button');
  return app.waitFor(
    () => app.execute(`return [...document.querySelectorAll("[data-sonner-toast] [data-title]")].map((t) => t.textContent).find(Boolean) ?? null;`),
    { what, timeoutMs: 20000 },
  );
}

/**
 * A copy of the program in the profile, since the updater replaces the running executable; and the
 * stand-in release 9.9.9, a script that leaves its version in `marker` when it runs.
 */
function copyOfProgram(profile) {
  const bin = path.join(profile.root, "bin");
  mkdirSync(bin, { recursive: true });
  const program = path.join(bin, "zentrove");
  copyFileSync(zentroveBinary, program);
  const marker = path.join(profile.root, "updated-to");
  const release = Buffer.from(`#!/bin/sh\n# stand-in release 9.9.9\necho "9.9.9" > "${marker}"\n` + "#".repeat(64 * 1024) + "\n");
  return { program, marker, release };
}

describe("fonts and updates in the real window", { skip }, () => {
  test("a font put into the folder is listed and draws a map; a preset downloads from a stand-in with progress", async () => {
    const profile = tempProfile();
    const body = readFileSync(fontFile);
    const source = await startFontSource(body);
    const mapId = "1700000000000-f0f0f0f0";
    mkdirSync(path.join(profile.appData, "maps"), { recursive: true });
    writeFileSync(
      path.join(profile.appData, "maps", mapId),
      JSON.stringify({ id: mapId, content: { nodeData: { id: "root", topic: "Serif thoughts", children: [] }, meta: { fontFamily: "custom:DejaVuSerif.ttf" } }, createdAt: 1700000000000, updatedAt: 1700000000000 }),
    );
    const app = await startDesktop(profile, { extraEnv: { ...localeEnv, ZT_TEST_URL_MAP: `${presetSource}=${source.base}` } });
    try {
      const page = ui(app);
      await page.openSettingsAt("fonts");
      await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="no-custom-fonts"]');`), { what: "the empty custom list" });
      assert.equal(await page.text('[data-testid="custom-font-count"]'), "0");
      await app.screenshot("fonts-empty");

      // Put there with the file browser; the list follows when the window is focused again.
      copyFileSync(fontFile, path.join(profile.appData, "fonts", "DejaVuSerif.ttf"));
      await app.execute(`window.dispatchEvent(new Event("focus")); return true;`);
      await app.waitFor(async () => (await page.text('[data-testid="custom-fonts"]'))?.includes("DejaVu Serif"), { what: "the custom font" });
      assert.equal(await page.text('[data-testid="custom-font-count"]'), "1");
      assert.match(await page.text('[data-testid="custom-fonts"] li'), /DejaVuSerif\.ttf/);

      await page.click('[data-font-id="kalam"] button');
      const seen = new Set();
      await app.waitFor(
        async () => {
          const row = await page.text('[data-font-id="kalam"]');
          const m = row?.match(/(\d+)%/);
          if (m) seen.add(Number(m[1]));
          if (m && Number(m[1]) > 0 && Number(m[1]) < 100 && !seen.has("shot")) {
            seen.add("shot");
            await app.screenshot("fonts-downloading");
          }
          return app.execute(`return document.querySelector('[data-font-id="kalam"]')?.dataset.state === "installed";`);
        },
        { what: "the downloaded preset", timeoutMs: 60000, stepMs: 50 },
      );
      const percents = [...seen].filter((v) => typeof v === "number");
      assert.ok(percents.some((p) => p > 0 && p < 100), `progress between 0 and 100 was shown: ${percents}`);
      assert.deepEqual(source.requests, ["/ofl/kalam/Kalam-Regular.ttf"]);
      assert.equal(statSync(path.join(profile.appData, "fonts", "Kalam-Regular.ttf")).size, body.length);
      await app.screenshot("fonts-installed");

      // A map that names the custom font is drawn in it.
      await app.go(`/edit?id=${mapId}`);
      await app.waitFor(
        () =>
          app.execute(`return [...document.fonts].some((f) => f.family.replace(/["']/g, "") === "DejaVu Serif" && f.status === "loaded")
            && [...document.querySelectorAll("[style]")].some((e) => e.style.fontFamily.includes("DejaVu Serif"));`),
        { what: "the map in its font", timeoutMs: 15000 },
      );
      await app.screenshot("fonts-map");
    } finally {
      await app.close();
      await source.close();
      await removeProfile(profile);
    }
  });

  test("a preset source that answers a page instead of the font is refused: its failure toast, no file, Download again", async () => {
    const profile = tempProfile();
    const page54 = Buffer.from("<html><body>Too many requests, try later</body></html>");
    const source = await startFontSource(page54, { parts: 1, delayMs: 0, type: "text/html" });
    const app = await startDesktop(profile, { extraEnv: { ...localeEnv, ZT_TEST_URL_MAP: `${presetSource}=${source.base}` } });
    try {
      const page = ui(app);
      const shown = await downloadKalam(app, page, "the download's toast");
      assert.equal(shown, "Font download failed: the download source did not send a font file, so nothing was saved. Please try again later.");
      assert.deepEqual(source.requests, ["/ofl/kalam/Kalam-Regular.ttf"]);
      await app.waitFor(() => app.execute(`return document.querySelector('[data-font-id="kalam"]')?.dataset.state === "download";`), { what: "Download offered again" });
      assert.equal(await page.text('[data-font-id="kalam"] button'), "Download");
      assert.equal(existsSync(path.join(profile.appData, "fonts", "Kalam-Regular.ttf")), false);
      await app.screenshot("fonts-not-a-font");
      assert.match(readFileSync(profile.logFile, "utf8"), /Font download of kalam from \S+ is no font file \(\d+ bytes, text\/html\)/);
    } finally {
      await app.close();
      await source.close();
      await removeProfile(profile);
    }
  });

  test("a preset whose source cannot be reached says so in the user's words; the transport's text goes to the log", async () => {
    const profile = tempProfile();
    // A loopback port that nobody listens on any more: the connection is refused, as without a network.
    const port = await freePort();
    const app = await startDesktop(profile, { extraEnv: { ...localeEnv, ZT_TEST_URL_MAP: `${presetSource}=http://127.0.0.1:${port}/ofl/` } });
    try {
      const page = ui(app);
      const shown = await downloadKalam(app, page, "the failure toast");
      assert.equal(shown, "Font download failed because the network or the font's download source could not be reached. You can add a local font file with 'Import Font' above instead.");
      await app.screenshot("fonts-source-unreachable");
      assert.equal(await app.execute(`return document.querySelector('[data-font-id="kalam"]')?.dataset.state ?? null;`), "download");
      assert.match(readFileSync(profile.logFile, "utf8"), new RegExp(`Font download of kalam from ${presetSource.replaceAll(".", "\\.")}kalam/Kalam-Regular\\.ttf failed: \\S`));
    } finally {
      await app.close();
      await removeProfile(profile);
    }
  });

  test("a check with the feed unreachable says that it failed and why, never that the program is up to date", async () => {
    const profile = tempProfile();
    const port = await freePort();
    const app = await startDesktop(profile, { extraEnv: { ...localeEnv, ZT_UPDATER_FEED: `http://127.0.0.1:${port}/latest.json` } });
    try {
      const page = ui(app);
      await page.openSettingsAt("about");
      await app.waitFor(async () => (await page.text('[data-testid="app-version"]')) === "Version 1.11.2", { what: "the version" });
      await page.click('[data-testid="update-button"]');
      await app.waitFor(() => page.text('[data-testid="update-error"]'), { what: "the failure", timeoutMs: 20000 });
      assert.equal(await page.text('[data-testid="update-status"]'), "Could not check for updates");
      assert.equal(
        await page.text('[data-testid="update-error"]'),
        "The update server could not be reached. Check the network connection (and the proxy in the settings) and try again.",
      );
      assert.equal(await app.execute(`return document.querySelector('[data-testid="update-badge"]').dataset.phase;`), "checkFailed");
      assert.equal(await page.text('[data-testid="update-button"]'), "Check for Updates");
      assert.match(readFileSync(profile.logFile, "utf8"), new RegExp(`Failed to check for updates: .*127\\.0\\.0\\.1:${port}`));
      await page.toEnd();
      await app.screenshot("update-unreachable");
    } finally {
      await app.close();
      await removeProfile(profile);
    }
  });

  test("release 9.9.9 from the stand-in feed replaces the program; a broken signature is refused", async () => {
    const profile = tempProfile();
    const { program, marker, release } = copyOfProgram(profile);
    const before = statSync(program).size;

    const broken = await startUpdateFeed({ release, brokenSignature: true });
    let app = await startDesktop(profile, { binary: program, extraEnv: { ...localeEnv, ZT_UPDATER_FEED: broken.url } });
    try {
      const page = ui(app);
      await page.openSettingsAt("about");
      await app.waitFor(async () => (await page.text('[data-testid="app-version"]')) === "Version 1.11.2", { what: "the version" });
      assert.equal(await page.text('[data-testid="update-status"]'), "You're up to date!");
      await page.click('[data-testid="update-button"]');
      await app.waitFor(() => page.text('[data-testid="update-error"]'), { what: "the refusal", timeoutMs: 15000 });
      // The row says why in the user's words; the updater's technical text is in the program's log.
      assert.equal(await page.text('[data-testid="update-error"]'), "The update was refused because its signature is not valid. Nothing was installed.");
      assert.equal(await page.text('[data-testid="update-status"]'), "Could not check for updates");
      assert.match(readFileSync(profile.logFile, "utf8"), /Failed to check for updates: the release manifest is not trusted: /);
      assert.equal(await page.text('[data-testid="update-button"]'), "Check for Updates");
      assert.deepEqual(broken.requests, ["/latest.json", "/latest.json.sig"]);
      assert.equal(statSync(program).size, before);
      await page.toEnd();
      await app.screenshot("update-refused");
    } finally {
      await app.close();
      await broken.close();
    }

    const feed = await startUpdateFeed({ release, chunks: 8, chunkDelayMs: 400 });
    app = await startDesktop(profile, { binary: program, extraEnv: { ...localeEnv, ZT_UPDATER_FEED: feed.url } });
    try {
      const page = ui(app);
      await page.openSettingsAt("about");
      await page.toEnd();
      await app.screenshot("about-section");
      await page.click('[data-testid="update-button"]');
      await app.waitFor(async () => (await page.text('[data-testid="update-status"]')) === "Latest Version: 9.9.9", { what: "release 9.9.9", timeoutMs: 15000 });
      assert.equal(await page.text('[data-testid="update-available"]'), "Update Available");
      assert.equal(await page.text('[data-testid="update-button"]'), "Update and Restart");
      await page.toEnd();
      await app.screenshot("update-available");

      await page.click('[data-testid="update-button"]');
      await app.waitFor(async () => Number((await page.text('[data-testid="update-percent"]'))?.replace("%", "") ?? 0) > 0, { what: "download progress", stepMs: 50 });
      assert.equal(await page.text('[data-testid="update-button"]'), "Downloading update...");
      await page.toEnd();
      await app.screenshot("update-downloading");
      // Installed, the program starts again as the new release, which leaves its mark.
      const deadline = Date.now() + 20000;
      while (!existsSync(marker) && Date.now() < deadline) await sleep(100);
      assert.equal(readFileSync(marker, "utf8"), "9.9.9\n");
      assert.deepEqual(readFileSync(program), release);
      assert.equal(statSync(program).mode & 0o111, 0o111, "still executable");
      assert.ok(feed.requests.includes("/release"));
    } finally {
      await app.close();
      await feed.close();
      await removeProfile(profile);
    }
  });

  test("an update never restarts over unsaved work: the restart asks first, and Save keeps the topic", async () => {
    const profile = tempProfile();
    const { program, marker, release } = copyOfProgram(profile);
    // Slow enough to open a map and type into it while it downloads.
    const feed = await startUpdateFeed({ release, chunks: 16, chunkDelayMs: 500 });
    const mapId = "1765800000000-abcdef01";
    const app = await startDesktop(profile, { binary: program, extraEnv: { ...localeEnv, ZT_UPDATER_FEED: feed.url } });
    try {
      await seenEditorIntroductions(app);
      const page = ui(app);
      await page.openSettingsAt("about");
      await page.click('[data-testid="update-button"]');
      await app.waitFor(async () => (await page.text('[data-testid="update-status"]')) === "Latest Version: 9.9.9", { what: "release 9.9.9", timeoutMs: 15000 });
      await page.click('[data-testid="update-button"]');
      await app.waitFor(async () => (await page.text('[data-testid="update-button"]')) === "Downloading update...", { what: "the download", stepMs: 50 });

      // Meanwhile: a new map, one topic typed, not saved (auto-save is off).
      await app.go(`/edit?id=${mapId}`);
      await app.waitFor(() => app.execute(`return document.querySelectorAll("#map .zt-tpc").length === 1;`), { what: "the new map" });
      await pressWhenReachable(app, "#map .zt-tpc");
      await app.keys(KEY.Tab);
      await sleep(200);
      await app.keys("Unsaved idea", KEY.Enter);
      await app.waitFor(async () => (await app.saveState()) === "unsaved", { what: "unsaved changes" });
      assert.equal(existsSync(marker), false, "still the old program while the download runs");

      // The download ends and the release is in place, but the program asks before it restarts.
      await app.waitFor(() => existsSync(program) && readFileSync(program).equals(release), { what: "the installed release", timeoutMs: 30000 });
      const question = await app.waitFor(() => questionWindow(), { what: "the question before the restart", timeoutMs: 15000 });
      await sleep(3500);  // past the shell's own wait for the page's answer
      assert.equal(existsSync(marker), false, "no restart while the question is open");
      assert.ok((await app.topics()).includes("Unsaved idea"));
      mkdirSync(screenshotDir, { recursive: true });
      execFileSync("xdotool", ["windowfocus", "--sync", question]);
      await sleep(300);
      execFileSync("import", ["-window", "root", path.join(screenshotDir, "update-restart-question.png")]);

      // Yes: the map is saved first, then the program starts again as the new release.
      execFileSync("xdotool", ["key", "--clearmodifiers", "alt+y"]);
      const deadline = Date.now() + 20000;
      while (!existsSync(marker) && Date.now() < deadline) await sleep(100);
      assert.equal(readFileSync(marker, "utf8"), "9.9.9\n");
      assert.match(readFileSync(path.join(profile.appData, "maps", mapId), "utf8"), /"topic": "Unsaved idea"/);
    } finally {
      await app.close();
      await feed.close();
      await removeProfile(profile);
    }
  });
});
