// Browser test harness for the engine: serves the dev page with Vite on a loopback port and
// drives Debian's Chromium headless through playwright-core.
import { startedPerFile } from "../builtInterface.mjs";
import { createServer } from "vite";
import { chromium } from "playwright-core";
import net from "node:net";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, "../..");

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

/** Starts the dev server and a browser; answers { page, url, close }. */
export async function startEngineHarness({ width = 1200, height = 900 } = {}) {
  const port = await freePort();
  const server = await createServer({
    configFile: false,
    root: path.join(uiRoot, "engine/dev"),
    logLevel: "error",
    clearScreen: false,
    server: { host: "127.0.0.1", port, strictPort: true, hmr: false, fs: { allow: [uiRoot] } },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  await server.listen();
  const userDataDir = await mkdtemp(path.join(tmpdir(), "zt-engine-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless=new",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width, height },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  // Nothing but the loopback dev server may be reached from the page.
  await page.route("**/*", (route) => {
    const u = new URL(route.request().url());
    if (u.hostname === "127.0.0.1" || u.protocol === "data:") return route.continue();
    return route.abort();
  });
  const url = `http://127.0.0.1:${port}/index.html`;
  async function open(query = "manual=1") {
    await page.goto(`${url}?${query}`);
    await page.waitForFunction(() => document.body.dataset.ready === "1", null, { timeout: 30000 });
  }
  async function close() {
    await context.close().catch(() => {});
    await server.close().catch(() => {});
    await rm(userDataDir, { recursive: true, force: true }).catch(() => {});
  }
  return { page, url, open, close, errors };
}

/**
 * One harness for the whole test file, its dev page opened (after `prepare(page)`, when given):
 * started before the file's first test, closed after its last. Answers the harness's page, errors
 * and `open` (to open the page again).
 */
export function engineHarnessPerFile({ prepare, ...size } = {}) {
  const started = startedPerFile(async () => {
    const h = await startEngineHarness(size);
    await prepare?.(h.page);
    await h.open();
    return h;
  }, "engine harness");
  return {
    get page() {
      return started().page;
    },
    get url() {
      return started().url;
    },
    get errors() {
      return started().errors;
    },
    open: (...args) => started().open(...args),
  };
}
