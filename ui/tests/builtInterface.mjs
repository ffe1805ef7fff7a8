// The built interface served on loopback to headless Chromium, for the browser tests: one
// development build (it keeps the in-page fake core) and one browser per test file.

import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { after, before } from "node:test";

const uiRoot = fileURLToPath(new URL("../", import.meta.url));
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf", ".svg": "image/svg+xml" };

/** Builds the interface, serves it and starts Chromium; answers {base, browser, close}. */
export async function startBuiltInterface({ viewport, deviceScaleFactor } = {}) {
  const outDir = await mkdtemp(join(tmpdir(), "zt-ui-dist-"));
  const userDataDir = await mkdtemp(join(tmpdir(), "zt-chromium-"));
  await build({ root: uiRoot, configFile: join(uiRoot, "vite.config.ts"), mode: "development", logLevel: "error", build: { outDir, emptyOutDir: true, minify: false } });
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(outDir, path);
    // Every address without a file ending is a route of the page.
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
    ...(viewport ? { viewport } : {}),
    ...(deviceScaleFactor ? { deviceScaleFactor } : {}),
    args: ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  async function close() {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
    await rm(outDir, { recursive: true, force: true });
    await rm(userDataDir, { recursive: true, force: true });
  }
  return { base, browser, close };
}

/**
 * A new page on the in-page fake core with these options, its web storage seeded with `storage`
 * before every load (`once`: before the first load of the page's session only; `clear`: emptied
 * first); the page's uncaught errors are collected in `errors`.
 */
export async function openFakeCorePage(browser, fake = {}, storage = {}, { once = false, clear = false } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(
    ([options, seed, seedOnce, clearFirst]) => {
      window.__ZENTROVE_FAKE_SHELL__ = options;
      if (seedOnce && sessionStorage.getItem("__seeded")) return;
      if (clearFirst) localStorage.clear();
      for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
      if (seedOnce) sessionStorage.setItem("__seeded", "1");
    },
    [fake, storage, once, clear],
  );
  return { page, errors };
}

/**
 * Starts a harness (`start()`) before the test file's first test and closes it after its last;
 * answers a getter of it, which throws while it has not started.
 */
export function startedPerFile(start, what) {
  let h = null;
  before(async () => {
    h = await start();
  });
  after(async () => {
    await h?.close();
  });
  return () => {
    if (!h) throw new Error(`the ${what} has not started`);
    return h;
  };
}

/** One built interface for the whole test file: started before its first test, closed after its last. */
export function builtInterfacePerFile(options) {
  const started = startedPerFile(() => startBuiltInterface(options), "built interface");
  return {
    get base() {
      return started().base;
    },
    get browser() {
      return started().browser;
    },
  };
}
