// The minimap in Chromium on the in-page fake core: shown by its tool button, its rectangle follows
// the formula, dragging the rectangle pans the map, pressing on the picture puts the rectangle
// under the pointer, and hidden again it renders nothing more.

import { test } from "node:test";
import assert from "node:assert/strict";
import { APPDATA, editorHarnessPerFile, mapFile, node } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-abcdef01";
// A map far taller than the window, so the rectangle covers a band of the picture only.
const tall = node("r", "Root", Array.from({ length: 40 }, (_, i) => node(`t${i}`, `Topic ${i}`, [node(`t${i}a`, `Leaf ${i} a`), node(`t${i}b`, `Leaf ${i} b`)])));
const tree = node("r", "Root", Array.from({ length: 8 }, (_, i) => node(`c${i}`, `Child ${i}`, [node(`c${i}a`, `Leaf ${i}`)])));

/** The rectangle as styled, the ratio the formula gives, and where the root lies on screen. */
const look = (page) =>
  page.evaluate(() => {
    const zt = window.__zentroveEditor.getState().zti;
    const rect = document.querySelector('[data-testid="minimap"] .hotzone');
    const b = zt.nodes.getBoundingClientRect();
    const k = b.width > b.height ? 240 / b.width : 240 / b.height;
    const root = zt.findEle("r").getBoundingClientRect();
    return {
      left: parseFloat(rect.style.left),
      top: parseFloat(rect.style.top),
      width: parseFloat(rect.style.width),
      height: parseFloat(rect.style.height),
      k,
      expectedWidth: k * zt.container.offsetWidth,
      root: { x: root.x, y: root.y },
    };
  });

/** Shows the minimap with its tool button (the setting persists from page to page of this browser). */
async function showMinimap(page) {
  if ((await page.getByTestId("minimap").count()) === 0) await page.getByRole("button", { name: "Mini Map" }).click();
  await page.getByTestId("minimap").waitFor();
  await page.waitForFunction(() => parseFloat(document.querySelector('[data-testid="minimap"] .hotzone')?.style.width) > 0);
}

test("the rectangle follows the formula; dragging it pans the map by the movement over the ratio", async () => {
  const { page, errors } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, tree) } });
  await showMinimap(page);
  const before = await look(page);
  assert.ok(Math.abs(before.width - before.expectedWidth) < 0.5, JSON.stringify(before));

  const box = await page.locator('[data-testid="minimap"] .hotzone').boundingBox();
  const start = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(start.x + 6 * i, start.y + 4 * i);
  await page.mouse.up();
  await page.waitForTimeout(50);
  const after = await look(page);
  assert.ok(Math.abs(after.left - Math.trunc(before.left) - 30) <= 5, `rectangle left ${before.left} → ${after.left}`);
  assert.ok(Math.abs(after.top - Math.trunc(before.top) - 20) <= 5, `rectangle top ${before.top} → ${after.top}`);
  // The map moves the other way, scaled up by the ratio.
  assert.ok(Math.abs(after.root.x - before.root.x + 30 / before.k) <= 2 / before.k, `root x ${before.root.x} → ${after.root.x}`);
  assert.ok(Math.abs(after.root.y - before.root.y + 20 / before.k) <= 2 / before.k, `root y ${before.root.y} → ${after.root.y}`);

  // Released, moving over the rectangle pans nothing.
  const moved = await look(page);
  await page.mouse.move(start.x + 35, start.y + 25);
  await page.waitForTimeout(50);
  assert.deepEqual((await look(page)).root, moved.root);
  assert.deepEqual(errors, []);
  await page.close();
});

test("pressing on the picture puts the rectangle under the pointer; hidden, the minimap renders no more", async () => {
  const { page } = await h.openEditor(ID, { files: { [`${APPDATA}/maps/${ID}`]: mapFile(ID, tall) } });
  await showMinimap(page);
  const before = await look(page);
  const picture = await page.locator('[data-testid="minimap"] img').boundingBox();
  const rect = await page.locator('[data-testid="minimap"] .hotzone').boundingBox();
  // A point of the picture well away from the rectangle and its grab area: above it or below it.
  const above = rect.y - picture.y;
  const below = picture.y + picture.height - (rect.y + rect.height);
  const at = { x: picture.x + picture.width / 2, y: above > below ? picture.y + above / 4 : picture.y + picture.height - below / 4 };
  assert.ok(at.y < rect.y - 20 || at.y > rect.y + rect.height + 20, `the press point lies outside the rectangle: ${JSON.stringify({ at, rect, picture })}`);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.up();
  const after = await look(page);
  const frame = await page.locator('[data-testid="minimap"] > div').boundingBox();
  assert.ok(Math.abs(after.left + Math.trunc(after.width) / 2 - (at.x - frame.x)) <= 1, JSON.stringify({ after, at, frame }));
  assert.ok(Math.abs(after.top + Math.trunc(after.height) / 2 - (at.y - frame.y)) <= 1);
  assert.ok(Math.abs(after.root.x - before.root.x + (after.left - before.left) / before.k) <= 1 / before.k);

  // Hidden: no picture renders any more, whatever the map does.
  await page.getByRole("button", { name: "Mini Map" }).click();
  await page.getByTestId("minimap").waitFor({ state: "detached" });
  // A render already under way when it was hidden may still end.
  await page.waitForTimeout(1500);
  const renders = () => page.evaluate(() => window.__minimapRenders ?? 0);
  await page.evaluate(() => {
    const log = console.log;
    window.__minimapRenders = 0;
    console.log = (...a) => {
      if (String(a[0]).startsWith("getImg")) window.__minimapRenders += 1;
      log(...a);
    };
  });
  await page.evaluate(() => { const zt = window.__zentroveEditor.getState().zti; zt.move(40, 0); zt.linkDiv(); });
  await page.waitForTimeout(800);
  assert.equal(await renders(), 0);
  // Shown again, a fresh picture is rendered.
  await page.getByRole("button", { name: "Mini Map" }).click();
  await page.waitForFunction(() => window.__minimapRenders > 0, null, { timeout: 5000 });
  await page.close();
});
