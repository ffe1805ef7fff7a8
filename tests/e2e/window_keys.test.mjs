// Keys pressed on the real keyboard reach the page before the window's own shortcuts: the map's
// zoom keys and the Ctrl+K chords act on the map, while the interface itself never zooms. The keys
// are real X events (xdotool through the X test extension), which pass through the GTK window's own
// key handling as a person's keys do; the driver's key actions would skip it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { desktopAvailable, focusWindow, hasCommand, openMap, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const hasXdotool = hasCommand("xdotool", ["version"]);
const skip = desktopAvailable() ?? (hasXdotool ? null : "no xdotool to press real keys");
const ID = "1765800000000-4e75ca1e";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("keys of the real keyboard in the real window", { skip: skip ?? false }, () => {
  let profile, session;

  before(async () => {
    profile = tempProfile();
    const content = {
      nodeData: {
        id: "root",
        topic: "Trip",
        children: [
          { id: "a", topic: "Pack", children: [{ id: "a1", topic: "Tent", children: [{ id: "a11", topic: "Pegs" }] }] },
          { id: "b", topic: "Route", children: [{ id: "b1", topic: "Pass" }] },
        ],
      },
      arrows: [],
      summaries: [],
      direction: 2,
    };
    writeMapFile(profile, ID, content);
    session = await startEditorDesktop(profile);
    await openMap(session, ID, { topics: 6 });
    await session.click("#map .zt-tpc");
    // The keyboard goes to the program's window, as when the user clicked into it.
    focusWindow();
    await sleep(300);
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  /** The map's scale (from its canvas transform), the page's width in CSS pixels and the shown topics. */
  const look = () =>
    session.execute(`
      const t = document.querySelector("#map .map-canvas").style.transform;
      const m = /scale\\(([^)]+)\\)/.exec(t);
      const shown = [...document.querySelectorAll("#map .zt-tpc")].filter((e) => e.offsetParent !== null).map((e) => e.textContent).sort();
      return { scale: m ? Number(m[1]) : 1, width: window.innerWidth, shown, focused: document.activeElement?.className ?? "" };`);
  const press = async (...chords) => {
    for (const chord of chords) {
      execFileSync("xdotool", ["key", "--clearmodifiers", chord]);
      await sleep(120);
    }
    await sleep(400);
  };

  test("Ctrl+=, Ctrl+- and Ctrl+0 zoom the map, never the interface", async () => {
    const start = await look();
    assert.equal(start.focused, "map-container", "the map has the keyboard");
    assert.equal(start.width, 1024);
    assert.equal(start.scale, 1);

    await press("ctrl+equal", "ctrl+equal");
    const bigger = await look();
    assert.ok(bigger.scale > 1.15, `the map grew (scale ${bigger.scale})`);
    assert.equal(bigger.width, 1024, "the interface keeps its size");
    await session.screenshot("window-keys-zoomed-in");

    await press("ctrl+minus", "ctrl+minus", "ctrl+minus", "ctrl+minus");
    const smaller = await look();
    assert.ok(smaller.scale < 0.85, `the map shrank (scale ${smaller.scale})`);
    assert.equal(smaller.width, 1024);

    // The number pad's plus and minus are the same keys to the page.
    await press("ctrl+KP_Add");
    assert.ok((await look()).scale > smaller.scale);
    assert.equal((await look()).width, 1024);

    await press("ctrl+0");
    const reset = await look();
    assert.equal(reset.scale, 1);
    assert.equal(reset.width, 1024);
  });

  test("a zoom key the page leaves alone still reaches the window's own zoom", async () => {
    // Hide the keys from every handler of the page, so the web view hands them back to the window.
    await session.execute(`window.__zt_pass = (e) => e.stopImmediatePropagation(); window.addEventListener("keydown", window.__zt_pass, true); return true;`);
    try {
      await press("ctrl+equal");
      await session.waitFor(async () => (await look()).width < 1024, { what: "the web view's own zoom" });
      assert.equal((await look()).scale, 1, "the map did not see the key");
      await press("ctrl+0");
      await session.waitFor(async () => (await look()).width === 1024, { what: "the web view's zoom reset" });
    } finally {
      await session.execute(`window.removeEventListener("keydown", window.__zt_pass, true); return true;`);
    }
    await session.click("#map .zt-tpc");
  });

  test("Ctrl+K then Ctrl+0 collapses every branch, Ctrl+K then Ctrl+= opens them all and zooms in", async () => {
    assert.equal((await look()).shown.length, 6);
    await press("ctrl+k", "ctrl+0");
    const collapsed = await look();
    assert.deepEqual(collapsed.shown, ["Pack", "Route", "Trip"]);
    assert.equal(collapsed.scale, 1, "the second key of the chord is no zoom reset");
    assert.equal(collapsed.width, 1024);
    await session.screenshot("window-keys-collapsed");

    await press("ctrl+k", "ctrl+equal");
    const expanded = await look();
    assert.equal(expanded.shown.length, 6);
    assert.equal(expanded.width, 1024);
    // The map's own rule: the chord's "=" also zooms in, as Ctrl+= alone does.
    assert.ok(expanded.scale > 1, `the map grew too (scale ${expanded.scale})`);
    await session.screenshot("window-keys-expanded");
  });

  test("a key held down past the repeat delay is one press: a tap that a busy machine draws out stays one key", async () => {
    // xdotool sends a tap's press and release as two requests; a starved xdotool can send the
    // release long after the press, and a display that repeats held keys turns the tap into several
    // (a Left that walks on to the root, a Tab that adds a second child). The test displays repeat none.
    await session.execute(`window.__zt_downs = []; window.__zt_count = (e) => { if (e.key === "F1") window.__zt_downs.push(e.repeat); }; window.addEventListener("keydown", window.__zt_count, true); return true;`);
    try {
      execFileSync("xdotool", ["keydown", "F1"]);
      // Well past the X server's default repeat delay (660 ms) and several of its repeats.
      await sleep(1500);
      execFileSync("xdotool", ["keyup", "F1"]);
      await session.waitFor(async () => (await session.execute(`return window.__zt_downs.length;`)) > 0, { what: "the held key" });
      await sleep(300);
      assert.deepEqual(await session.execute(`return window.__zt_downs;`), [false], "one press, no repeats");
    } finally {
      await session.execute(`window.removeEventListener("keydown", window.__zt_count, true); return true;`);
    }
  });
});
