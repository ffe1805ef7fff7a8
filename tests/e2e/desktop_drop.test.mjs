// Picture files dragged from the desktop onto the map in the real window: a real XDND drag (the
// GTK drag source of tests/e2e/xdrag.c, moved by real pointer events) shows the drop overlay, and
// its drop makes the file the selected topic's picture, stored by the SHA-256 of the file's own
// bytes. A file that is no picture is refused as on any drop, and the page reads no file of the
// disk but the ones the user dropped.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { rgbPng } from "../common/png.mjs";
import { buildXHelper, desktopAvailable, hasCommand, openMap, startEditorDesktop, tempProfile, zentroveWindow } from "./harness.mjs";

const hasXdotool = hasCommand("xdotool", ["version"]);
const skip = desktopAvailable() ?? (hasXdotool ? null : "no xdotool to find the window");
const ID = "1765800000000-d7a9d10b";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Builds the drag source into `root`; answers its path. */
function dragHelper(root) {
  const gtk = execFileSync("pkg-config", ["--cflags", "--libs", "gtk+-3.0"], { encoding: "utf8" }).trim().split(/\s+/);
  return buildXHelper(root, "xdrag.c", gtk);
}

describe("pictures dropped from the desktop in the real window", { skip: skip ?? false }, () => {
  let profile, session, xdrag, origin;

  before(async () => {
    profile = tempProfile();
    xdrag = dragHelper(profile.root);
    session = await startEditorDesktop(profile);
    await openMap(session, ID, { ready: () => session.execute(`return document.querySelectorAll("#map .zt-tpc").length === 1;`) });
    // Where the window lies on the screen: the drag's target is a point of the screen.
    const geometry = execFileSync("xdotool", ["getwindowgeometry", "--shell", zentroveWindow()], { encoding: "utf8", timeout: 15000 });
    origin = { x: Number(/X=(-?\d+)/.exec(geometry)[1]), y: Number(/Y=(-?\d+)/.exec(geometry)[1]) };
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const imageDir = () => path.join(profile.appData, "images", ID);
  const stored = () => (existsSync(imageDir()) ? readdirSync(imageDir()).sort() : []);
  const rootImage = () =>
    session.execute(`const img = document.querySelector("#map .zt-tpc img");
      return img ? { width: img.style.width, height: img.style.height, loaded: img.complete && img.naturalWidth > 0 } : null;`);

  /** Drags `files` from the desktop to the map's middle; resolves with the helper's verdict once it let go. */
  const dragToMap = async (files, { hold = 300 } = {}) => {
    const at = await session.execute(`const r = document.getElementById("map").getBoundingClientRect();
      return { x: Math.round(r.x + r.width / 3), y: Math.round(r.y + r.height / 3) };`);
    const child = spawn(xdrag, ["--hold", String(hold), String(origin.x + at.x), String(origin.y + at.y), ...files], { stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    return { ended: new Promise((resolve) => child.on("exit", (code) => resolve({ code, verdict: out.trim() }))) };
  };

  test("a picture file dropped on the selected topic becomes its picture, stored by its bytes' SHA-256", async () => {
    const picture = path.join(profile.root, "Sunset Photo.PNG");
    writeFileSync(picture, rgbPng(600, 300, (x) => (x < 300 ? [240, 140, 60] : [40, 90, 200])));
    const hash = createHash("sha256").update(readFileSync(picture)).digest("hex");
    await session.click("#map .zt-tpc");
    await sleep(300);

    const drag = await dragToMap([picture], { hold: 2500 });
    // While the file hovers over the map the page shows its drop overlay.
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="drop-overlay"]');`), { what: "the drop overlay" });
    await session.screenshot("desktop-drop-overlay");
    assert.deepEqual(await drag.ended, { code: 0, verdict: "accepted" });

    await session.waitForToast("Image inserted into node");
    assert.deepEqual(stored(), [`${hash}.png`]);
    assert.deepEqual(readFileSync(path.join(imageDir(), `${hash}.png`)), readFileSync(picture));
    const img = await session.waitFor(async () => { const i = await rootImage(); return i?.loaded ? i : null; }, { what: "the picture in the topic" });
    assert.deepEqual([img.width, img.height], ["200px", "100px"]);
    assert.equal(await session.execute(`return !!document.querySelector('[data-testid="drop-overlay"]');`), false);
    await session.screenshot("desktop-drop-inserted");
  });

  test("a dropped file that is no picture is refused; of two files only the first counts", async () => {
    const notes = path.join(profile.root, "notes.txt");
    writeFileSync(notes, "not a picture");
    const other = path.join(profile.root, "second.png");
    writeFileSync(other, rgbPng(20, 20, () => [10, 200, 10]));
    const before = stored();
    await session.click("#map .zt-tpc");
    const drag = await dragToMap([notes, other]);
    assert.equal((await drag.ended).verdict, "accepted");
    await session.waitForToast("Unsupported file format, please use PNG, JPG, GIF, BMP, WebP or SVG");
    await sleep(500);
    assert.deepEqual(stored(), before);
  });

  test("the page reads only the files of the last drop, and nothing beyond them", async () => {
    // Each drag the page was told of has its serial; only the last dropped one still reads.
    const read = async (serial, index) => {
      const r = await session.invoke("desktop_drop_file", { serial, index });
      return r.error === undefined ? Buffer.from(r.ok).toString("utf8") : null;
    };
    const readable = [];
    for (let serial = 1; serial <= 30; serial++) if ((await read(serial, 0)) !== null) readable.push(serial);
    assert.equal(readable.length, 1, `one drop is readable (${readable})`);
    assert.equal(await read(readable[0], 0), "not a picture");
    assert.notEqual(await read(readable[0], 1), null);
    const beyond = await session.invoke("desktop_drop_file", { serial: readable[0], index: 2 });
    assert.match(beyond.error ?? "", /no such dropped file/);
    assert.match((await session.invoke("desktop_drop_file", {})).error ?? "", /invalid args/);
  });
});
