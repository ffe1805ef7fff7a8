#!/usr/bin/env node
// Importing a map from the library until the editor shows it, next to opening the same map file from
// the library page, in one run (development build, in-page fake core, headless Chromium):
// - import: the library page (empty), the import dialog's File tab with a map JSON file, Import,
//   until the editor shows every topic;
// - open: the library page (empty), the same map written as a map file, a page change to the
//   editor on it, until the editor shows every topic.
// Each round uses two fresh pages, the two sides alternating.
//
//   node bench/io/import_open.mjs [rounds=3] [sizes=2000,8000]
//
// Prints medians and the ratio import / open for each size; the ratio should not grow with the size.

import { APPDATA, mapFile, startEditorHarness } from "../../ui/tests/editor/harness.mjs";
import { balancedTree, median } from "../common/start.mjs";

const rounds = Number(process.argv[2] ?? 3);
const sizes = (process.argv[3] ?? "2000,8000").split(",").map(Number);

const h = await startEditorHarness();
const shows = (page, n) => page.waitForFunction((k) => location.pathname === "/edit" && document.querySelectorAll("#map .zt-tpc").length === k, n, { timeout: 300000, polling: 20 });

async function library() {
  const { page } = await h.openPage({});
  await page.goto(`${h.base}/maps`);
  await page.getByTestId("dashboard").waitFor();
  return page;
}

async function importOnce(json, n) {
  const page = await library();
  await page.getByRole("button", { name: "Import" }).first().click();
  await page.getByTestId("import-dialog").waitFor();
  await page.setInputFiles('[data-testid="import-dialog"] input[type=file]', { name: "big.json", mimeType: "application/json", buffer: Buffer.from(json) });
  const t0 = performance.now();
  await page.locator('[data-testid="import-dialog"] button', { hasText: "Import" }).click();
  await shows(page, n);
  const ms = performance.now() - t0;
  await page.close();
  return ms;
}

async function openOnce(file, n) {
  const page = await library();
  const id = "1765800000000-benchopen";
  await page.evaluate(([p, text]) => window.__zentroveFakeShell.writeFile(p, text), [`${APPDATA}/maps/${id}`, file]);
  const t0 = performance.now();
  await page.evaluate((to) => {
    history.pushState({}, "", to);
    dispatchEvent(new PopStateEvent("popstate"));
  }, `/edit?id=${id}`);
  await shows(page, n);
  const ms = performance.now() - t0;
  await page.close();
  return ms;
}

try {
  console.log(`import from the library until the editor shows the map, next to opening the same map file; medians of ${rounds} rounds (ms)`);
  for (const n of sizes) {
    const nodeData = balancedTree(n);
    const json = JSON.stringify({ nodeData, arrows: [], summaries: [] });
    const file = mapFile("1765800000000-benchopen", nodeData);
    const imports = [];
    const opens = [];
    await importOnce(json, n); // warm-up
    for (let r = 0; r < rounds; r++) {
      opens.push(await openOnce(file, n));
      imports.push(await importOnce(json, n));
    }
    const ratio = median(imports) / median(opens);
    console.log(`  ${n} nodes: import ${median(imports).toFixed(0)}  |  open ${median(opens).toFixed(0)}  |  ratio ${ratio.toFixed(2)}`);
  }
} finally {
  await h.close();
}
