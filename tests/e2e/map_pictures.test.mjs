// Map pictures in the real window: a map tall enough to be drawn in several bands exported as PNG,
// JPEG, WEBP and PDF through the Export menu and the native save dialog (answered by
// tests/e2e/xdialog.c), each file decoded and compared, reduced, with the PNG, and the PNG with the
// web view's own snapshot of the map; the library card's picture of the same map compared with the
// PNG; the watermark on backgrounds written as a named and an hsl() colour; the export's one toast
// from its first moment to its end.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { buildXHelper, clickMenuEntry, closeDialogs, desktopAvailable, openExportSubmenu, reloadPage, screenshotDir, startExportDesktop, tempProfile, writeMapFile } from "./harness.mjs";
import { rgbPng } from "../common/png.mjs";
import { contentShare, decodePicture, difference, pictureToolsMissing, reduced } from "../common/picture_pixels.mjs";

const BANDS_ID = "1765800000000-e2eba4d5";
const WHITE_ID = "1765800000000-e2e0a41e";
const HSL_ID = "1765800000000-e2e0a451";

/** A picture of colour stripes, as a topic's image: the image must show in every format. */
const stripes = `data:image/png;base64,${rgbPng(96, 64, (x, y) => [(x * 8) & 255, y < 32 ? 40 : 220, x < 48 ? 200 : 30]).toString("base64")}`;

/** A tall map: topics three to a node, pictures on the root and on a topic low down. */
function tallMap() {
  let made = 1;
  const root = { id: "t0", topic: "Quarterly plan", image: { url: stripes, width: 96, height: 64 }, children: [] };
  const queue = [root];
  while (made < 90) {
    const parent = queue.shift();
    parent.children = [];
    for (let i = 0; i < 3 && made < 90; i++) {
      const child = { id: `t${made}`, topic: `Topic ${made}` };
      if (made === 80) child.image = { url: stripes, width: 96, height: 64 };
      made++;
      parent.children.push(child);
      queue.push(child);
    }
  }
  return { nodeData: root, arrows: [], summaries: [], direction: 2, theme: paper("#f6f6f6") };
}

/** A light theme of our own on the given background colour text. */
const paper = (background) => ({
  name: "Paper",
  type: "light",
  palette: ["#dd7878", "#7287fd"],
  cssVar: { "--bgcolor": background, "--main-color": "#444446", "--main-bgcolor": "#ffffff", "--color": "#777777", "--root-color": "#ffffff", "--root-bgcolor": "#4c4f69" },
});

/** A small map on a background of the given colour text. */
const tintedMap = (id, background) => ({
  nodeData: { id: `${id}-root`, topic: "Tinted", children: [{ id: `${id}-a`, topic: "Alpha" }, { id: `${id}-b`, topic: "Beta" }] },
  arrows: [],
  summaries: [],
  theme: paper(background),
});

const reason = desktopAvailable() ?? pictureToolsMissing();

