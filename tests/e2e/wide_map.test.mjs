// A wide map in the real window (100 main topics of 99 children, 10,001 topics): it opens, takes a
// child of a leaf and a new main topic by keyboard, keeps every branch's lines in its main line's
// colour, and saves the file with both, every other topic as it was.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { KEY, desktopAvailable, openMap, pressAt, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";
import { contentShare, decodePicture } from "../common/picture_pixels.mjs";

const skip = desktopAvailable();
const ID = "1765800000000-e2e0wide";
const MAINS = 100;
const KIDS = 99;

/** The root of the wide map: main topics n1…n100, then each one's children in turn. */
function wideRoot() {
  const root = { id: "n0", topic: "Root", children: [] };
  for (let i = 1; i <= MAINS; i++) root.children.push({ id: `n${i}`, topic: `Main ${i}`, children: [] });
  let made = MAINS + 1;
  for (const main of root.children) for (let j = 0; j < KIDS; j++, made++) main.children.push({ id: `n${made}`, topic: `Leaf ${made}` });
  return root;
}

const countOf = (node) => 1 + (node.children ?? []).reduce((n, c) => n + countOf(c), 0);

describe("a wide map in the real window", { skip: skip ?? false }, () => {
  let profile, session;
  const mapPath = () => path.join(profile.appData, "maps", ID);

  before(async () => {
    profile = tempProfile();
    writeMapFile(profile, ID, { nodeData: wideRoot(), arrows: [], summaries: [], direction: 2 });
    session = await startEditorDesktop(profile, { timeoutMs: 30000 });
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  /** Each main branch's main line colour and its sub-branch lines' colours, in page order. */
  const branchColours = () =>
    session.execute(`
      const wrappers = [...document.querySelectorAll("#map .zt-nodes > .zt-main > .zt-wrapper")];
      const mains = [...document.querySelectorAll("#map .zt-nodes > svg.lines path")].map((p) => p.getAttribute("stroke"));
      return wrappers.map((w, i) => ({ main: mains[i], subs: [...new Set([...w.lastElementChild.querySelectorAll("path")].map((p) => p.getAttribute("stroke")))] }));`);

  test("opens, takes a leaf's child and a new main topic by keyboard, and saves them", { timeout: 240000 }, async () => {
    await openMap(session, ID, { topics: MAINS * (KIDS + 1) + 1, timeoutMs: 90000 });
    await session.screenshot("wide-map-opened");

    // A child of a leaf shown on screen: pressed, Tab, its text, Enter.
    const leaf = await session.execute(`
      const w = innerWidth, h = innerHeight;
      const leaves = [...document.querySelectorAll("#map .zt-children .zt-tpc")].filter((t) => /^Leaf /.test(t.textContent));
      const seen = leaves.map((t) => ({ t, r: t.getBoundingClientRect() })).filter(({ r }) => r.width > 0 && r.left > 40 && r.right < w - 40 && r.top > 80 && r.bottom < h - 40);
      if (!seen.length) return null;
      const { t, r } = seen[Math.floor(seen.length / 2)];
      const x = Math.round(r.x + r.width / 2), y = Math.round(r.y + r.height / 2);
      const lhs = !!t.closest(".zt-main.lhs");
      return t.contains(document.elementFromPoint(x, y)) ? { id: t.dataset.nodeid.slice(2), x, y, lhs } : null;`);
    assert.ok(leaf, "a leaf is shown on screen to press");
    await pressAt(session, leaf.x, leaf.y);
    await session.waitFor(() => session.execute(`return document.querySelector('#map .zt-tpc.selected')?.dataset.nodeid === arguments[0];`, [`zt${leaf.id}`]), { what: "the leaf selected" });
    await session.keys(KEY.Tab);
    await session.waitFor(() => session.execute(`return document.activeElement?.isContentEditable === true;`), { what: "the leaf child's editor", timeoutMs: 30000 });
    await session.keys("Leaf child", KEY.Enter);
    await session.waitFor(async () => (await session.topics()).includes("Leaf child"), { what: "the leaf's child", timeoutMs: 30000 });
    await session.waitFor(() => session.execute(`return document.activeElement?.isContentEditable !== true;`), { what: "the editor closed" });
    // A new main topic: from the new child back to the root by the arrow towards it (its leaf, its
    // main topic, the root), then Tab, its text typed, Enter.
    const towardsRoot = leaf.lhs ? "\uE014" : "\uE012";
    const rootSelected = () => session.execute(`return !!document.querySelector('#map .zt-root .zt-tpc.selected');`);
    for (let i = 0; i < 4 && !(await rootSelected()); i++) {
      const was = await session.execute(`return document.querySelector('#map .zt-tpc.selected')?.dataset.nodeid ?? null;`);
      await session.keys(towardsRoot);
      await session.waitFor(() => session.execute(`return (document.querySelector('#map .zt-tpc.selected')?.dataset.nodeid ?? null) !== arguments[0];`, [was]), { what: "the selection to move left" });
    }
    assert.ok(await rootSelected(), "the root is selected");
    await session.keys(KEY.Tab);
    await session.waitFor(() => session.execute(`return document.activeElement?.isContentEditable === true;`), { what: "the new main topic's editor", timeoutMs: 30000 });
    await session.keys("Wide new main", KEY.Enter);
    await session.waitFor(async () => (await session.topics()).includes("Wide new main"), { what: "the new main topic", timeoutMs: 30000 });
    await session.waitFor(() => session.execute(`return document.activeElement?.isContentEditable !== true;`), { what: "the editor closed" });

    // The new main topic is the last main wrapper of its column, and the branches whose palette
    // colour it moved draw their lines in their main line's new colour.
    const side = await session.execute(`
      const t = [...document.querySelectorAll("#map .zt-main > .zt-wrapper > .zt-parent > .zt-tpc")].find((x) => x.textContent === "Wide new main");
      const col = t?.closest(".zt-main");
      return col ? { lhs: col.classList.contains("lhs"), last: col.lastElementChild === t.closest(".zt-wrapper") } : null;`);
    assert.ok(side?.last, "the new main topic ends its column");
    const colours = await branchColours();
    assert.equal(colours.length, MAINS + 1);
    colours.forEach((b, i) => {
      assert.ok(b.main, `branch ${i} has a main line`);
      for (const s of b.subs) assert.equal(s, b.main, `branch ${i}: sub-branch lines of ${s} under a main line of ${b.main}`);
    });

    // The map glides to it and the window shows it: its box on the screenshot is not the map's
    // bare background. The caret's reveal once scrolled the map's box during that glide, and the
    // window ended up beyond the map's end, the topic far outside it.
    const placeOf = () => session.execute(`
      const t = [...document.querySelectorAll("#map .zt-tpc")].find((x) => x.textContent === "Wide new main");
      const r = t.getBoundingClientRect();
      const bg = getComputedStyle(document.querySelector("#map .map-container")).backgroundColor.match(/\\d+/g).map(Number);
      return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height), bg, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };`);
    // In the window, and still there a moment later: the glide has ended.
    let seen = null;
    const place = await session.waitFor(async () => {
      const now = await placeOf();
      const still = now.inside && seen !== null && now.x === seen.x && now.y === seen.y;
      seen = now;
      return still && now;
    }, { what: "the new main topic at rest in the window" });
    const shot = decodePicture(await session.screenshot("wide-map-added"), "png");
    assert.ok(place.x >= 0 && place.y >= 0 && place.x + place.w <= shot.width && place.y + place.h <= shot.height, `the new main topic is in the window: ${JSON.stringify(place)} in ${shot.width} × ${shot.height}`);
    const drawn = contentShare(shot, { background: place.bg, box: place });
    assert.ok(drawn > 0.5, `the new main topic is drawn: ${drawn} of its pixels differ from the background ${place.bg}`);

    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the red Save icon" });
    await session.keys([KEY.Control, "s"]);
    await session.waitFor(async () => (await session.saveState()) === "saved", { what: "the saved mark", timeoutMs: 30000 });
    await session.screenshot("wide-map-saved");

    const text = readFileSync(mapPath(), "utf8");
    const record = JSON.parse(text);
    assert.equal(text, JSON.stringify(record, null, 2));
    const root = record.content.nodeData;
    assert.equal(countOf(root), MAINS * (KIDS + 1) + 3);
    // Every topic of the map as it was, in its order, besides the two new ones.
    const want = wideRoot();
    assert.deepEqual(root.children.slice(0, MAINS).map((m) => m.id), want.children.map((m) => m.id));
    const added = root.children[MAINS];
    assert.equal(added.topic, "Wide new main");
    // The side it was drawn on is written with it.
    assert.equal(added.direction, side.lhs ? 0 : 1);
    for (let i = 0; i < MAINS; i++) {
      const got = root.children[i];
      const was = want.children[i];
      assert.equal(got.topic, was.topic);
      assert.deepEqual(got.children.map((c) => c.id), was.children.map((c) => c.id));
      for (const c of got.children) {
        if (c.id === leaf.id) assert.deepEqual(c.children.map((k) => k.topic), ["Leaf child"]);
        else assert.equal(c.children, undefined, `${c.id} has no children`);
      }
    }
    assert.ok(root.children.slice(0, MAINS).some((m) => m.children.some((c) => c.id === leaf.id)), "the pressed leaf is in the file");
  });
});
