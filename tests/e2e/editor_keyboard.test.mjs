// Where the keyboard goes when a topic's inline editor ends, in the real window with real X keys.
// The window losing the focus while a topic is typed (another window taken to the front) must not
// end the editor: WebKitGTK blurs the focused element then and gives the focus back on return, and
// an editor that had closed left the keys with nothing, so Return and the arrows did nothing and Tab
// walked the toolbar. A save by Ctrl+S while typing keeps the text and leaves the keys with the map.
// A press on a tool button leaves them there too: the button took the focus (or, as Save turns
// disabled while it saves, dropped it to the page), so the next Tab walked the buttons and Enter
// pressed one.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { buildXHelper, desktopAvailable, focusWindow, hasCommand, openMap, pageOrigin, pressElement, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xdotool", ["version"]) ? null : "no xdotool to press real keys");
const MAPS = { away: "1765950000000-0a0b0e01", save: "1765950000000-0a0b0e02", tools: "1765950000000-0a0b0e03", menu: "1765950000000-0a0b0e04" };
const CREATED = 1765950000000;
const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 15000 }).trim();
const key = (k) => xdotool("key", "--clearmodifiers", k);

describe("the keyboard when a topic's editor ends, in the real window", { skip: skip ?? false }, () => {
  let profile, session, helper, other;

  before(async () => {
    profile = tempProfile();
    for (const id of Object.values(MAPS)) {
      const children = id === MAPS.menu ? [{ id: "alpha", topic: "Alpha" }, { id: "beta", topic: "Beta" }] : undefined;
      writeMapFile(profile, id, { nodeData: { id: "root", topic: "Plan", children: [{ id: "inbox", topic: "Inbox", direction: 1, children }] }, arrows: [], summaries: [], direction: 2 }, { createdAt: CREATED });
    }
    helper = buildXHelper(profile.root, "xstray.c");
    session = await startEditorDesktop(profile);
  });

  after(async () => {
    other?.kill();
    await session?.close();
    profile?.cleanup();
  });

  const stored = (id) => JSON.parse(readFileSync(path.join(profile.appData, "maps", id), "utf8"));
  /** What the keys act on: the editor's text while one is open, the focused element, the selection and Inbox's children. */
  const state = () =>
    session.execute(`
      const box = document.querySelector("#map #input-box");
      const inbox = [...document.querySelectorAll("#map .zt-tpc")].map((t) => t.nodeObj).find((n) => n.id === "inbox");
      const active = document.activeElement;
      return {
        editing: box ? box.textContent : null,
        keys: active === box && box ? "editor" : active && active.closest("#map") ? "map" : active ? active.tagName : null,
        selected: [...document.querySelectorAll("#map .zt-tpc.selected")].map((t) => t.nodeObj.topic),
        children: (inbox.children ?? []).map((c) => c.topic),
      };`);
  const waitState = (want, what) =>
    session.waitFor(async () => {
      const now = await state();
      return Object.entries(want).every(([k, v]) => JSON.stringify(now[k]) === JSON.stringify(v)) ? now : null;
    }, { what, timeoutMs: 10000 }).catch(async (error) => {
      throw new Error(`${error.message}; now ${JSON.stringify(await state())}`);
    });
  /** The keys after the first child `first` of Inbox: Left back to Inbox, Tab and Return make a second. */
  const secondChild = async (first) => {
    key("Left");
    await waitState({ selected: ["Inbox"] }, "back on Inbox");
    key("Tab");
    await waitState({ editing: "New Topic", keys: "editor" }, "the second child's editor");
    key("Return");
    await waitState({ editing: null, keys: "map", children: [first, "New Topic"] }, "two children");
  };
  const start = async (id, topics = 2) => {
    // A map left unsaved by a case before would ask first.
    if ((await session.saveState()) === "unsaved") {
      key("ctrl+s");
      await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the map before saved" });
    }
    await openMap(session, id, { topics });
    await pressElement(session, `#map .zt-tpc[data-nodeid="ztinbox"]`);
    const win = focusWindow();
    await waitState({ selected: ["Inbox"], keys: "map" }, "Inbox selected, the keys with the map");
    return win;
  };

  test("the window away and back while a topic is typed: the editor is still open and every key after it acts", async () => {
    const win = await start(MAPS.away);
    key("Tab");
    await waitState({ editing: "New Topic", keys: "editor" }, "the new child's editor");
    xdotool("type", "--delay", "40", "Idea");
    await waitState({ editing: "Idea" }, "the typed text");

    // Another window takes the focus, then the program's window gets it back.
    other = spawn(helper, ["Other window"], { stdio: ["ignore", "pipe", "inherit"] });
    const otherWin = await new Promise((resolve) => other.stdout.once("data", (d) => resolve(String(d).trim())));
    xdotool("windowfocus", "--sync", otherWin);
    await session.waitFor(() => session.execute(`return !document.hasFocus();`), { what: "the page without the focus" });
    assert.deepEqual((await state()).editing, "Idea", "the editor stays open while the window is away");
    xdotool("windowfocus", "--sync", win);
    await session.waitFor(() => session.execute(`return document.hasFocus();`), { what: "the page with the focus again" });
    await waitState({ editing: "Idea", keys: "editor" }, "the editor with the keys again");

    xdotool("type", "--delay", "40", " two");
    key("Return");
    await waitState({ editing: null, keys: "map", children: ["Idea two"], selected: ["Idea two"] }, "the text kept, the keys with the map");
    await secondChild("Idea two");
    await session.screenshot("editor-keyboard-window-away");
  });

  test("Ctrl+S while a topic is typed: the text is saved and the next keys act on the map", async () => {
    await start(MAPS.save);
    key("Tab");
    await waitState({ editing: "New Topic", keys: "editor" }, "the new child's editor");
    xdotool("type", "--delay", "40", "Saved idea");
    await waitState({ editing: "Saved idea" }, "the typed text");
    key("ctrl+s");
    await session.waitFor(() => stored(MAPS.save).updatedAt > CREATED, { what: "the map file written" });
    assert.deepEqual(stored(MAPS.save).content.nodeData.children[0].children.map((c) => c.topic), ["Saved idea"]);
    await waitState({ editing: null, keys: "map", selected: ["Saved idea"] }, "the editor ended, the keys with the map");

    await secondChild("Saved idea");
    await session.screenshot("editor-keyboard-after-save");
  });

  /** A real X press (of `button`, 1 the left) at the middle of what `selector` finds. */
  const press = async (selector, button = "1") => {
    const origin = await pageOrigin(session);
    const at = await session.execute(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
      [selector],
    );
    xdotool("mousemove", String(origin.x + at.x), String(origin.y + at.y));
    xdotool("click", button);
  };

  test("a real press on a toolbar button: the next Tab and Enter still act on the selected topic", async () => {
    await start(MAPS.tools);
    const children = [];
    for (const label of ["Zoom In", "Center", "Save"]) {
      await press(`button[aria-label="${label}"], button[title="${label}"]`);
      key("Tab");
      await waitState({ editing: "New Topic", keys: "editor" }, `the editor of a child added after a press on ${label}`);
      key("Return");
      children.push("New Topic");
      await waitState({ editing: null, keys: "map", children }, `the child kept after a press on ${label}`);
      key("Left");
      await waitState({ selected: ["Inbox"] }, "back on Inbox");
    }
    assert.equal(await session.execute(`return location.pathname;`), "/edit", "still on the map");
    await session.screenshot("editor-keyboard-toolbar");
  });

  test("an entry of the topic's context menu chosen with the pointer: the next Tab acts on the topic", async () => {
    await start(MAPS.menu, 4);
    const order = () => session.execute(`return [...document.querySelectorAll("#map .zt-tpc")].map((t) => t.nodeObj).find((n) => n.id === "inbox").children.map((c) => c.topic);`);
    await press(`#map .zt-tpc[data-nodeid="ztalpha"]`, "3");
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="node-context-menu"]');`), { what: "the context menu" });
    await press(`[data-testid="node-context-menu"] button[data-label="operation.moveDown"]`);
    await session.waitFor(async () => (await order()).join() === "Beta,Alpha", { what: "Alpha moved down" });
    await waitState({ selected: ["Alpha"], keys: "map" }, "Alpha selected, the keys with the map");
    key("Tab");
    await waitState({ editing: "New Topic", keys: "editor" }, "the editor of a child of Alpha");
    key("Return");
    await session.waitFor(
      () => session.execute(`return [...document.querySelectorAll("#map .zt-tpc")].map((t) => t.nodeObj).find((n) => n.id === "alpha").children?.map((c) => c.topic).join() === "New Topic";`),
      { what: "the child under Alpha" },
    );
    await session.screenshot("editor-keyboard-context-menu");
  });
});
