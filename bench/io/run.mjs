#!/usr/bin/env node
// Export and import benchmark in headless Chromium, on the built interface with the in-page fake
// core, in one run:
// - a 1,000-node map open in the editor, exported as PNG (the map picture renderer and the encoded
//   bytes, as the export writes them), next to the browser's own screenshot of the same node layer at
//   the same pixel size (the floor). A 1,000-node map is tens of thousands of pixels tall, so both run
//   at one pixel per CSS pixel by default (the export itself uses 2: pass it as `scale`, which makes
//   every picture four times as large);
// - a 5,000-node .xmind archive imported as the import dialog's File tab does it (archive read
//   within limits, conversion, validation, saving the new map file and its index entry), next to
//   unzipping the archive and parsing its content alone (the floor).
//
//   node bench/io/run.mjs [rounds=3] [exportNodes=1000] [importNodes=5000] [scale=1]
//
// Prints medians and the ratios next to their targets: PNG export ≤ 3× the floor, import ≤ 1.5×.

import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { APPDATA, mapFile, startEditorHarness } from "../../ui/tests/editor/harness.mjs";
import { median } from "../common/stats.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../ui/package.json"));
const { zipSync, strToU8 } = require("fflate");

const rounds = Number(process.argv[2] ?? 3);
const exportNodes = Number(process.argv[3] ?? 1000);
const importNodes = Number(process.argv[4] ?? 5000);
const scale = Number(process.argv[5] ?? 1);
const MAP_ID = "1765800000000-benchpng";

/** A balanced tree of `count` nodes, `fan` children a node; `make` builds one node. */
function balanced(count, fan, make) {
  let made = 1;
  const root = make(0);
  const queue = [root];
  while (made < count && queue.length) {
    const parent = queue.shift();
    for (let i = 0; i < fan && made < count; i++) {
      const child = make(made++);
      parent.kids.push(child);
      queue.push(child);
    }
  }
  return root;
}

function mapTree(count) {
  const strip = (n) => ({ id: n.id, topic: n.topic, ...(n.kids.length ? { children: n.kids.map(strip) } : {}) });
  // Four levels of fan 10 keep a 1,000-node map as wide as a user's big map, not one endless column.
  return strip(balanced(count, 10, (i) => ({ id: `n${i}`, topic: i === 0 ? "Quarterly plan" : `Topic ${i}`, kids: [] })));
}

function xmindArchive(count) {
  const strip = (n) => ({
    id: n.id,
    title: n.title,
    ...(n.labels ? { labels: n.labels } : {}),
    ...(n.kids.length ? { children: { attached: n.kids.map(strip) } } : {}),
  });
  const root = balanced(count, 8, (i) => ({ id: `x${i}`, title: i === 0 ? "Imported" : `Item ${i}`, labels: i % 7 === 0 ? ["tag a", "tag b"] : undefined, kids: [] }));
  const sheets = [{ id: "sheet", title: "Sheet 1", rootTopic: strip(root), relationships: [{ id: "r1", end1Id: "x1", end2Id: "x2", title: "link" }] }];
  return zipSync({ "content.json": strToU8(JSON.stringify(sheets)), "metadata.json": strToU8("{}"), "manifest.json": strToU8('{"file-entries":{}}') }, { level: 6 });
}

