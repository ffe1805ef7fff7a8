// The search bar in the real window, with real X keys (xdotool through the X test extension): keys
// typed right after Ctrl+F go to the search box, never to the note that had the keyboard, and a query
// typed key by key ends with its hit on screen, however the glides to the hits before it ran.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { desktopAvailable, focusWindow, hasCommand, openMap, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const hasXdotool = hasCommand("xdotool", ["version"]);
const skip = desktopAvailable() ?? (hasXdotool ? null : "no xdotool to press real keys");
const ID = "1765800000000-5ea4c0b1";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Each longer prefix of "venue" first matches another topic, far from the one before it: typing it
// asks for a new glide while the last one still runs. Nothing else holds a "v".
const SPECIAL = { 3: "Visa forms", 56: "Vegan menu", 8: "Vendors", 50: "Venus room", 15: "Venue" };

describe("the search bar with real keys in the real window", { skip: skip ?? false }, () => {
  let profile, session, win;

  before(async () => {
    profile = tempProfile();
    const children = Array.from({ length: 60 }, (_, i) => ({ id: `t${i}`, topic: SPECIAL[i] ?? `Topic ${i}` }));
    const content = { nodeData: { id: "root", topic: "Offsite", children }, arrows: [], summaries: [], direction: 1 };
    writeMapFile(profile, ID, content);
    session = await startEditorDesktop(profile);
    await openMap(session, ID, { topics: 61 });
    // The keyboard goes to the program's window, as when the user clicked into it.
    win = focusWindow();
    await sleep(300);
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const look = () =>
    session.execute(`
      const box = document.querySelector('[data-testid="search-bar"] input');
      const note = document.querySelector('textarea[aria-label="Note"]');
      return { query: box ? box.value : null, note: note ? note.value : null, counter: document.querySelector('[data-testid="search-counter"]')?.textContent ?? null,
        focused: document.activeElement === box ? "search" : document.activeElement === note ? "note" : document.activeElement?.tagName ?? null };`);
  const closeSearch = async () => {
    execFileSync("xdotool", ["key", "--clearmodifiers", "Escape"]);
    await session.waitFor(async () => (await look()).query === null, { what: "the search bar closed" });
  };

  // Queries that match nothing, so the selection and the note shown stay as they are.
  test("letters typed right after Ctrl+F land in the search box, not in the note", async () => {
    await session.click("#map .zt-tpc");
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="node-menu-node"][data-visible="true"] [role="tab"][id$="note"]');`), { what: "the node tabs" });
    await session.click('[data-testid="node-menu-node"] [role="tab"][id$="note"]');
    await session.waitFor(() => session.execute(`return !!document.querySelector('textarea[aria-label="Note"]');`), { what: "the note box" });
    await session.click('textarea[aria-label="Note"]');
    await session.waitFor(async () => (await look()).focused === "note", { what: "the note to take the keyboard" });
    // The note's own text through the driver; the keys under test are the real ones below.
    await session.command("POST", `/element/${await session.find("css selector", 'textarea[aria-label="Note"]')}/value`, { text: "Send within 24h." });
    await session.waitFor(async () => (await look()).note === "Send within 24h.", { what: "the note typed" });
    // The shortcut and the letters in one go, as fast as the keyboard sends them.
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+f", "type", "--delay", "12", "xyz"]);
    await session.waitFor(async () => (await look()).query === "xyz", { what: "the query typed", timeoutMs: 5000 }).catch(() => undefined);
    const seen = await look();
    await session.screenshot("search-bar-after-ctrl-f");
    assert.deepEqual(seen, { query: "xyz", note: "Send within 24h.", counter: null, focused: "search" });
    await closeSearch();

    // Ctrl+F while the bar is shown already also takes the keyboard from the note.
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+f", "type", "--delay", "12", "xyz"]);
    await session.waitFor(async () => (await look()).query === "xyz", { what: "the first query" });
    await session.click('textarea[aria-label="Note"]');
    await session.waitFor(async () => (await look()).focused === "note", { what: "the note to take the keyboard again" });
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+f", "type", "--delay", "12", "zyx"]);
    await session.waitFor(async () => (await look()).query === "xyzzyx", { what: "the letters in the search box", timeoutMs: 5000 }).catch(() => undefined);
    assert.deepEqual(await look(), { query: "xyzzyx", note: "Send within 24h.", counter: null, focused: "search" });
    await closeSearch();
  });

  test("letters typed right after Ctrl+F land in the search box, not in the topic being edited", async () => {
    const rootText = () => session.execute(`return document.querySelector("#map .zt-root .zt-tpc, #map .zt-tpc")?.textContent ?? null;`);
    await session.click("#map .zt-tpc");
    await session.waitFor(async () => (await look()).focused !== "note", { what: "the map to take the keyboard" });
    execFileSync("xdotool", ["key", "--clearmodifiers", "F2"]);
    await session.waitFor(() => session.execute(`return !!document.activeElement?.isContentEditable;`), { what: "the topic editor" });
    execFileSync("xdotool", ["type", "--delay", "20", "offsite plan"]);
    await session.waitFor(() => session.execute(`return document.activeElement?.textContent === "offsite plan";`), { what: "the topic typed" });
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+f", "type", "--delay", "12", "xyz"]);
    await session.waitFor(async () => (await look()).query === "xyz", { what: "the query typed", timeoutMs: 5000 }).catch(() => undefined);
    await session.screenshot("search-bar-after-topic-edit");
    assert.deepEqual({ query: (await look()).query, focused: (await look()).focused, topic: await rootText() }, { query: "xyz", focused: "search", topic: "offsite plan" });
    await closeSearch();
  });

  test("typing a query key by key ends with its hit on screen", async () => {
    await session.click("#map .zt-tpc");
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+f"]);
    await session.waitFor(async () => (await look()).focused === "search", { what: "the search box to take the keyboard" });
    // A key each 130 ms: each prefix asks for a glide while the one before it still runs.
    execFileSync("xdotool", ["type", "--delay", "130", "venue"]);
    await session.waitFor(async () => (await look()).counter === "1/1 results", { what: "the hit counted" });
    // The hit ends inside the window, and the map stands still there.
    let last = null;
    const place = () =>
      session.execute(`
        const c = document.querySelector("#map .map-container").getBoundingClientRect();
        const hit = [...document.querySelectorAll("#map .zt-tpc")].find((e) => e.textContent === "Venue");
        const r = hit.getBoundingClientRect();
        return { transform: document.querySelector("#map .map-canvas").style.transform, selected: hit.classList.contains("selected"),
          inside: r.top >= c.top && r.bottom <= c.bottom && r.left >= c.left && r.right <= c.right };`);
    await session
      .waitFor(
        async () => {
          const now = await place();
          const still = last !== null && now.transform === last.transform && now.inside;
          last = now;
          return still;
        },
        { what: "the hit on screen", stepMs: 200, timeoutMs: 5000 },
      )
      .catch(() => undefined);
    await session.screenshot("search-bar-venue");
    assert.deepEqual({ selected: last.selected, inside: last.inside }, { selected: true, inside: true }, JSON.stringify(last));
    await closeSearch();
  });
});
