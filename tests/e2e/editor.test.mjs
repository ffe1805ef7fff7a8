// The editor's main road in the real window: a new map, a child and a sibling by keyboard, the
// Save icon, Ctrl+S and the file on disk, and reopening it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { KEY, desktopAvailable, pressAt, pressElement, startEditorDesktop, tempProfile } from "./harness.mjs";

const skip = desktopAvailable();
const ID = "1765800000000-e2e0cafe";
const BRANCHES_ID = "1765800000001-e2e0c010";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("editor in the real window", { skip: skip ?? false }, () => {
  let profile, session;

  before(async () => {
    profile = tempProfile();
    session = await startEditorDesktop(profile);
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const mapPath = () => path.join(profile.appData, "maps", ID);

  test("new map, Tab, a topic, Enter, Ctrl+S: the file on disk; reopened from the library route", async () => {
    await session.go(`/edit?id=${ID}`);
    await session.waitFor(async () => (await session.topics()).length === 1, { what: "the new map" });
    assert.deepEqual(await session.topics(), ["New Mind Map"]);
    // The first visit shows the shortcuts once; it closes with Escape like every dialog.
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="shortcuts-dialog"]');`), { what: "the shortcuts dialog" });
    await session.keys(KEY.Escape);
    await session.waitFor(() => session.execute(`return !document.querySelector('[data-testid="shortcuts-dialog"]');`), { what: "the dialog closed" });
    await session.click("#map .zt-tpc");
    await session.keys(KEY.Tab);
    await sleep(200);
    await session.keys("Research", KEY.Enter);
    await sleep(200);
    await session.keys(KEY.Enter);
    await sleep(200);
    await session.keys("Writing", KEY.Enter);
    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the red Save icon" });
    const red = await session.execute(`return getComputedStyle(document.querySelector('[data-testid="save-button"] svg')).color;`);
    // The kit's red, in whichever colour notation the web view reports it.
    assert.match(red, /^(rgb\(2[0-9]{2}, [0-9]{1,2}, [0-9]{1,2}\)|oklch\(0\.6\d* 0\.2\d* 2\d)/);

    await session.keys([KEY.Control, "s"]);
    await session.waitFor(() => existsSync(mapPath()), { what: "the map file" });
    await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the saved mark" });
    const text = readFileSync(mapPath(), "utf8");
    assert.ok(!text.endsWith("\n"));
    const record = JSON.parse(text);
    assert.equal(text, JSON.stringify(record, null, 2));
    assert.equal(record.id, ID);
    assert.deepEqual(record.content.nodeData.children.map((c) => c.topic), ["Research", "Writing"]);
    // The index is written right after the map file, while the button may still say "saving".
    const indexFile = path.join(profile.appData, ".map-updated-at.json");
    const indexed = () => {
      try {
        return JSON.parse(readFileSync(indexFile, "utf8"))[ID] === record.updatedAt;
      } catch {
        return false; // not there yet, or caught mid-write
      }
    };
    await session.waitFor(indexed, { what: "the index entry" });
    await session.screenshot("editor-small-map");

    await session.go("/maps");
    await session.waitFor(() => session.execute(`return !document.querySelector('[data-testid="editor-page"]');`), { what: "the library" });
    await session.go(`/edit?id=${ID}`);
    await session.waitFor(async () => (await session.topics()).length === 3, { what: "the reopened map" });
    assert.deepEqual(await session.topics(), ["New Mind Map", "Research", "Writing"]);
    assert.equal(await session.saveState(), "clean");

    // Two levels under a main topic: the sub-branch lines and the expander in the real window.
    await session.click("#map .rhs > .zt-wrapper:last-child > .zt-parent > .zt-tpc");
    await session.keys(KEY.Tab);
    await sleep(200);
    await session.keys("Draft", KEY.Enter);
    await sleep(200);
    await session.keys(KEY.Tab);
    await sleep(200);
    await session.keys("Outline", KEY.Enter);
    await session.waitFor(async () => (await session.topics()).includes("Outline"), { what: "the second level" });
    assert.deepEqual(await session.topics(), ["New Mind Map", "Research", "Writing", "Draft", "Outline"]);
    const lines = await session.execute(`return document.querySelectorAll('#map .rhs > .zt-wrapper > svg.subLines path').length;`);
    assert.ok(lines >= 1, "the sub-branch lines are drawn");
    await sleep(400);
    await session.screenshot("editor-sub-topics");
  });

  test("Shift+Enter and Enter on main topics: every branch keeps its colour from its main line down", async () => {
    const main = (id, topic) => ({ id, topic, children: [{ id: id + "1", topic: topic + " one" }, { id: id + "2", topic: topic + " two" }] });
    mkdirSync(path.join(profile.appData, "maps"), { recursive: true });
    const content = { nodeData: { id: "root", topic: "Colours", children: [main("a", "Alpha"), main("b", "Beta"), main("c", "Gamma")] }, arrows: [], summaries: [], direction: 1 };
    writeFileSync(path.join(profile.appData, "maps", BRANCHES_ID), JSON.stringify({ id: BRANCHES_ID, createdAt: 1765800000001, updatedAt: 1765800000001, content }));
    // The open map is saved first, so that opening another asks nothing.
    if ((await session.saveState()) === "unsaved") {
      await session.keys([KEY.Control, "s"]);
      await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the open map saved" });
    }
    await session.go(`/edit?id=${BRANCHES_ID}`);
    await session.waitFor(async () => (await session.topics()).includes("Gamma two"), { what: "the map of three branches" });
    if (await session.execute(`return !!document.querySelector('[data-testid="shortcuts-dialog"]');`)) await session.keys(KEY.Escape);
    const topic = (text) => `#map .zt-main > .zt-wrapper > .zt-parent > .zt-tpc[data-nodeid="zt${text}"]`;
    // A main topic before the second one, and one after the first: each moves the palette of the branches after it.
    await session.click(topic("b"));
    await session.keys([KEY.Shift, KEY.Enter]);
    await sleep(200);
    await session.keys("Inserted", KEY.Enter);
    await sleep(200);
    await session.click(topic("a"));
    await session.keys(KEY.Enter);
    await sleep(200);
    await session.keys("Added", KEY.Enter);
    await session.waitFor(async () => (await session.topics()).includes("Added"), { what: "the two new main topics" });
    const branches = await session.execute(`
      const wrappers = [...document.querySelectorAll("#map .zt-main > .zt-wrapper")];
      const mains = [...document.querySelectorAll("#map svg.lines path")].map((p) => p.getAttribute("stroke"));
      return wrappers.map((w, i) => ({
        topic: w.querySelector(".zt-tpc").textContent,
        main: mains[i],
        subs: [...w.querySelectorAll(":scope > svg.subLines path")].map((p) => p.getAttribute("stroke")),
      }));`);
    assert.deepEqual(branches.map((b) => b.topic), ["Alpha", "Added", "Inserted", "Beta", "Gamma"]);
    assert.equal(new Set(branches.map((b) => b.main)).size, 5, "five main colours");
    for (const b of branches) for (const s of b.subs) assert.equal(s, b.main, `${b.topic}: sub-branch lines of ${s} under a main line of ${b.main}`);
    assert.ok(branches.find((b) => b.topic === "Gamma").subs.length > 0);
    // For the picture: the selection, the first-use tutorial and the side panel out of the way.
    await pressAt(session, 60, 300);
    await session.waitFor(() => session.execute(`return !document.querySelector("#map .zt-tpc.selected");`), { what: "the selection to go" });
    if (await session.execute(`return !!document.querySelector('[data-testid="first-use-tutorial"]');`)) await pressElement(session, '[data-testid="first-use-tutorial"] button[aria-label="Close"]');
    await pressElement(session, '[data-testid="node-menu-toggle"]');
    await pressElement(session, '[data-testid="tool-buttons"] [data-tool="zoomOut"]');
    await sleep(600);
    await session.screenshot("editor-main-topics-inserted");
  });
});
