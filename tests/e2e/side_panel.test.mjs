// The side panel's main road in the real window: the map settings, a node's colour, icon, tag,
// picture from a local file (through the native file dialog) and note, the link-line tab, the theme
// and branch style, then Ctrl+S, and every change in the map file on disk. Screenshots of the three
// tab groups. The file dialog is answered with xdotool, as a user would type a path into it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { rgbPng } from "../common/png.mjs";
import { KEY, desktopAvailable, hasCommand, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const hasXdotool = hasCommand("xdotool", ["version"]);
const skip = desktopAvailable() ?? (hasXdotool ? null : "no xdotool to answer the native file dialog");
const ID = "1765800000000-51de9a4e";
// A map saved with its own look: Dracula, Tree Branch, a text colour and compact spacing.
const STYLED = "1765800000000-d7ac01a5";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** An opaque RGB PNG of the given size, one colour. */
const png = (width, height, rgb) => rgbPng(width, height, () => rgb);

describe("side panel in the real window", { skip: skip ?? false }, () => {
  let profile, session, picture;

  before(async () => {
    profile = tempProfile();
    const content = {
      nodeData: { id: "root", topic: "Project", children: [{ id: "n1", topic: "Research" }, { id: "n2", topic: "Writing" }] },
      arrows: [{ id: "ar1", label: "feeds", from: "n1", to: "n2", delta1: { x: 40, y: -60 }, delta2: { x: 40, y: 60 } }],
      summaries: [],
      direction: 2,
    };
    writeMapFile(profile, ID, content);
    const styled = {
      nodeData: { id: "sroot", topic: "Styled", children: [{ id: "s1", topic: "Night" }, { id: "s2", topic: "Day" }] },
      arrows: [],
      summaries: [],
      direction: 2,
      theme: { name: "Dracula", type: "dark", palette: ["#8be9fd", "#50fa7b"], cssVar: { "--bgcolor": "#282a36" } },
      compact: true,
      meta: { branchStyle: "markmap", textColor: "#ffcc00" },
    };
    writeMapFile(profile, STYLED, styled);
    picture = path.join(profile.root, "sunset.png");
    writeFileSync(picture, png(800, 600, [240, 140, 60]));
    session = await startEditorDesktop(profile);
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const find = (using, value) => session.find(using, value);
  const clickText = async (text) => session.command("POST", `/element/${await find("xpath", `//*[@role='option'][normalize-space(.)='${text}']`)}/click`, {});
  const type = async (css, text) => {
    const el = await find("css selector", css);
    await session.command("POST", `/element/${el}/clear`, {});
    await session.command("POST", `/element/${el}/value`, { text });
  };
  const has = (css) => session.execute(`return !!document.querySelector(arguments[0]);`, [css]);
  const waitFor = (css, what) => session.waitFor(() => has(css), { what });
  const waitGone = (css, what) => session.waitFor(async () => !(await has(css)), { what });
  const visibleGroup = () => session.execute(`return document.querySelector('[data-testid^="node-menu-"][data-visible="true"]')?.dataset.testid ?? null;`);
  const clickTopic = async (text) =>
    session.command("POST", `/element/${await find("xpath", `//*[@id='map']//*[contains(@class,'zt-tpc')][normalize-space(.)='${text}']`)}/click`, {});
  const mapFile = () => JSON.parse(readFileSync(path.join(profile.appData, "maps", ID), "utf8"));

  test("map settings, node colour, icon, tag, local picture, note, link line, theme and branch style reach the file", async () => {
    await session.go(`/edit?id=${ID}`);
    await session.waitFor(async () => (await session.execute(`return document.querySelectorAll("#map .zt-tpc").length;`)) === 3, { what: "the map" });
    await waitFor('[data-testid="shortcuts-dialog"]', "the first-visit shortcuts dialog");
    await session.keys(KEY.Escape);
    await waitGone('[data-testid="shortcuts-dialog"]', "the dialog closed");
    await session.click('[data-testid="first-use-tutorial"] button[aria-label="Close"]');
    await waitFor('[data-testid="map-settings"]', "the map settings tab");
    assert.equal(await visibleGroup(), "node-menu-map");
    await session.screenshot("side-panel-map-settings");

    // Theme and branch style.
    await session.click('[data-testid="map-theme"]');
    await clickText("Dracula");
    await session.click('[data-testid="map-branch-style"]');
    await session.waitFor(() => session.execute(`return document.querySelectorAll('[data-testid="branch-style-preview"] .zt-tpc').length === 49;`), { what: "seven previews" });
    await session.waitFor(() => session.execute(`return [...document.querySelectorAll('[data-testid="branch-style-preview"]')].every((b) => b.style.opacity === "1");`), { what: "the previews drawn" });
    await sleep(400);
    await session.screenshot("side-panel-branch-style-list");
    await session.command("POST", `/element/${await find("xpath", "//*[@role='option'][.//span[normalize-space(.)='Hand-drawn']]")}/click`, {});
    await waitGone('[data-testid="branch-style-preview"]', "the previews gone with the list");

    // A node: colour, icon, tag.
    await clickTopic("Research");
    await session.waitFor(async () => (await visibleGroup()) === "node-menu-node", { what: "the node tabs" });
    await session.click('[data-testid="node-color"]');
    await type('input[aria-label="Hex"]', "#e53935");
    await session.keys(KEY.Escape);
    await session.click('[data-testid="node-icons"] button:nth-child(6)');
    await type('[data-testid="node-tags"]', "research");
    await sleep(400);
    await session.screenshot("side-panel-node-general");

    // In a small window the tab scrolls, and its bar takes room of its own beside the fields.
    const size = await session.command("GET", "/window/rect");
    await session.command("POST", "/window/rect", { width: 900, height: 600 });
    await session.waitFor(() => session.execute(`return innerWidth === 900 && innerHeight === 600;`), { what: "the window at 900 by 600" });
    await sleep(400);
    await session.screenshot("side-panel-node-general-900x600");
    const tab = await session.execute(`
      const el = document.querySelector('[data-testid="node-menu-node"] [role="tabpanel"][data-state="active"]');
      const inside = el.getBoundingClientRect().left + el.clientLeft + el.clientWidth;
      const rights = [...el.querySelectorAll("input, button, [role=slider]")].map((e) => e.getBoundingClientRect().right);
      return { scrolls: el.scrollHeight > el.clientHeight, bar: el.offsetWidth - el.clientWidth, past: Math.max(...rights) - inside };`);
    assert.equal(tab.scrolls, true);
    assert.ok(tab.bar > 0, `the bar takes no room of its own: ${JSON.stringify(tab)}`);
    assert.ok(tab.past <= 0.5, `a field reaches under the bar: ${JSON.stringify(tab)}`);
    await session.command("POST", "/window/rect", { width: size.width, height: size.height });

    // A picture from a local file through the native dialog.
    await session.click('[role="tab"][id$="image"]');
    await waitFor('[data-testid="image-selector"]', "the image tab");
    await session.click('[data-testid="image-type"]');
    await clickText("Local Image");
    await session.click('[data-testid="select-local-image"]');
    const win = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Select Local Image"], { timeout: 15000 }).toString().trim().split("\n")[0];
    execFileSync("xdotool", ["windowfocus", "--sync", win]);
    await sleep(300);
    execFileSync("xdotool", ["key", "--window", win, "ctrl+l"]);
    await sleep(300);
    execFileSync("xdotool", ["type", "--delay", "20", picture]);
    await sleep(300);
    execFileSync("xdotool", ["key", "Return"]);
    await session.waitFor(() => session.execute(`return document.querySelector('[data-testid="image-width"]')?.value === "200";`), { what: "the picture's size", timeoutMs: 15000 });
    assert.equal(await session.execute(`return document.querySelector('[data-testid="image-height"]').value;`), "150");
    await session.waitFor(() => session.execute(`const img = document.querySelector("#map .zt-tpc img"); return !!img && img.complete && img.naturalWidth === 800;`), { what: "the picture in the topic" });

    // A note.
    await session.click('[role="tab"][id$="note"]');
    await type('textarea[aria-label="Note"]', "Read **three** papers");
    await sleep(400);

    // The link line.
    await session.click('#map .svg-label[data-type="arrow"]');
    await waitFor('[data-testid="arrow-settings"]', "the link-line tab");
    await session.waitFor(async () => (await visibleGroup()) === "node-menu-arrow", { what: "the link-line group shown" });
    await session.click('[data-testid="arrow-bidirectional"]');
    await session.screenshot("side-panel-link-line");

    await session.keys([KEY.Control, "s"]);
    await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the save" });
    await session.waitFor(() => mapFile().updatedAt > 1765800000000, { what: "the file written" });
    const { content } = mapFile();
    const research = content.nodeData.children.find((n) => n.id === "n1");
    assert.equal(research.style.color, "#e53935");
    assert.deepEqual(research.icons, ["\u{1F4A1}"]);
    assert.deepEqual(research.tags, ["research"]);
    assert.equal(research.note, "Read **three** papers");
    assert.match(research.image.url, new RegExp(`^local-image:images/${ID}/[0-9a-f]{64}\\.png$`));
    assert.deepEqual([research.image.width, research.image.height], [200, 150]);
    const stored = readdirSync(path.join(profile.appData, "images", ID));
    assert.equal(stored.length, 1);
    assert.ok(existsSync(path.join(profile.appData, "images", ID, research.image.url.split("/").pop())));
    assert.equal(content.theme.name, "Dracula");
    assert.equal(content.meta.branchStyle, "handDrawn");
    assert.equal(content.arrows[0].bidirectional, true);
  });

  test("another map opened shows its own theme, branch style, text colour and spacing; a colour chosen changes only the colour in its file", async () => {
    const panel = () =>
      session.execute(`const el = (id) => document.querySelector('[data-testid="' + id + '"]');
        return { theme: el("map-theme")?.textContent, style: el("map-branch-style")?.textContent, color: el("map-text-color")?.getAttribute("aria-label"), compact: el("map-compact")?.getAttribute("aria-checked") };`);
    const styledFile = () => JSON.parse(readFileSync(path.join(profile.appData, "maps", STYLED), "utf8"));
    // The map opened in place of the last one has nothing selected: the map settings show.
    await session.go(`/edit?id=${STYLED}`);
    await session.waitFor(async () => (await session.topics()).includes("Night"), { what: "the styled map" });
    await session.waitFor(async () => (await visibleGroup()) === "node-menu-map", { what: "the map settings tab" });
    const own = { theme: "Dracula", style: "Tree Branch", color: "#ffcc00", compact: "true" };
    const shows = (want) => async () => {
      const seen = await panel();
      return Object.keys(want).every((k) => seen[k] === want[k]);
    };
    await session.waitFor(shows(own), { what: "the map's own settings in the panel" });
    await session.screenshot("side-panel-map-settings-own-look");

    await session.click('[data-testid="map-text-color"]');
    await type('input[aria-label="Hex"]', "#2e7d32");
    await session.keys(KEY.Escape);
    await session.waitFor(shows({ ...own, color: "#2e7d32" }), { what: "the new colour beside the map's other settings" });
    await session.keys([KEY.Control, "s"]);
    await session.waitFor(() => styledFile().updatedAt > 1765800000000, { what: "the styled map written" });
    await session.screenshot("side-panel-map-settings-colour-saved");
    const { content } = styledFile();
    assert.equal(content.theme.name, "Dracula");
    assert.equal(content.theme.cssVar["--main-color"], "#2e7d32");
    assert.deepEqual(content.meta, { branchStyle: "markmap", textColor: "#2e7d32" });
    assert.equal(content.compact, true);
  });
});
