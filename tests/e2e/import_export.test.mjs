// Import, export and fonts in the real window: an .xmind archive and a map JSON file imported from
// the library and opened in the editor; a map exported as PNG, PDF and Markdown through the native
// save dialog (answered at the keyboard by tests/e2e/xdialog.c) with the three files checked on
// disk; the Font submenu switching the map to a font of the fonts folder.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { KEY, buildXHelper, desktopAvailable, freePort, reloadPage, repoRoot, screenshotDir, seenEditorIntroductions, startDesktop, tempProfile } from "./harness.mjs";
import { webpFrame } from "../common/webp_frame.mjs";
import { readPng } from "../common/png.mjs";

const require = createRequire(path.join(repoRoot, "ui/package.json"));
const { zipSync, strToU8 } = require("fflate");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Builds the dialog helper once; answers its path, or a reason why it cannot run here. */
function dialogHelper(root) {
  try {
    return { path: buildXHelper(root, "xdialog.c") };
  } catch (error) {
    return { reason: `the dialog helper does not build: ${String(error.stderr ?? error.message).slice(0, 200)}` };
  }
}

/** Answers the next native file chooser; resolves with the helper's exit code. */
function answerChooser(helper, ...args) {
  return new Promise((resolve) => {
    const child = spawn(helper, args, { stdio: "ignore" });
    child.on("exit", (code) => resolve(code));
  });
}

/** The XMind archive of the road: content.json with a relationship and a folded branch. */
function xmindArchive() {
  const sheets = [
    {
      id: "sheet-1",
      title: "Sheet 1",
      rootTopic: {
        id: "x-root",
        title: "Holiday",
        children: {
          attached: [
            { id: "x-beach", title: "Beach", labels: "sun, sea" },
            { id: "x-hills", title: "Mountains", branch: "folded", children: { attached: [{ id: "x-hike", title: "Hike" }] } },
            { id: "x-city", title: "City", notes: { plain: { content: "museums" } } },
          ],
        },
      },
      relationships: [{ id: "rel-1", end1Id: "x-beach", end2Id: "x-city", title: "" }],
      topicPositioning: "fixed",
    },
  ];
  return zipSync({ "content.json": strToU8(JSON.stringify(sheets)), "metadata.json": strToU8("{}") });
}

/** The map JSON of the road, as the JSON export writes it. */
const budgetMap = {
  nodeData: {
    id: "b-root",
    topic: "Budget",
    children: [
      { id: "b-travel", topic: "Travel", children: [{ id: "b-train", topic: "Train" }, { id: "b-flight", topic: "Flight" }] },
      { id: "b-food", topic: "Food" },
    ],
  },
  arrows: [],
  summaries: [],
};

function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

const reason = desktopAvailable();
const EXPORT_ID = "1765800000000-e2e0b0d9";
const FOLDED_ID = "1765800000000-e2e0f01d";

/** A map with one branch folded: its button shows a plus on screen. */
const foldedMap = {
  nodeData: {
    id: "f-root",
    topic: "Garden",
    children: [
      { id: "f-beds", topic: "Beds", expanded: false, children: [{ id: "f-herbs", topic: "Herbs" }] },
      { id: "f-pond", topic: "Pond", children: [{ id: "f-fish", topic: "Fish" }] },
    ],
  },
  arrows: [],
  summaries: [],
};

