// The editor's main road in the real window: a new map, a child and a sibling by keyboard, the
// Save icon, Ctrl+S and the file on disk, and reopening it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { desktopAvailable, freePort, startDesktop, tempProfile } from "./harness.mjs";

const skip = desktopAvailable();
const ID = "1765800000000-e2e0cafe";
const KEY = { Tab: "\uE004", Enter: "\uE007", Control: "\uE009", Escape: "\uE00C" };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("editor in the real window", { skip: skip ?? false }, () => {
  let profile, session;

  before(async () => {
    profile = tempProfile();
    session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
    await session.waitFor(() => session.execute(`return (document.getElementById("zentrove-app")?.childElementCount ?? 0) > 0;`), { what: "the interface" });
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const go = (to) => session.execute(`history.pushState({}, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate")); return true;`, [to]);
  const keys = (...seq) => {
    const actions = [];
    for (const k of seq) {
      if (Array.isArray(k)) {
        for (const m of k) actions.push({ type: "keyDown", value: m });
        for (const m of [...k].reverse()) actions.push({ type: "keyUp", value: m });
      } else {
        for (const ch of k) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
      }
    }
    return session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  };
  const click = async (css) => {
    const el = await session.command("POST", "/element", { using: "css selector", value: css });
    await session.command("POST", `/element/${Object.values(el)[0]}/click`, {});
  };
  const topics = () => session.execute(`return [...document.querySelectorAll("#map .zt-tpc")].map((t) => t.textContent);`);
  const saveState = () => session.execute(`return document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") ?? null;`);
  const mapPath = () => path.join(profile.appData, "maps", ID);

  test("new map, Tab, a topic, Enter, Ctrl+S: the file on disk; reopened from the library route", async () => {
    await go(`/edit?id=${ID}`);
    await session.waitFor(async () => (await topics()).length === 1, { what: "the new map" });
    assert.deepEqual(await topics(), ["New Mind Map"]);
    // The first visit shows the shortcuts once; it closes with Escape like every dialog.
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="shortcuts-dialog"]');`), { what: "the shortcuts dialog" });
    await keys(KEY.Escape);
    await session.waitFor(() => session.execute(`return !document.querySelector('[data-testid="shortcuts-dialog"]');`), { what: "the dialog closed" });
    await click("#map .zt-tpc");
    await keys(KEY.Tab);
    await sleep(200);
    await keys("Research", KEY.Enter);
    await sleep(200);
    await keys(KEY.Enter);
    await sleep(200);
    await keys("Writing", KEY.Enter);
    await session.waitFor(async () => (await saveState()) === "unsaved", { what: "the red Save icon" });
    const red = await session.execute(`return getComputedStyle(document.querySelector('[data-testid="save-button"] svg')).color;`);
    // The kit's red, in whichever colour notation the web view reports it.
    assert.match(red, /^(rgb\(2[0-9]{2}, [0-9]{1,2}, [0-9]{1,2}\)|oklch\(0\.6\d* 0\.2\d* 2\d)/);

    await keys([KEY.Control, "s"]);
    await session.waitFor(() => existsSync(mapPath()), { what: "the map file" });
    await session.waitFor(async () => (await saveState()) !== "unsaved", { what: "the saved mark" });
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

    await go("/maps");
    await session.waitFor(() => session.execute(`return !document.querySelector('[data-testid="editor-page"]');`), { what: "the library" });
    await go(`/edit?id=${ID}`);
    await session.waitFor(async () => (await topics()).length === 3, { what: "the reopened map" });
    assert.deepEqual(await topics(), ["New Mind Map", "Research", "Writing"]);
    assert.equal(await saveState(), "clean");
  });
});
