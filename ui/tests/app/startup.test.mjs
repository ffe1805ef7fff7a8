// The built interface in Chromium on the in-page fake core: it starts, lays out the data folder,
// and follows the language from the system locale, the settings page and a reload.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const uiRoot = fileURLToPath(new URL("../../", import.meta.url));
const APPDATA = "/home/tester/.local/share/com.halvern.zentrove";
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf" };

let outDir, userDataDir, server, browser, base;

before(async () => {
  outDir = await mkdtemp(join(tmpdir(), "zt-ui-dist-"));
  userDataDir = await mkdtemp(join(tmpdir(), "zt-chromium-"));
  // A development build keeps the in-page fake core that the page uses when told to.
  await build({ root: uiRoot, configFile: join(uiRoot, "vite.config.ts"), mode: "development", logLevel: "error", build: { outDir, emptyOutDir: true, minify: false } });
  server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(outDir, path);
    if (!file.startsWith(outDir) || !extname(file)) file = join(outDir, "index.html");
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  await rm(outDir, { recursive: true, force: true });
  await rm(userDataDir, { recursive: true, force: true });
});

async function openPage(fake) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript((options) => {
    window.__ZENTROVE_FAKE_SHELL__ = options;
  }, fake);
  return { page, errors };
}

test("starts, lays out the data folder and follows the language", async () => {
  const { page, errors } = await openPage({ locale: "de-DE" });
  await page.goto(`${base}/`);
  await page.getByRole("link", { name: "Bibliothek" }).waitFor();
  assert.equal(new URL(page.url()).pathname, "/maps");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
  assert.equal(await page.evaluate(() => document.documentElement.className), "dark");

  const folders = await page.evaluate((root) => {
    const fs = window.__zentroveFakeShell.fs;
    return ["", "/maps", "/trash", "/images"].map((d) => fs.exists(root + d));
  }, APPDATA);
  assert.deepEqual(folders, [true, true, true, true]);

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

test("uses the configured data folder and shows what fails at start", async () => {
  const { page } = await openPage({ storagePath: "  /srv/zentrove-data ", files: { "/srv/readme.txt": "x" } });
  await page.goto(`${base}/edit?id=1700000000000-abcdef01`);
  await page.getByTestId("not-yet-available").waitFor();
  const exists = await page.evaluate(() => window.__zentroveFakeShell.fs.exists("/srv/zentrove-data/maps"));
  assert.equal(exists, true);
  await page.close();

  const broken = await openPage({ storagePath: "/missing/parent/data" });
  await broken.page.goto(`${base}/`);
  const alert = broken.page.getByRole("alert");
  await alert.waitFor();
  assert.match(await alert.textContent(), /could not start.*No such file or directory/s);
  await broken.page.close();
});