describe("import and export in the real window", { skip: reason ?? false }, () => {
  let profile, app, helper, files, outDir;

  before(async () => {
    profile = tempProfile();
    const built = dialogHelper(profile.root);
    helper = built.path;
    files = path.join(profile.root, "incoming");
    outDir = path.join(profile.root, "exports");
    mkdirSync(files, { recursive: true });
    mkdirSync(outDir, { recursive: true });
    writeFileSync(path.join(files, "holiday.xmind"), xmindArchive());
    writeFileSync(path.join(files, "budget.json"), JSON.stringify(budgetMap, null, 2));
    // A font the user put into the fonts folder by hand.
    mkdirSync(path.join(profile.appData, "fonts"), { recursive: true });
    copyFileSync("/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf", path.join(profile.appData, "fonts", "DejaVuSerif-BoldItalic.ttf"));
    // A preset's file, here a script face: its family exists on no system, so only the map's own
    // face can draw it.
    copyFileSync("/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf", path.join(profile.appData, "fonts", "Kalam-Regular.ttf"));
    // The export road runs on a map of its own, whatever the import road did.
    mkdirSync(path.join(profile.appData, "maps"), { recursive: true });
    writeFileSync(path.join(profile.appData, "maps", EXPORT_ID), JSON.stringify({ id: EXPORT_ID, createdAt: 1765800000000, updatedAt: 1765800000000, content: budgetMap }));
    writeFileSync(path.join(profile.appData, "maps", FOLDED_ID), JSON.stringify({ id: FOLDED_ID, createdAt: 1765800000000, updatedAt: 1765800000000, content: foldedMap }));
    app = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(await freePort()), LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" } });
    await app.waitForInterface();
    assert.ok(helper, built.reason);
    await seenEditorIntroductions(app);
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });

  const find = async (css) => Object.values(await app.command("POST", "/element", { using: "css selector", value: css }))[0];
  const clickText = (text, selector = "button, [role=menuitem], [role=menuitemradio], [role=tab]") =>
    app.execute(
      `const [t, s] = arguments;
       const el = [...document.querySelectorAll(s)].find((b) => (b.getAttribute("aria-label") ?? "").trim() === t || b.textContent.trim() === t);
       if (!el) return false;
       el.scrollIntoView({ block: "center" });
       el.click();
       return true;`,
      [text, selector],
    );
  // Menus open on real pointer events: the driver's own click sends them.
  const clickMenuEntry = async (text) => {
    const el = await app.command("POST", "/element", { using: "xpath", value: `//*[@role="menuitem"][normalize-space(.)="${text}"]` });
    await app.command("POST", `/element/${Object.values(el)[0]}/click`, {});
  };
  const mapIds = () => (existsSync(path.join(profile.appData, "maps")) ? readdirSync(path.join(profile.appData, "maps")) : []);
  const readMap = (id) => JSON.parse(readFileSync(path.join(profile.appData, "maps", id), "utf8"));
  const editorId = () => app.execute(`return location.pathname === "/edit" ? new URLSearchParams(location.search).get("id") : null;`);

  async function importFile(name) {
    await app.go("/maps");
    await app.waitFor(() => clickText("Import"), { what: "the library's Import button", timeoutMs: 15000 });
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="import-dialog"] input[type=file]');`), { what: "the import dialog" });
    await app.screenshot(`import-dialog-${path.extname(name).slice(1)}`);
    const input = await find('[data-testid="import-dialog"] input[type=file]');
    await app.command("POST", `/element/${input}/value`, { text: path.join(files, name) });
    const before = new Set(mapIds());
    await clickText("Import", '[data-testid="import-dialog"] button');
    const id = await app.waitFor(async () => {
      const now = await editorId();
      return now && !before.has(now) ? now : null;
    }, { what: `the editor on the map of ${name}`, timeoutMs: 20000 });
    await app.waitFor(async () => (await app.topics()).length > 0, { what: "the imported map on screen" });
    return id;
  }

  /** The node layer's size in pixels at the export's scale of 2, as [width, height]. */
  const twiceTheLayer = async () => {
    const [width, height] = await app.execute(`const n = document.querySelector("#map .zt-nodes"); return [n.offsetWidth, n.offsetHeight];`);
    return [Math.round(width * 2), Math.round(height * 2)];
  };

  async function exportAs(format, target) {
    await app.command("POST", `/element/${await find('[data-testid="top-menu"] [aria-label="Zentrove"]')}/click`, {});
    await app.waitFor(() => app.execute(`return [...document.querySelectorAll("[role=menuitem]")].some((b) => b.textContent.trim() === "Export");`), { what: "the app menu" });
    await clickMenuEntry("Export");
    await app.waitFor(() => app.execute(`return [...document.querySelectorAll("[role=menuitem]")].some((b) => b.textContent.trim() === arguments[0]);`, [format]), { what: "the Export submenu" });
    await app.screenshot(`export-menu-${format.toLowerCase()}`);
    const answered = answerChooser(helper, "save", target);
    await clickMenuEntry(format);
    assert.equal(await answered, 0, "the save dialog appeared and was answered");
    await app.waitFor(() => existsSync(target) && statSync(target).size > 0, { what: `${path.basename(target)} on disk`, timeoutMs: 30000 });
    // The file is complete once the success toast shows.
    await app.waitFor(() => app.execute(`return document.body.innerText.includes("Exported successfully");`), { what: "the success toast", timeoutMs: 15000 });
  }

  /** Opens the export map, picks `label` in the Font submenu and waits until `family`'s face is loaded. */
  async function chooseFont(label, family, whileOpen = async () => {}) {
    await app.go(`/edit?id=${EXPORT_ID}`);
    await app.waitFor(async () => (await app.topics())[0] === "Budget", { what: "the Budget map" });
    await app.command("POST", `/element/${await find('[data-testid="top-menu"] [aria-label="Zentrove"]')}/click`, {});
    await clickMenuEntry("Font");
    const entry = `//*[@role="menuitemradio"][normalize-space(.)="${label}"]`;
    await app.waitFor(() => app.command("POST", "/elements", { using: "xpath", value: entry }).then((list) => list.length > 0), { what: `the entry ${label}` });
    await whileOpen();
    const el = await app.command("POST", "/element", { using: "xpath", value: entry });
    await app.command("POST", `/element/${Object.values(el)[0]}/click`, {});
    await app.waitFor(
      () => app.execute(`return [...document.fonts].some((f) => f.family.replace(/"/g, "") === arguments[0] && f.status === "loaded");`, [family]),
      { what: `the face of ${family} loaded from the fonts folder` },
    );
  }

  test("an .xmind archive and a JSON map imported from the library open in the editor", async () => {
    const xmindId = await importFile("holiday.xmind");
    await sleep(300);
    await app.screenshot("import-xmind-opened");
    const holiday = readMap(xmindId);
    assert.equal(holiday.content.nodeData.topic, "Holiday");
    assert.deepEqual(holiday.content.nodeData.children.map((c) => c.topic), ["Beach", "Mountains", "City"]);
    assert.deepEqual(holiday.content.nodeData.children[0].tags, ["sun", "sea"]);
    assert.equal(holiday.content.nodeData.children[1].expanded, false);
    assert.equal(holiday.content.nodeData.children[2].note, "museums");
    assert.equal(holiday.content.direction, 2);
    assert.deepEqual(holiday.content.arrows.map((a) => [a.from, a.to, a.label]), [["x-beach", "x-city", "-"]]);
    assert.ok(holiday.content.theme?.name, "the default theme was applied");
    assert.ok((await app.topics()).includes("Holiday"));

    const budgetId = await importFile("budget.json");
    const budget = readMap(budgetId);
    assert.deepEqual(budget.content.nodeData.children.map((c) => c.topic), ["Travel", "Food"]);
    assert.deepEqual((await app.topics()).slice(0, 3), ["Budget", "Travel", "Train"]);
    await app.screenshot("import-json-opened");
  });

  test("a map exported as PNG, PDF and Markdown through the native save dialog", async () => {
    await app.go(`/edit?id=${EXPORT_ID}`);
    await app.waitFor(async () => (await app.topics())[0] === "Budget", { what: "the Budget map" });
    await sleep(500);
    const twice = await twiceTheLayer();

    const png = path.join(outDir, "budget.png");
    await exportAs("PNG", png);
    const size = pngSize(readFileSync(png));
    assert.deepEqual([size.width, size.height], twice);
    await app.screenshot("export-png-done");
    // The picture itself is kept beside the screenshots, to be looked at.
    mkdirSync(screenshotDir, { recursive: true });
    copyFileSync(png, path.join(screenshotDir, "exported-budget.png"));

    const pdf = path.join(outDir, "budget.pdf");
    await exportAs("PDF", pdf);
    const text = readFileSync(pdf).toString("latin1");
    assert.ok(text.startsWith("%PDF-"));
    assert.equal((text.match(/\/Type\s*\/Page[^s]/g) ?? []).length, 1);
    const box = text.match(/\/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*\]/);
    assert.deepEqual(box.slice(1).map(Number), [0, 0, size.width, size.height]);

    const md = path.join(outDir, "budget.markdown");
    await exportAs("Markdown", md);
    assert.equal(readFileSync(md, "utf8"), "- Budget\n  - Travel\n    - Train\n    - Flight\n  - Food\n");
  });

  test("an exported picture shows the plus of a folded branch's button as the screen does", async () => {
    await app.go(`/edit?id=${FOLDED_ID}`);
    await app.waitFor(async () => (await app.topics())[0] === "Garden", { what: "the Garden map" });
    await sleep(500);
    // The button's centre in the layer's own pixels (the map may be zoomed on screen).
    const centre = await app.execute(`const n = document.querySelector("#map .zt-nodes");
      const b = n.querySelector(".zt-epd:not(.minus)").getBoundingClientRect();
      const at = n.getBoundingClientRect();
      const zoom = at.width / n.offsetWidth;
      return [(b.left + b.width / 2 - at.left) / zoom, (b.top + b.height / 2 - at.top) / zoom];`);
    await app.screenshot("export-folded-on-screen");
    const png = path.join(outDir, "garden.png");
    await exportAs("PNG", png);
    mkdirSync(screenshotDir, { recursive: true });
    copyFileSync(png, path.join(screenshotDir, "exported-folded-branch.png"));
    const pic = readPng(readFileSync(png));
    const [cx, cy] = centre.map((v) => Math.round(v * 2));
    const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
    assert.ok(luminance(pic.at(cx + 6, cy - 6)) > 200, `the button's white disc, got ${pic.at(cx + 6, cy - 6)}`);
    assert.ok(luminance(pic.at(cx, cy)) < 110, `the plus crosses the button's centre, got ${pic.at(cx, cy)}`);
    assert.ok(luminance(pic.at(cx + 6, cy)) < 110 && luminance(pic.at(cx, cy + 6)) < 110, "both bars of the plus");
    // The watermark's logo, an image inside the picture, is drawn too: its coloured dots stand
    // left of the grey word, in the band 32 to 76 px above the bottom edge.
    let coloured = 0;
    for (let y = pic.height - 76; y < pic.height - 32; y++) {
      for (let x = Math.max(0, (pic.width >> 1) - 200); x < Math.min(pic.width, (pic.width >> 1) + 200); x++) {
        const [r, g, b] = pic.at(x, y);
        if (Math.max(r, g, b) - Math.min(r, g, b) > 80) coloured++;
      }
    }
    assert.ok(coloured > 20, `the watermark's logo (${coloured} coloured pixels)`);
  });

  test("WEBP is written as a real WEBP at twice the layer's size; refused with a message when no encoder can load", async () => {
    await app.go(`/edit?id=${EXPORT_ID}`);
    await app.waitFor(async () => (await app.topics())[0] === "Budget", { what: "the Budget map" });
    const twice = await twiceTheLayer();
    const webp = path.join(outDir, "budget.webp");
    await exportAs("WEBP", webp);
    const frame = webpFrame(readFileSync(webp));
    assert.ok(["VP8 ", "VP8X"].includes(frame.chunk), `a lossy picture, got ${frame.chunk}`);
    assert.deepEqual([frame.width, frame.height], twice);
    mkdirSync(screenshotDir, { recursive: true });
    copyFileSync(webp, path.join(screenshotDir, "exported-budget.webp"));

    // A fresh page whose canvas answers PNG for WEBP and which can compile no WebAssembly.
    rmSync(webp);
    await reloadPage(app);
    await app.waitFor(async () => (await app.topics())[0] === "Budget", { what: "the Budget map again" });
    // A save dialog would be a failure here; should one come, it is cancelled so the run goes on.
    const helperRun = spawn(helper, ["cancel"], { stdio: "ignore" });
    try {
      // The toasts that come from now on.
      // A first toast comes inside the list the host adds for it; one raised again keeps its element.
      await app.execute(`window.__webpToasts = [];
        const toastsIn = (n) => (n.matches?.("[data-sonner-toast]") ? [n] : [...(n.querySelectorAll?.("[data-sonner-toast]") ?? [])]);
        new MutationObserver((list) => list.forEach((m) => m.addedNodes.forEach((n) => window.__webpToasts.push(...toastsIn(n)))))
          .observe(document.body, { subtree: true, childList: true });
        const own = HTMLCanvasElement.prototype.toBlob;
        HTMLCanvasElement.prototype.toBlob = function (done, type, quality) { return own.call(this, done, type === "image/webp" ? "image/png" : type, quality); };
        WebAssembly.instantiate = WebAssembly.instantiateStreaming = () => Promise.reject(new Error("no WebAssembly here"));
        // Nor workers: a worker's WebAssembly is its own, out of this page's reach.
        window.Worker = undefined;
        return true;`);
      await app.command("POST", `/element/${await find('[data-testid="top-menu"] [aria-label="Zentrove"]')}/click`, {});
      await clickMenuEntry("Export");
      await app.waitFor(() => app.execute(`return [...document.querySelectorAll("[role=menuitem]")].some((b) => b.textContent.trim() === "WEBP");`), { what: "the Export submenu" });
      await clickMenuEntry("WEBP");
      const shown = () => app.execute(`return window.__webpToasts.map((t) => t.textContent);`);
      await app.waitFor(async () => (await shown()).some((t) => t.includes("This system cannot encode WEBP images")), { what: "the refusal", timeoutMs: 15000 });
      await sleep(500);
      assert.equal((await shown()).some((t) => t.includes("Exported successfully")), false, (await shown()).join(" | "));
      assert.equal(existsSync(webp), false);
      await app.screenshot("export-webp-refused");
    } finally {
      helperRun.kill();
      // The next tests get a page with its own canvas and WebAssembly back.
      await reloadPage(app);
    }
  });

  test("the Font submenu lists a font of the fonts folder, switches the map to it, and the choice is saved", async () => {
    await chooseFont("DejaVu Serif Bold Italic", "DejaVu Serif", () => app.screenshot("font-menu"));
    assert.equal(await app.execute(`return document.querySelector("#map .map-container").style.fontFamily;`), `"DejaVu Serif", sans-serif`);
    await sleep(300);
    await app.screenshot("font-switched");
    await app.command("POST", "/actions", { actions: [{ type: "key", id: "kb", actions: [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "s" }, { type: "keyUp", value: "s" }, { type: "keyUp", value: "\uE009" }] }] });
    await app.waitFor(() => readMap(EXPORT_ID).content.meta?.fontFamily === "custom:DejaVuSerif-BoldItalic.ttf", { what: "the font id in the saved map" });
  });

  test("a map in a font of the fonts folder is exported in that font", async () => {
    await chooseFont("Kalam", "Kalam");
    await sleep(500);
    const twice = await twiceTheLayer();
    const png = path.join(outDir, "budget-in-font.png");
    await exportAs("PNG", png);
    const size = pngSize(readFileSync(png));
    assert.deepEqual([size.width, size.height], twice);
    // Kept to be looked at: the topics are in the script face, not the fallback.
    copyFileSync(png, path.join(screenshotDir, "exported-in-map-font.png"));
    await app.keys([KEY.Control, "s"]);
    await app.waitFor(() => readMap(EXPORT_ID).content.meta?.fontFamily === "kalam", { what: "the preset's id in the saved map" });
  });

  test("Copy Screenshot reports the picture on the clipboard; the minimap shows the rendered overview", async () => {
    await app.go(`/edit?id=${EXPORT_ID}`);
    await app.waitFor(async () => (await app.topics())[0] === "Budget", { what: "the Budget map" });
    await app.command("POST", `/element/${await find('[data-testid="top-menu"] [aria-label="Zentrove"]')}/click`, {});
    await clickMenuEntry("Copy Screenshot");
    await app.waitFor(() => app.execute(`return document.body.innerText.includes("Screenshot copied to clipboard");`), { what: "the copy's success toast", timeoutMs: 15000 });
    assert.equal(await app.execute(`return document.body.innerText.includes("Failed to copy screenshot");`), false);

    await app.command("POST", `/element/${await find('button[title="Mini Map"]')}/click`, {});
    const src = await app.waitFor(
      () => app.execute(`const s = document.querySelector('[data-testid="minimap"] img')?.getAttribute("src") ?? ""; return s.startsWith("data:image/jpeg") ? s : null;`),
      { what: "the minimap's rendered picture", timeoutMs: 15000 },
    );
    const jpeg = Buffer.from(src.slice(src.indexOf(",") + 1), "base64");
    assert.deepEqual([...jpeg.subarray(0, 3)], [0xff, 0xd8, 0xff]);
    await sleep(300);
    await app.screenshot("minimap-overview");
  });
});
