#!/usr/bin/env node
// Map pictures benchmark in headless Chromium, on the built interface with the in-page fake core: for
// each size, a map open in the editor, and in the same run
// - the editor drawing it again (a full refresh until the next frame has painted), the baseline;
// - its library card picture (JPEG 0.6, larger side at most 512 px, as the card stores it);
// - its PNG export at one pixel per CSS pixel, with the watermark, as encoded bytes;
// with the longest task each picture held the page for.
//
//   node bench/io/pictures.mjs [rounds=5] [sizes=500,2000]
//
// A tree of three children a node keeps a 2,000-node map's picture within the browser's canvas size.

import { APPDATA, mapFile, startEditorHarness } from "../../ui/tests/editor/harness.mjs";
import { balancedTree, median } from "../common/start.mjs";

const rounds = Number(process.argv[2] ?? 5);
const sizes = (process.argv[3] ?? "500,2000").split(",").map(Number);
const MAP_ID = "1765800000000-benchpic";

// Three children a node: a card picture or export of a wider tree of this size exceeds the largest canvas.
const tree = (count) => balancedTree(count, { fan: 3, rootTopic: "Quarterly plan" });

// One round in the page: the step's time and the longest task while it ran.
const measure = (page, step) =>
  page.evaluate(async (step) => {
    const zt = window.__zentroveEditor.getState().zti;
    const { renderMapImage } = window.__zentroveMapImage;
    let longest = 0;
    const observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
    });
    observer.observe({ type: "longtask" });
    const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    await painted();
    const t0 = performance.now();
    let bytes = 0;
    if (step === "draw") {
      zt.refresh(zt.getData());
      await painted();
    } else if (step === "card") {
      const n = zt.nodes;
      const scale = Math.min(1, 512 / Math.max(n.offsetWidth, n.offsetHeight));
      bytes = (await renderMapImage(zt, "jpeg", { quality: 0.6, scale, watermarkEnabled: false, fontCss: null })).size;
    } else {
      bytes = (await (await renderMapImage(zt, "png", { scale: 1, fontCss: null })).arrayBuffer()).byteLength;
    }
    const ms = performance.now() - t0;
    await new Promise((r) => setTimeout(r, 50));
    observer.disconnect();
    return { ms, longest, bytes };
  }, step);

const h = await startEditorHarness();
try {
  console.log(`map pictures, medians of ${rounds} rounds after one warm-up (ms); longest task in brackets`);
  for (const size of sizes) {
    const { page } = await h.openEditor(MAP_ID, { files: { [`${APPDATA}/maps/${MAP_ID}`]: mapFile(MAP_ID, tree(size)) } });
    await page.waitForFunction((n) => document.querySelectorAll("#map .zt-tpc").length === n, size);
    const box = await page.evaluate(() => {
      const zt = window.__zentroveEditor.getState().zti;
      zt.clearSelection();
      return [zt.nodes.offsetWidth, zt.nodes.offsetHeight];
    });
    const runs = { draw: [], card: [], png: [] };
    for (let r = 0; r <= rounds; r++) {
      for (const step of Object.keys(runs)) {
        const run = await measure(page, step);
        if (r > 0) runs[step].push(run);
      }
    }
    const ms = (step) => median(runs[step].map((r) => r.ms));
    const longest = (step) => median(runs[step].map((r) => r.longest));
    const cell = (step) => `${ms(step).toFixed(0)} [${longest(step).toFixed(0)}]`;
    if (runs.png.some((r) => r.bytes === 0) || runs.card.some((r) => r.bytes === 0)) throw new Error("a picture came out empty");
    console.log(`${size} nodes, layer ${box.join("×")} px`);
    console.log(
      `  editor drawing ${cell("draw")}  |  card picture ${cell("card")}  ratio ${(ms("card") / ms("draw")).toFixed(2)}  |  PNG export ${cell("png")}  ratio ${(ms("png") / ms("draw")).toFixed(2)}`,
    );
    await page.close();
  }
} finally {
  await h.close();
}
