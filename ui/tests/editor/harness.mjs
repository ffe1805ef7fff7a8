// The built interface in Chromium on the in-page fake core, for the editor's browser tests: one
// development build and one browser per test file, a page per test with its own fake core.

import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const uiRoot = fileURLToPath(new URL("../../", import.meta.url));
/** The fake core's application data folder. */
export const APPDATA = "/home/tester/.local/share/com.halvern.zentrove";
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf", ".svg": "image/svg+xml" };

/** English settings and the shortcuts dialog already seen, so tests start on a quiet editor. */
export const quietStorage = {
  "user-settings": JSON.stringify({ state: { language: "en" }, version: 0 }),
  "zentrove-ui-theme": "light",
};

/** Builds the interface, serves it on loopback and starts Chromium. */
export async function startEditorHarness() {
  const outDir = await mkdtemp(join(tmpdir(), "zt-editor-dist-"));
  const userDataDir = await mkdtemp(join(tmpdir(), "zt-editor-chromium-"));
  await build({ root: uiRoot, configFile: join(uiRoot, "vite.config.ts"), mode: "development", logLevel: "error", build: { outDir, emptyOutDir: true, minify: false } });
  const server = createServer(async (req, res) => {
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
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });

  /** A new page on the fake core with these options and web-storage entries. */
  async function openPage(fake = {}, storage = quietStorage) {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.addInitScript(
      ([options, seed]) => {
        window.__ZENTROVE_FAKE_SHELL__ = options;
        if (!sessionStorage.getItem("__seeded")) {
          for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
          sessionStorage.setItem("__seeded", "1");
        }
      },
      [fake, storage],
    );
    return { page, errors };
  }

  /** Opens the editor on a map id and waits until its map is loaded. */
  async function openEditor(mapId, fake = {}, storage = quietStorage, query = "") {
    const { page, errors } = await openPage(fake, storage);
    await page.goto(`${base}/edit?id=${encodeURIComponent(mapId)}${query}`);
    await waitReady(page);
    return { page, errors };
  }

  async function close() {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
    await rm(outDir, { recursive: true, force: true });
    await rm(userDataDir, { recursive: true, force: true });
  }

  return { base, browser, openPage, openEditor, close };
}

/** Waits until the editor store says the map is loaded. */
export async function waitReady(page) {
  await page.waitForFunction(() => document.querySelector("#map .map-container") && document.querySelector("#map zt-root, #map .zt-tpc"));
  await page.waitForFunction(() => window.__zentroveEditor?.getState().isZtiReady === true);
}

/** A map file record as the library writes it. */
export function mapFile(id, nodeData, extra = {}) {
  return JSON.stringify({ id, createdAt: 1700000000000, updatedAt: 1700000000000, content: { nodeData, arrows: [], summaries: [], direction: 2, ...extra } }, null, 2);
}

/** A node of a fixture tree. */
export const node = (id, topic, children = [], extra = {}) => ({ id, topic, children, ...extra });
