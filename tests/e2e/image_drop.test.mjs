// Dropping picture files on the map in the real window: the drop overlay, the first file stored in
// the map's image folder on disk through the real core and shown in the selected node, and the
// refusals (no node selected, a file that is no picture).

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { closeDialogs, desktopAvailable, startEditorDesktop, tempProfile } from "./harness.mjs";

const skip = desktopAvailable();
const ID = "1765800000000-d20bface";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("image drop in the real window", { skip: skip ?? false }, () => {
  let profile, session;

  before(async () => {
    profile = tempProfile();
    session = await startEditorDesktop(profile);
    await session.go(`/edit?id=${ID}`);
    await session.waitFor(() => session.execute(`return document.querySelectorAll("#map .zt-tpc").length === 1;`), { what: "the new map" });
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const imageDir = () => path.join(profile.appData, "images", ID);
  const stored = () => (existsSync(imageDir()) ? readdirSync(imageDir()).sort() : []);
  const clickRoot = async () => {
    await closeDialogs(session);
    await session.click("#map .zt-tpc");
    await sleep(300);
  };
  /**
   * Drags files over the page and drops them, as the web view hands a drag from the desktop to the
   * page. Each file is {name, type, width, height} for a picture drawn in the page, or {name, type,
   * text}. Answers whether the overlay showed during the drag, and the files' SHA-256 in hex.
   */
  const dropFiles = (files) =>
    session.executeAsync(
      `const [files, done] = arguments;
       (async () => {
         const made = [];
         for (const f of files) {
           let blob;
           if (f.text !== undefined) blob = new Blob([f.text], { type: f.type });
           else {
             const c = document.createElement("canvas");
             c.width = f.width; c.height = f.height;
             const g = c.getContext("2d");
             g.fillStyle = "#3b82f6"; g.fillRect(0, 0, f.width, f.height);
             g.fillStyle = "#f59e0b"; g.fillRect(f.width / 4, f.height / 4, f.width / 2, f.height / 2);
             blob = await new Promise((r) => c.toBlob(r, f.type));
           }
           made.push(new File([blob], f.name, { type: f.type }));
         }
         const hashes = [];
         for (const file of made) {
           const digest = await crypto.subtle.digest("SHA-256", await file.arrayBuffer());
           hashes.push([...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""));
         }
         const dt = new DataTransfer();
         for (const file of made) dt.items.add(file);
         const target = document.getElementById("map");
         target.dispatchEvent(new DragEvent("dragenter", { bubbles: true, cancelable: true, dataTransfer: dt }));
         target.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: dt }));
         await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         const overlay = !!document.querySelector('[data-testid="drop-overlay"]');
         const accepted = !target.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt }));
         await new Promise((r) => requestAnimationFrame(r));
         done({ overlay, accepted, hashes, after: !!document.querySelector('[data-testid="drop-overlay"]') });
       })().catch((e) => done({ error: String(e) }));`,
      [files],
    );
  const rootImage = () =>
    session.execute(`const img = document.querySelector("#map .zt-tpc img");
      return img ? { width: img.style.width, height: img.style.height, loaded: img.complete && img.naturalWidth > 0, src: img.getAttribute("src") } : null;`);

  test("with no node selected the drop is refused with a hint, and nothing is stored", async () => {
    const r = await dropFiles([{ name: "photo.png", type: "image/png", width: 40, height: 40 }]);
    assert.equal(r.error, undefined);
    assert.equal(r.overlay, true);
    assert.equal(r.after, false);
    await session.waitForToast("Please select a node first, then drop the image");
    assert.deepEqual(stored(), []);
  });

  test("of three files the first is stored by its SHA-256 and shown in the node at most 200 wide", async () => {
    await clickRoot();
    const r = await dropFiles([
      { name: "Wide.PNG", type: "image/png", width: 1000, height: 500 },
      { name: "second.png", type: "image/png", width: 50, height: 50 },
      { name: "third.gif", type: "image/gif", width: 30, height: 30 },
    ]);
    assert.equal(r.accepted, true);
    await session.waitForToast("Image inserted into node");
    assert.deepEqual(stored(), [`${r.hashes[0]}.png`]);
    const bytes = readFileSync(path.join(imageDir(), `${r.hashes[0]}.png`));
    assert.equal(createHash("sha256").update(bytes).digest("hex"), r.hashes[0]);
    const img = await session.waitFor(async () => { const i = await rootImage(); return i?.loaded ? i : null; }, { what: "the picture in the node" });
    assert.deepEqual([img.width, img.height], ["200px", "100px"]);
    assert.match(img.src, /^asset:\/\/localhost\//);
    assert.equal(await session.saveState(), "unsaved");
    await session.screenshot("editor-image-dropped");
  });

  test("a small JPEG keeps its size and is stored as .jpg; a file that is no picture is refused", async () => {
    await clickRoot();
    const r = await dropFiles([{ name: "small.jpeg", type: "image/jpeg", width: 150, height: 90 }]);
    await session.waitFor(async () => stored().includes(`${r.hashes[0]}.jpg`), { what: "the stored JPEG" });
    const img = await session.waitFor(async () => { const i = await rootImage(); return i?.loaded && i.width === "150px" ? i : null; }, { what: "the new picture" });
    assert.equal(img.height, "90px");

    const before = stored();
    await dropFiles([{ name: "notes.txt", type: "text/plain", text: "not a picture" }]);
    await session.waitForToast("Unsupported file format, please use PNG, JPG, GIF, BMP, WebP or SVG");
    assert.deepEqual(stored(), before);
    assert.equal((await rootImage()).width, "150px");
  });
});
