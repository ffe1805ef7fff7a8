#!/usr/bin/env node
// Side-panel benchmark in Chromium on the built interface (development build, in-page fake core):
// - opening the map settings' branch-style select with its seven live previews (seven small
//   engines): to the list's first frame and to the last preview drawn, next to the first preview
//   drawn (one small engine) in the same opening;
// - one debounced node-style change from the general tab (a hex colour typed) on a 10,000-node map:
//   from the engine reshape to the painted frame, next to the same change on a 7-node map.
//
//   node bench/panels/run.mjs [rounds=7] [nodes=10000]
//
// Prints medians and the targets: the select open within 100 ms, a style change painted within a
// frame (16.7 ms).

import { APPDATA, mapFile, startEditorHarness } from "../../ui/tests/editor/harness.mjs";
import { balancedTree, median } from "../common/start.mjs";

const rounds = Number(process.argv[2] ?? 7);
const nodes = Number(process.argv[3] ?? 10000);
const FRAME_MS = 1000 / 60;
const fmt = (ms) => `${ms.toFixed(1)} ms`;

/** Opens the branch-style list in the page and answers [list shown, first preview drawn, all drawn] in ms. */
function openStyleList(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const trigger = document.querySelector('[data-testid="map-branch-style"]');
        trigger.focus();
        const t0 = performance.now();
        trigger.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        let shown = null;
        let first = null;
        // The clock, not the frame's own time stamp: that is the frame's start, which can lie
        // before the key press and made a list shown in the next frame read below zero.
        const poll = () => {
          const now = performance.now();
          const boxes = [...document.querySelectorAll('[data-testid="branch-style-preview"]')];
          if (boxes.length && shown === null) shown = now - t0;
          const drawn = boxes.filter((b) => b.style.opacity === "1").length;
          if (drawn >= 1 && first === null) first = now - t0;
          if (drawn === 7) return resolve([shown, first, now - t0]);
          requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);
      }),
  );
}

async function closeList(page) {
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="branch-style-preview"]').length === 0);
}

/** Types a colour into the general tab's hex field; answers reshape → painted frame in ms. */
async function styleChange(page, color) {
  await page.evaluate(() => {
    const zt = window.__zentroveEditor.getState().zti;
    window.__benchPaint = new Promise((resolve) => {
      const original = zt.reshapeNode;
      zt.reshapeNode = function (...args) {
        zt.reshapeNode = original;
        const t0 = performance.now();
        const answer = original.apply(this, args);
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
        return answer;
      };
    });
  });
  await page.getByRole("textbox", { name: "Hex" }).fill(color);
  return page.evaluate(() => window.__benchPaint);
}

const h = await startEditorHarness();
try {
  const small = { id: "1700000000000-bench007", root: { id: "r", topic: "A", children: [{ id: "n1", topic: "B", children: [{ id: "b1", topic: "B1" }, { id: "b2", topic: "B2" }] }, { id: "c", topic: "C", children: [{ id: "c1", topic: "C1" }, { id: "c2", topic: "C2" }] }] } };
  const big = { id: "1700000000000-bench10k", root: balancedTree(nodes) };

  // The select with its previews, on the small map (the previews do not depend on the map's size).
  const { page } = await h.openEditor(small.id, { files: { [`${APPDATA}/maps/${small.id}`]: mapFile(small.id, small.root) } });
  await page.getByTestId("map-settings").waitFor();
  const opens = [];
  for (let i = 0; i <= rounds; i++) {
    const result = await openStyleList(page);
    if (i > 0) opens.push(result);
    await closeList(page);
  }
  const smallChanges = [];
  await page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; zt.selectNode(zt.findEle("n1")); });
  await page.getByTestId("node-color").click();
  for (let i = 0; i <= rounds; i++) {
    const ms = await styleChange(page, i % 2 ? "#ff0000" : "#0000ff");
    if (i > 0) smallChanges.push(ms);
  }
  await page.close();

  const bigPage = (await h.openPage({ files: { [`${APPDATA}/maps/${big.id}`]: mapFile(big.id, big.root) } })).page;
  await bigPage.goto(`${h.base}/edit?id=${big.id}`);
  // A map this size takes a while to read and lay out on a busy machine.
  await bigPage.waitForFunction(() => window.__zentroveEditor?.getState().isZtiReady === true, null, { timeout: 300000 });
  await bigPage.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; zt.selectNode(zt.findEle("n1")); });
  await bigPage.getByTestId("general-node-settings").waitFor();
  await bigPage.getByTestId("node-color").click();
  const bigChanges = [];
  for (let i = 0; i <= rounds; i++) {
    const ms = await styleChange(bigPage, i % 2 ? "#ff0000" : "#0000ff");
    if (i > 0) bigChanges.push(ms);
  }
  await bigPage.close();

  const shown = median(opens.map((o) => o[0]));
  const first = median(opens.map((o) => o[1]));
  const all = median(opens.map((o) => o[2]));
  const smallMs = median(smallChanges);
  const bigMs = median(bigChanges);
  console.log(`branch-style select, median of ${rounds}:`);
  console.log(`  list shown            ${fmt(shown)}   (target ≤ 100 ms: ${shown <= 100 ? "met" : "missed"})`);
  console.log(`  one preview drawn     ${fmt(first)}`);
  console.log(`  all seven drawn       ${fmt(all)}   (${(all / first).toFixed(2)}× one preview)`);
  console.log(`debounced style change to its painted frame, median of ${rounds}:`);
  console.log(`  7-node map            ${fmt(smallMs)}`);
  console.log(`  ${nodes}-node map       ${fmt(bigMs)}   (${(bigMs / smallMs).toFixed(2)}× the small map; target ≤ ${FRAME_MS.toFixed(1)} ms: ${bigMs <= FRAME_MS ? "met" : "missed"})`);
} finally {
  await h.close();
}