describe("map pictures in the real window", { skip: reason ?? false }, () => {
  let profile, app, helper, outDir;
  /** The PNG of the tall map, decoded; kept for the comparisons after its export. */
  let tallPng = null;

  before(async () => {
    profile = tempProfile();
    helper = buildXHelper(profile.root, "xdialog.c");
    outDir = path.join(profile.root, "exports");
    mkdirSync(outDir, { recursive: true });
    writeMapFile(profile, BANDS_ID, tallMap());
    writeMapFile(profile, WHITE_ID, tintedMap("w", "white"));
    writeMapFile(profile, HSL_ID, tintedMap("h", "hsl(0 0% 90%)"));
    app = await startExportDesktop(profile);
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });


  async function openMap(id, root) {
    await app.go(`/edit?id=${id}`);
    await app.waitFor(async () => (await app.topics()).includes(root), { what: `the map ${root}` });
    await closeDialogs(app);
  }

  /**
   * Answers the save dialog with `target` once it comes: the helper waits 20 s for it, and is started
   * again for as long as the export still shows its progress. Resolves with the helper's exit code.
   */
  async function answerSave(target) {
    for (;;) {
      const code = await new Promise((resolve) => spawn(helper, ["save", target], { stdio: "ignore" }).on("exit", resolve));
      // 4: no dialog within the helper's wait.
      if (code !== 4 || !(await app.toastTexts()).some((text) => text.startsWith("Exporting"))) return code;
    }
  }

  /**
   * Exports the open map through the menu into `target`; answers every text the export's toasts
   * showed, in order, and the toasts on screen when the success shows: the progress must be gone.
   */
  async function exportAs(format, target) {
    // The last export's outcome has gone, so what shows from now on is this export's.
    await app.waitFor(async () => (await app.toastTexts()).length === 0, { what: "the toasts from before gone", timeoutMs: 20000 });
    await app.execute(`const seen = (window.__exportToasts = []);
      window.__exportTimes = [];
      window.__exportStart = performance.now();
      const look = () => {
        const now = [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent.trim()).join(" | ");
        if (now && seen[seen.length - 1] !== now) {
          seen.push(now);
          window.__exportTimes.push(Math.round(performance.now() - window.__exportStart));
        }
      };
      window.__exportWatch?.disconnect();
      window.__exportWatch = new MutationObserver(look);
      window.__exportWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
      return true;`);
    await openExportSubmenu(app, format);
    const answered = answerSave(target);
    await app.execute(`window.__exportStart = performance.now(); return true;`);
    await clickMenuEntry(app, format);
    assert.equal(await answered, 0, `the save dialog of the ${format} export appeared and was answered (toasts: ${(await app.toastTexts()).join(" | ")})`);
    await app.waitFor(() => existsSync(target) && statSync(target).size > 0, { what: `${path.basename(target)} on disk`, timeoutMs: 60000 });
    await app.waitForToast("Exported successfully", { timeoutMs: 30000 });
    const seen = await app.execute(`window.__exportWatch.disconnect(); return window.__exportToasts;`);
    const times = await app.execute(`return window.__exportTimes;`);
    return { seen, left: await app.toastTexts(), timeline: seen.map((text, i) => `${times[i]} ms ${text}`).join(" / ") };
  }

  const keep = (file, name) => {
    mkdirSync(screenshotDir, { recursive: true });
    copyFileSync(file, path.join(screenshotDir, name));
  };

  test("a map of several bands is the same picture in PNG, JPEG, WEBP and PDF, and as the web view's own snapshot", async (t) => {
    await openMap(BANDS_ID, "Quarterly plan");
    const [w, h] = await app.execute(`const n = document.querySelector("#map .zt-nodes"); return [n.offsetWidth, n.offsetHeight];`);
    const [pw, ph] = [Math.round(w * 2), Math.round(h * 2)];
    // The pictures are drawn in bands of about two million pixels: this one needs several.
    assert.ok(pw * ph > 4 * (1 << 21) && ph < 16383, `a picture of several bands that WEBP holds, got ${pw} × ${ph}`);
    // Blocks of 16 × 16 pixels: text and edges average out, a picture out of place does not.
    const size = [Math.round(pw / 16), Math.round(ph / 16)];

    const png = path.join(outDir, "tall.png");
    const { seen, left } = await exportAs("PNG", png);
    keep(png, "exported-tall.png");
    // One toast from the first moment: it says the export runs, then how far, then the outcome.
    assert.match(seen[0], /^Exporting\.\.\.$/, seen.join(" / "));
    assert.ok(seen.some((s) => /^Exporting\.\.\. \d+%$/.test(s)), `the progress shown: ${seen.join(" / ")}`);
    assert.deepEqual(left, ["Exported successfully"], "the progress ended with the export");
    tallPng = decodePicture(png, "png");
    assert.deepEqual([tallPng.width, tallPng.height], [pw, ph]);
    const reference = reduced(tallPng, ...size);
    assert.ok(contentShare(reference) > 0.02, "the map is drawn, not only its background");

    for (const format of ["JPEG", "WEBP", "PDF"]) {
      const file = path.join(outDir, `tall.${format.toLowerCase()}`);
      const shown = await exportAs(format, file);
      t.diagnostic(`${format} toasts: ${shown.timeline}`);
      assert.deepEqual(shown.left, ["Exported successfully"], `${format}: the progress ended with the export`);
      if (format !== "PDF") keep(file, `exported-tall.${format.toLowerCase()}`);
      const picture = decodePicture(file, format.toLowerCase());
      assert.deepEqual([picture.width, picture.height], [pw, ph], `${format} at the PNG's size`);
      const apart = difference(reduced(picture, ...size), reference);
      t.diagnostic(`${format} against the PNG: ${JSON.stringify(apart)}`);
      // The encoders move a channel by about 0.06 on average here; a band out of place moves it by 2 or more.
      assert.ok(apart.mean < 0.75 && apart.farShare < 0.0005, `${format} shows the PNG's picture: ${JSON.stringify(apart)}`);
    }

    // The web view's own snapshot of the same area: the document made to hold only the map, its
    // layer at the corner, zoomed to the export's scale.
    const shot = path.join(outDir, "snapshot.png");
    try {
      const corner = await app.execute(`const container = document.querySelector("#map .map-container") ?? document.querySelector("#map");
        const nodes = container.querySelector(".zt-nodes");
        const [w, h] = [nodes.offsetWidth, nodes.offsetHeight];
        document.body.replaceChildren(container);
        document.documentElement.style.overflow = document.body.style.overflow = "visible";
        document.body.style.height = "auto";
        document.body.style.margin = "0";
        Object.assign(container.style, { position: "absolute", left: "0", top: "0", width: w + "px", height: h + "px", overflow: "visible", transform: "none" });
        // Every box between the container and the layer loses its pan and zoom, the layer its place.
        for (let el = nodes.parentElement; el && el !== container; el = el.parentElement) Object.assign(el.style, { transform: "none", left: "0", top: "0", margin: "0" });
        Object.assign(nodes.style, { position: "absolute", left: "0", top: "0", transform: "none", margin: "0" });
        const at = nodes.getBoundingClientRect();
        return [at.left, at.top];`);
      assert.deepEqual(corner, [0, 0], "the layer at the document's corner");
      const answer = await app.executeAsync(`const done = arguments[arguments.length - 1];
        window.__ZENTROVE_IPC__.invoke("zt_test_snapshot", { scale: 2, path: arguments[0] }).then(done, (e) => done({ error: String(e) }));`, [shot]);
      assert.equal(answer.error, undefined, `the snapshot: ${answer.error}`);
    } finally {
      await reloadPage(app);
      await app.waitForInterface();
    }
    keep(shot, "snapshot-tall.png");
    const snapshot = decodePicture(shot, "png");
    assert.ok(snapshot.width >= pw && snapshot.height >= ph, `the snapshot holds the map: ${snapshot.width} × ${snapshot.height}`);
    const cropped = { width: pw, height: ph, rgb: Buffer.alloc(pw * ph * 3) };
    for (let y = 0; y < ph; y++) snapshot.rgb.copy(cropped.rgb, y * pw * 3, y * snapshot.width * 3, (y * snapshot.width + pw) * 3);
    // The watermark is the picture's own; the rows above it are the map.
    const apart = difference(reduced(cropped, ...size), reference, { toRow: size[1] - Math.ceil(80 / 16) });
    t.diagnostic(`the snapshot against the PNG: ${JSON.stringify(apart)}`);
    assert.ok(apart.mean < 2 && apart.farShare < 0.005, `the PNG shows what the web view draws: ${JSON.stringify(apart)}`);
  });

  test("the library card shows the same picture of the map", async (t) => {
    assert.ok(tallPng, "the PNG of the test before");
    await app.go("/maps");
    const dir = path.join(profile.appData, "snapshots");
    const name = await app.waitFor(() => (existsSync(dir) ? readdirSync(dir).find((f) => f.startsWith(`${BANDS_ID}_`)) : null), { what: "the card's picture", timeoutMs: 30000 });
    const file = path.join(dir, name);
    await app.waitFor(() => statSync(file).size > 0, { what: "the card's picture written" });
    keep(file, "card-tall.jpeg");
    await app.screenshot("card-tall");
    const card = decodePicture(file, "jpeg");
    // The card is the map at its own small scale, without the watermark; the PNG is reduced to it.
    const size = [Math.round(card.width / 4), Math.round(card.height / 4)];
    const watermarkRows = Math.ceil(((80 / tallPng.height) * card.height) / 4);
    const apart = difference(reduced(card, ...size), reduced(tallPng, ...size), { toRow: size[1] - watermarkRows });
    t.diagnostic(`the card against the PNG: ${JSON.stringify(apart)}`);
    assert.ok(apart.mean < 4 && apart.farShare < 0.005, `the card shows the PNG's picture: ${JSON.stringify(apart)}`);
  });

  test("the watermark reads a background written as a named or an hsl() colour", async () => {
    for (const [id, background, expected] of [
      [WHITE_ID, "white", [255, 255, 255]],
      [HSL_ID, "hsl(0 0% 90%)", [230, 230, 230]],
    ]) {
      await openMap(id, "Tinted");
      const file = path.join(outDir, `${id}.png`);
      const { left } = await exportAs("PNG", file);
      assert.deepEqual(left, ["Exported successfully"], background);
      keep(file, `exported-on-${background.replace(/\W+/g, "-")}.png`);
      const picture = decodePicture(file, "png");
      const at = (x, y) => [...picture.rgb.subarray((y * picture.width + x) * 3, (y * picture.width + x) * 3 + 3)];
      for (const c of at(2, 2)) assert.ok(Math.abs(c - expected[0]) <= 1, `${background} behind the map, got ${at(2, 2)}`);
      // The watermark's word, dark on the light background: in the rows 32 to 76 px above the bottom.
      let dark = 0;
      for (let y = picture.height - 76; y < picture.height - 32; y++) {
        for (let x = Math.max(0, (picture.width >> 1) - 150); x < Math.min(picture.width, (picture.width >> 1) + 150); x++) {
          if (Math.max(...at(x, y)) < 90) dark++;
        }
      }
      assert.ok(dark > 40, `a dark watermark on ${background} (${dark} dark pixels)`);
    }
  });
});