const h = await startEditorHarness({ deviceScaleFactor: scale });
try {
  const { page } = await h.openEditor(MAP_ID, { files: { [`${APPDATA}/maps/${MAP_ID}`]: mapFile(MAP_ID, mapTree(exportNodes)) } });
  await page.waitForFunction((n) => document.querySelectorAll("#map .zt-tpc").length === n, exportNodes);
  // Room for the whole map on screen: the floor then needs no scrolling either.
  const size = await page.evaluate(() => {
    const zt = window.__zentroveEditor.getState().zti;
    zt.clearSelection();
    const n = zt.nodes;
    return { width: n.offsetWidth, height: n.offsetHeight };
  });
  await page.setViewportSize({ width: size.width + 100, height: size.height + 100 });
  await page.evaluate(() => window.__zentroveEditor.getState().zti.toCenter());
  await page.waitForTimeout(300);

  const exportMs = [];
  const floorMs = [];
  let pixels = null;
  for (let r = 0; r <= rounds; r++) {
    const run = await page.evaluate(async (scale) => {
      const zt = window.__zentroveEditor.getState().zti;
      const t0 = performance.now();
      const blob = await window.__zentroveMapImage.renderMapImage(zt, "png", { scale });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const ms = performance.now() - t0;
      const view = new DataView(bytes.buffer);
      return { ms, width: view.getUint32(16), height: view.getUint32(20) };
    }, scale);
    const box = await page.evaluate(() => {
      const r = document.querySelector("#map .zt-nodes").getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    const t0 = performance.now();
    const shot = await page.screenshot({ type: "png", scale: "device", clip: box, timeout: 300000 });
    const shotMs = performance.now() - t0;
    if (r === 0) {
      pixels = { export: [run.width, run.height], floor: [shot.readUInt32BE(16), shot.readUInt32BE(20)] };
      continue; // warm-up
    }
    exportMs.push(run.ms);
    floorMs.push(shotMs);
  }

  const archive = xmindArchive(importNodes);
  const b64 = Buffer.from(archive).toString("base64");
  const importRuns = await page.evaluate(
    async ([b64, rounds]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const { readImportFiles, importMapList, unzipSync } = window.__zentroveImport;
      const out = { read: [], import: [], floor: [], nodes: 0 };
      const count = (n) => 1 + (n.children ?? []).reduce((s, c) => s + count(c), 0);
      for (let r = 0; r <= rounds; r++) {
        const file = new File([bytes], "big.xmind");
        // The floor first, so that neither step pays for the other's garbage.
        let t0 = performance.now();
        const raw = new Uint8Array(await file.arrayBuffer());
        const entries = unzipSync(raw, { filter: (f) => f.name === "content.json" });
        const sheets = JSON.parse(new TextDecoder().decode(entries["content.json"]));
        const floorMs = performance.now() - t0;
        if (!sheets[0].rootTopic) throw new Error("no sheet");

        t0 = performance.now();
        const maps = await readImportFiles([file]);
        const readMs = performance.now() - t0;
        const { ids, failed } = await importMapList(maps, []);
        const importMs = performance.now() - t0;
        if (ids.length !== 1 || failed) throw new Error("the benchmark map did not import");
        out.nodes = count(maps[0].nodeData);
        if (r === 0) continue; // warm-up
        out.read.push(readMs);
        out.import.push(importMs);
        out.floor.push(floorMs);
      }
      return out;
    },
    [b64, Math.max(rounds, 9)],
  );

  const pngRatio = median(exportMs) / median(floorMs);
  const importRatio = median(importRuns.read) / median(importRuns.floor);
  const savedRatio = median(importRuns.import) / median(importRuns.floor);
  console.log(`io benchmark, medians after one warm-up round (ms): ${rounds} export rounds, ${importRuns.read.length} import rounds`);
  console.log(`PNG export of ${exportNodes} nodes at scale ${scale}, ${pixels.export.join("×")} px (screenshot ${pixels.floor.join("×")} px)`);
  console.log(`  export ${median(exportMs).toFixed(1)}  |  browser screenshot ${median(floorMs).toFixed(1)}  |  ratio ${pngRatio.toFixed(2)}  (target ≤ 3)  ${pngRatio <= 3 ? "ok" : "OVER"}`);
  console.log(`.xmind import of ${importRuns.nodes} nodes, ${(archive.length / 1024).toFixed(0)} KiB archive`);
  console.log(`  read + convert ${median(importRuns.read).toFixed(1)}  |  unzip + parse ${median(importRuns.floor).toFixed(1)}  |  ratio ${importRatio.toFixed(2)}  (target ≤ 1.5)  ${importRatio <= 1.5 ? "ok" : "OVER"}`);
  console.log(`  with validation and the saved map file, index and tags ${median(importRuns.import).toFixed(1)}  |  ratio ${savedRatio.toFixed(2)}`);
  await page.close();
} finally {
  await h.close();
}
