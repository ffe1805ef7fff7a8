// Reading a map's texts in the real window: fonts copied into the fonts folder while the editor is
// open appear in Map settings' font list and in the top menu's Font submenu; a long note in the
// note preview scrolls under the wheel and its text can be selected with the mouse; the outline
// view scrolls in the interface's scroll area, and Ctrl+Z in one of its rows undoes one typing
// step. Wheel, drag and keys go to the window as real X events (xdotool), so the window's and the
// web view's own handling of them is part of the road. Screenshots of each.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { KEY, desktopAvailable, focusWindow, hasCommand, openMap, pageOrigin, removeProfile, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const hasXdotool = hasCommand("xdotool", ["version"]);
const fonts = ["/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"];
const skip = desktopAvailable() ?? (!hasXdotool ? "no xdotool for real X events" : fonts.find((f) => !existsSync(f)) ? "no DejaVu fonts to copy" : false);
const ID = "1765800000000-7e47a11e";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync("xdotool", args, { timeout: 15000 }).toString().trim();

describe("map texts in the real window", { skip }, () => {
  let profile, session, win, origin;

  before(async () => {
    profile = tempProfile();
    const note = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} of the reading notes, with a **bold** word and \`code\`.`).join("\n\n");
    const many = Array.from({ length: 40 }, (_, i) => ({ id: `t${i}`, topic: `Task ${i + 1}` }));
    const content = {
      nodeData: {
        id: "root",
        topic: "Project",
        children: [
          { id: "n1", topic: "Research", note, children: many },
          { id: "n2", topic: "Writing" },
          { id: "n3", topic: "A topic long enough to reach past the outline's column on the right side of the window, and further still" },
        ],
      },
      arrows: [],
      summaries: [],
      direction: 2,
    };
    writeMapFile(profile, ID, content);
    session = await startEditorDesktop(profile, { extraEnv: { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" } });
    await openMap(session, ID, { ready: () => session.execute(`return document.querySelectorAll("#map .zt-tpc").length > 3;`) });
    origin = await pageOrigin(session);
    win = focusWindow(origin.win);
  });

  after(async () => {
    await session?.close();
    if (profile) await removeProfile(profile);
  });

  const has = (css) => session.execute(`return !!document.querySelector(arguments[0]);`, [css]);
  const waitFor = (css, what) => session.waitFor(() => has(css), { what });
  const waitGone = (css, what) => session.waitFor(async () => !(await has(css)), { what });
  const clickTopic = async (text) =>
    session.command("POST", `/element/${await session.find("xpath", `//*[@id='map']//*[contains(@class,'zt-tpc')][normalize-space(.)='${text}']`)}/click`, {});
  /** The middle of an element, or a point inside it given in fractions of its size, on the X screen. */
  const onScreen = async (css, fx = 0.5, fy = 0.5) => {
    const r = await session.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height };`, [css]);
    return { x: Math.round(origin.x + r.x + r.w * fx), y: Math.round(origin.y + r.y + r.h * fy) };
  };
  const wheelDown = async (css, turns) => {
    const at = await onScreen(css);
    xdotool("mousemove", "--sync", String(at.x), String(at.y));
    xdotool("click", "--repeat", String(turns), "--delay", "20", "5");
    await sleep(300);
  };

  test("fonts copied into the fonts folder while the editor is open appear in Map settings and the Font submenu", async () => {
    const folder = path.join(profile.appData, "fonts");
    mkdirSync(folder, { recursive: true });
    // The map settings show while no topic is selected, as when the map has just opened.
    await waitFor('[data-testid="map-settings"]', "the map settings tab");
    await session.click('[data-testid="map-font"]');
    await session.waitFor(() => session.execute(`return document.querySelectorAll('[role="option"]').length > 0;`), { what: "the font list" });
    assert.deepEqual(await session.execute(`return [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent);`), ["Default"]);
    await session.keys(KEY.Escape);
    await waitGone('[role="option"]', "the list closed");

    copyFileSync(fonts[0], path.join(folder, "DejaVuSerif.ttf"));
    await session.click('[data-testid="map-font"]');
    await session.waitFor(
      () => session.execute(`return [...document.querySelectorAll('[role="option"]')].some((o) => o.textContent === "DejaVu Serif");`),
      { what: "the copied font in the list" },
    );
    await sleep(300);
    await session.screenshot("map-settings-font-copied");
    await session.keys(KEY.Escape);
    await waitGone('[role="option"]', "the list closed");

    copyFileSync(fonts[1], path.join(folder, "DejaVuSansMono.ttf"));
    await session.command("POST", `/element/${await session.find("xpath", "//*[@role='menubar']//*[@role='menuitem'][@aria-label='Zentrove']")}/click`, {});
    await session.waitFor(() => session.execute(`return [...document.querySelectorAll('[role="menuitem"]')].some((m) => m.textContent === "Font");`), { what: "the application menu" });
    const font = await session.find("xpath", "//*[@role='menuitem'][normalize-space(.)='Font']");
    await session.command("POST", `/element/${font}/click`, {});
    await session.waitFor(
      () => session.execute(`return [...document.querySelectorAll('[role="menuitemradio"]')].map((m) => m.textContent).join("|");`).then((t) => t.includes("DejaVu Sans Mono") && t.includes("DejaVu Serif")),
      { what: "both copied fonts in the Font submenu" },
    );
    await sleep(300);
    await session.screenshot("font-submenu-font-copied");
    await session.keys(KEY.Escape);
    await session.keys(KEY.Escape);
  });

  test("a long note scrolls in its preview under the wheel, and its text is selected by a drag", async () => {
    await clickTopic("Research");
    await session.waitFor(() => session.execute(`return document.querySelector('[data-testid^="node-menu-"][data-visible="true"]')?.dataset.testid === "node-menu-node";`), { what: "the node tabs" });
    await session.click('[role="tab"][id$="note"]');
    await session.click('button[aria-label="Preview"]');
    await waitFor(".note-preview p", "the preview");
    await session.screenshot("note-preview-long");
    const before = await session.execute(`
      const box = document.querySelector('[data-testid="note-preview-box"]');
      const preview = box.querySelector(".note-preview");
      return { scrolls: box.scrollHeight > box.clientHeight + 200, clipped: preview.scrollHeight > preview.clientHeight + 1, size: getComputedStyle(preview).fontSize, select: getComputedStyle(preview).userSelect ?? getComputedStyle(preview).webkitUserSelect };`);
    assert.deepEqual(before, { scrolls: true, clipped: false, size: "14px", select: "text" });

    await wheelDown('[data-testid="note-preview-box"]', 60);
    const after = await session.execute(`
      const box = document.querySelector('[data-testid="note-preview-box"]');
      const last = box.querySelector(".note-preview p:last-child").getBoundingClientRect();
      const b = box.getBoundingClientRect();
      return { top: box.scrollTop, lastShown: last.top >= b.top && last.bottom <= b.bottom + 1 };`);
    assert.ok(after.top > 0 && after.lastShown, JSON.stringify(after));
    await session.screenshot("note-preview-long-scrolled");

    // A drag from the start of the last paragraph's first line to the end of its last line selects it.
    const lines = await session.execute(`
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(".note-preview p:last-child"));
      const rects = [...range.getClientRects()];
      const first = rects[0], last = rects[rects.length - 1];
      return { x1: first.left + 1, y1: first.top + first.height / 2, x2: last.right - 1, y2: last.top + last.height / 2 };`);
    const from = { x: Math.round(origin.x + lines.x1), y: Math.round(origin.y + lines.y1) };
    const to = { x: Math.round(origin.x + lines.x2), y: Math.round(origin.y + lines.y2) };
    xdotool("mousemove", "--sync", String(from.x), String(from.y));
    xdotool("mousedown", "1");
    for (let i = 1; i <= 8; i++) {
      xdotool("mousemove", "--sync", String(Math.round(from.x + ((to.x - from.x) * i) / 8)), String(Math.round(from.y + ((to.y - from.y) * i) / 8)));
      await sleep(20);
    }
    xdotool("mouseup", "1");
    await sleep(200);
    assert.match(await session.execute(`return getSelection().toString();`), /Paragraph 40 of the reading notes/);
    await session.screenshot("note-preview-selected");
    await session.click('button[aria-label="Edit"]');
  });

  test("the outline scrolls in the interface's scroll area, and Ctrl+Z in a row undoes one typing step", async () => {
    await session.execute(`document.activeElement?.blur?.(); return true;`);
    await session.click("#map");
    await session.keys([KEY.Control, "o"]);
    await waitFor('[data-testid="outline-overlay"] .outliner-scroll-area [data-radix-scroll-area-viewport] .outliner-container', "the outline in its scroll area");
    // The rows may still be settling when the first turns arrive: turn until the area moves.
    await session.waitFor(
      async () => {
        await wheelDown('[data-testid="outline-overlay"] .outliner-scroll-area', 3);
        return session.execute(`return document.querySelector('[data-testid="outline-overlay"] [data-radix-scroll-area-viewport]').scrollTop > 0;`);
      },
      { what: "the outline scrolled by the wheel" },
    );
    const scrolled = await session.execute(`
      const root = document.querySelector('[data-testid="outline-overlay"] .outliner-scroll-area');
      const viewport = root.querySelector("[data-radix-scroll-area-viewport]");
      return { top: viewport.scrollTop, native: root.scrollHeight > root.clientHeight, bars: [...root.querySelectorAll(":scope > [data-orientation]")].map((b) => b.dataset.orientation).sort() };`);
    assert.ok(scrolled.top > 0, JSON.stringify(scrolled));
    assert.equal(scrolled.native, false);
    assert.deepEqual(scrolled.bars, ["horizontal", "vertical"]);
    await session.screenshot("outline-scroll-area");

    // Two typing steps in a row (moving the caret ends the first), then one Ctrl+Z.
    await session.execute(`document.querySelector('[data-outline-item][data-item-id="n2"]').scrollIntoView({ block: "center" }); return true;`);
    const row = await onScreen('[data-outline-item][data-item-id="n2"]', 0.02, 0.5);
    xdotool("mousemove", "--sync", String(row.x), String(row.y));
    xdotool("click", "1");
    await session.waitFor(() => session.execute(`return document.activeElement?.dataset?.itemId === "n2";`), { what: "the row focused" });
    xdotool("key", "End");
    xdotool("type", "--delay", "40", "ab");
    xdotool("key", "Left", "End");
    xdotool("type", "--delay", "40", "cd");
    const rowText = () => session.execute(`return document.querySelector('[data-outline-item][data-item-id="n2"]').textContent;`);
    await session.waitFor(async () => (await rowText()) === "Writingabcd", { what: "the typing" });
    xdotool("key", "ctrl+z");
    await sleep(300);
    assert.equal(await rowText(), "Writingab");
    await session.screenshot("outline-row-undone-once");
    xdotool("key", "ctrl+z");
    await sleep(300);
    assert.equal(await rowText(), "Writing");
    await session.keys([KEY.Control, "o"]);
    await waitGone('[data-testid="outline-overlay"]', "the outline closed");
  });
});
