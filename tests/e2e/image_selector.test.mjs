// The image tab in the real window: a slow "Fetch Image" belongs to the topic it was asked for, even
// when another topic was selected before it finished; a size field emptied with real keys is empty,
// so the number typed next is the new size; and a size is held to what the map draws. The picture
// comes from a loopback server that answers only when the test lets it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { rgbPng } from "../common/png.mjs";
import { listenLoopback } from "../standins/http.mjs";
import { KEY, desktopAvailable, focusWindow, hasCommand, openMap, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const hasXdotool = hasCommand("xdotool", ["version"]);
const skip = desktopAvailable() ?? (hasXdotool ? null : "no xdotool to press real keys");
const ID = "1765800000000-1a9e5e1c";
// A second map whose first topic has the same id as the first map's.
const OTHER = "1765800000000-2b8f6f2d";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PICTURE = rgbPng(800, 600, () => [40, 150, 220]);

describe("the image tab in the real window", { skip: skip ?? false }, () => {
  let profile, session, server;
  // The picture's requests, each held until the test lets it go.
  const held = [];

  before(async () => {
    server = await listenLoopback((req, res) => {
      held.push({
        path: req.url,
        answer: () => {
          if (res.headersSent || res.destroyed) return;
          res.writeHead(200, { "Content-Type": "image/png", "Content-Length": PICTURE.length });
          res.end(PICTURE);
        },
      });
    });
    profile = tempProfile();
    const content = {
      nodeData: { id: "root", topic: "Festival", children: [{ id: "a", topic: "Poster" }, { id: "b", topic: "Tickets" }] },
      arrows: [],
      summaries: [],
      direction: 2,
    };
    writeMapFile(profile, ID, content);
    const other = { nodeData: { id: "root", topic: "Fair", children: [{ id: "a", topic: "Banner" }] }, arrows: [], summaries: [], direction: 2 };
    writeMapFile(profile, OTHER, other);
    session = await startEditorDesktop(profile);
    await openMap(session, ID, { topics: 3 });
    // The keyboard goes to the program's window, as when the user clicked into it.
    focusWindow();
    await sleep(300);
  });

  after(async () => {
    for (const r of held) r.answer();
    await session?.close();
    profile?.cleanup();
    await server?.close();
  });

  const find = (using, value) => session.find(using, value);
  const clickXpath = async (xpath) => session.command("POST", `/element/${await find("xpath", xpath)}/click`, {});
  const clickTopic = (text) => clickXpath(`//*[@id='map']//*[contains(@class,'zt-tpc')][normalize-space(.)='${text}']`);
  const panel = () =>
    session.execute(`
      const v = (id) => document.querySelector('[data-testid="' + id + '"]');
      const fetchButton = [...document.querySelectorAll('[data-testid="image-selector"] button')].find((b) => b.textContent.trim() === "Fetch Image");
      return { url: v("image-url")?.value ?? null, width: v("image-width")?.value ?? null, height: v("image-height")?.value ?? null, fit: v("image-fit")?.textContent ?? null,
        busy: fetchButton ? fetchButton.disabled : null, selected: [...document.querySelectorAll("#map .zt-tpc.selected")].map((e) => e.textContent) };`);
  /** The picture each topic shows: its width and height, or null. */
  const pictures = () =>
    session.execute(`
      const out = {};
      for (const t of document.querySelectorAll("#map .zt-tpc")) {
        const img = t.querySelector("img");
        out[t.textContent] = img ? [parseFloat(img.style.width), parseFloat(img.style.height), img.style.objectFit || ""] : null;
      }
      return out;`);
  const showTab = async (topic) => {
    await clickTopic(topic);
    await session.waitFor(async () => (await panel()).selected.join() === topic, { what: `${topic} selected` });
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="node-menu-node"][data-visible="true"] [role="tab"][id$="image"]');`), { what: "the node tabs" });
    await session.click('[data-testid="node-menu-node"] [role="tab"][id$="image"]');
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="image-selector"]');`), { what: "the image tab" });
  };
  const mapFile = () => JSON.parse(readFileSync(path.join(profile.appData, "maps", ID), "utf8"));
  const save = async () => {
    const before = mapFile().updatedAt;
    await session.keys([KEY.Control, "s"]);
    await session.waitFor(() => mapFile().updatedAt > before, { what: "the file written" });
    return mapFile().content;
  };

  test("a slow fetch fills the topic it was asked for; Object Fit on the topic selected meanwhile saves no picture into it", async () => {
    await showTab("Poster");
    const address = `${server.url}/poster.png`;
    await session.command("POST", `/element/${await find("css selector", '[data-testid="image-url"]')}/value`, { text: address });
    await session.waitFor(async () => (await panel()).url === address, { what: "the address typed" });
    await clickXpath(`//*[@data-testid='image-selector']//button[normalize-space(.)='Fetch Image']`);
    await session.waitFor(() => held.length === 1, { what: "the picture asked for" });

    // Another topic selected while the picture is on its way.
    await clickTopic("Tickets");
    await session.waitFor(async () => (await panel()).selected.join() === "Tickets", { what: "Tickets selected" });
    await session.waitFor(async () => (await panel()).url === "", { what: "the panel of Tickets" });
    held[0].answer();
    await session.waitFor(async () => (await pictures()).Poster !== null, { what: "the picture on Poster", timeoutMs: 15000 });
    await session.waitFor(async () => (await panel()).busy === false, { what: "the fetch to end" });
    await sleep(300);
    const seen = await panel();
    await session.screenshot("image-selector-slow-fetch");
    assert.deepEqual({ url: seen.url, width: seen.width, height: seen.height }, { url: "", width: "", height: "" }, "the panel of Tickets shows Poster's picture");

    // Object Fit on Tickets, which has no picture: nothing is applied to it.
    await session.click('[data-testid="image-fit"]');
    await clickXpath(`//*[@role='option'][normalize-space(.)='cover']`);
    await sleep(300);
    assert.deepEqual(await pictures(), { Festival: null, Poster: [200, 150, ""], Tickets: null });
    const content = await save();
    const [poster, tickets] = content.nodeData.children;
    assert.deepEqual(poster.image, { url: address, width: 200, height: 150 });
    assert.equal(tickets.image, undefined);
  });

  test("an emptied size field is empty: the number typed next is the size, and a size stays within what the map draws", async () => {
    await showTab("Poster");
    await session.waitFor(async () => (await panel()).width === "200", { what: "Poster's size in the panel" });
    const typeInto = async (field, ...steps) => {
      await session.click(`[data-testid="image-${field}"]`);
      await session.waitFor(() => session.execute(`return document.activeElement === document.querySelector('[data-testid="image-${field}"]');`), { what: `the ${field} field focused` });
      for (const step of steps) execFileSync("xdotool", step.startsWith("key:") ? ["key", "--clearmodifiers", step.slice(4)] : ["type", "--delay", "30", step]);
    };
    const fields = async () => {
      const p = await panel();
      return [p.width, p.height];
    };

    await typeInto("width", "key:ctrl+a", "50");
    await session.waitFor(async () => (await fields()).join() === "50,38", { what: "50 × 38" });
    await typeInto("width", "key:ctrl+a", "key:BackSpace");
    await session.waitFor(async () => (await fields())[0] === "", { what: "the width field emptied" });
    assert.equal((await fields())[1], "38", "the height keeps its value while the width is empty");
    execFileSync("xdotool", ["type", "--delay", "30", "80"]);
    await session.waitFor(async () => (await fields()).join() === "80,60", { what: "80 × 60", timeoutMs: 5000 }).catch(() => undefined);
    assert.deepEqual(await fields(), ["80", "60"]);
    execFileSync("xdotool", ["key", "Tab"]);
    await session.waitFor(async () => (await pictures()).Poster?.[0] === 80, { what: "80 × 60 applied" });
    assert.deepEqual((await pictures()).Poster, [80, 60, ""]);

    // Digits typed far past what the map draws are held to it, the ratio kept.
    // Once the width would pass 16,383 px, the pair is held there with its ratio, and the field shows
    // the height it was held to (so the last digit is typed after 12287).
    await typeInto("height", "key:ctrl+a", "508038");
    await session.waitFor(async () => (await fields()).join() === "16383,12287", { what: "the size held", timeoutMs: 5000 }).catch(() => undefined);
    assert.deepEqual(await fields(), ["16383", "12287"]);
    const [w, h] = [16383, 12287];
    execFileSync("xdotool", ["key", "Tab"]);
    await session.waitFor(async () => (await pictures()).Poster?.[0] === w, { what: "the held size applied" });
    const layer = await session.execute(`return Math.max(document.querySelector("#map .map-canvas").scrollWidth, document.querySelector("#map .map-canvas").scrollHeight);`);
    assert.ok(layer < 20000, `a ${layer} px layer`);
    const content = await save();
    assert.deepEqual(content.nodeData.children[0].image, { url: `${server.url}/poster.png`, width: w, height: h });
    await session.screenshot("image-selector-held-size");
  });

  test("a picture that arrives after another map was opened lands on no topic of that map", async () => {
    await showTab("Poster");
    const address = `${server.url}/late.png`;
    const url = await find("css selector", '[data-testid="image-url"]');
    await session.command("POST", `/element/${url}/clear`, {});
    await session.command("POST", `/element/${url}/value`, { text: address });
    await session.waitFor(async () => (await panel()).url === address, { what: "the address typed" });
    await clickXpath(`//*[@data-testid='image-selector']//button[normalize-space(.)='Fetch Image']`);
    await session.waitFor(() => held.length === 2, { what: "the picture asked for" });

    // The other map, opened in the same page; its topic "Banner" has the id of "Poster".
    await session.go(`/edit?id=${OTHER}`);
    await session.waitFor(async () => (await session.topics()).includes("Banner"), { what: "the other map" });
    await showTab("Banner");
    await session.waitFor(async () => (await panel()).url === "", { what: "the panel of Banner" });
    held[1].answer();
    // The copy is written before the picture is loaded and shown.
    const folder = path.join(profile.appData, "images", ID);
    await session.waitFor(() => readdirSync(folder).length === 2, { what: "the late picture stored", timeoutMs: 15000 });
    await session.waitFor(async () => (await panel()).busy === false, { what: "the fetch to end" });
    await sleep(300);
    const seen = await panel();
    assert.deepEqual({ url: seen.url, width: seen.width, height: seen.height }, { url: "", width: "", height: "" }, "the panel of Banner shows the late picture");
    await session.click('[data-testid="image-fit"]');
    await clickXpath(`//*[@role='option'][normalize-space(.)='contain']`);
    await sleep(300);
    assert.deepEqual(await pictures(), { Fair: null, Banner: null });
  });
});
