// The library pages in the real window, on a data folder of 13 maps (one damaged, some tagged)
// and two in the recycle bin: paging 12 + 1, card pictures stored once and reused, search, the bin
// and back, delete forever, emptying the bin, the tags page and a tag view, the trash viewer, and
// share, copy link, the share viewer and Save locally against the cloud stand-in.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { cardAction, desktopAvailable, freePort, reloadPage, startDesktop, tempProfile } from "./harness.mjs";
import { startCloudStandin, userRecord } from "../standins/cloud/server.mjs";

const skip = desktopAvailable();
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const BASE = 1765000000000;
const idOf = (i) => `${BASE + i}-0000${String(i).padStart(4, "0")}`;
const TOPICS = ["Project Atlas", "Garden plan", "Reading list", "Trip to Lisbon", "Quarterly goals", "Recipes", "Home repairs", "Course notes", "Budget 2027", "Team offsite", "Book club", "Fitness"];
const TAGS = { 0: ["work", "planning"], 4: ["work"], 8: ["money"], 9: ["work", "travel"], 3: ["travel"] };

function mapRecord(i, topic, extra = {}) {
  const tags = TAGS[i];
  const children = ["First idea", "Second idea", "Third idea"].map((t, k) => ({
    id: `c${i}-${k}`,
    topic: `${t} of ${topic}`,
    ...(k === 0 && tags ? { tags } : {}),
    children: k === 1 ? [{ id: `g${i}`, topic: "Detail" }] : [],
  }));
  return {
    id: idOf(i),
    content: { nodeData: { id: `r${i}`, topic, children }, arrows: [], summaries: [], direction: 2, ...(i % 3 === 1 ? { theme: { name: "Latte" } } : {}) },
    createdAt: BASE + i - 500,
    updatedAt: BASE + i,
    ...extra,
  };
}

function seedLibrary(dataFolder) {
  for (const dir of ["maps", "trash", "images"]) mkdirSync(path.join(dataFolder, dir), { recursive: true });
  const index = {};
  TOPICS.forEach((topic, i) => {
    writeFileSync(path.join(dataFolder, "maps", idOf(i)), JSON.stringify(mapRecord(i, topic), null, 2));
    index[idOf(i)] = BASE + i;
  });
  // The oldest entry: a damaged file (it sorts last, without a save time).
  writeFileSync(path.join(dataFolder, "maps", "broken-map"), "{ \"id\": \"broken-map\", \"content\": ");
  writeFileSync(path.join(dataFolder, "trash", idOf(50)), JSON.stringify(mapRecord(50, "Old draft"), null, 2));
  writeFileSync(path.join(dataFolder, "trash", idOf(51)), JSON.stringify(mapRecord(51, "Abandoned idea"), null, 2));
  index[idOf(50)] = BASE + 50;
  index[idOf(51)] = BASE + 51;
  writeFileSync(path.join(dataFolder, ".map-updated-at.json"), JSON.stringify(index));
}

describe("library pages in the real window", { skip: skip ?? false }, () => {
  let profile, app, cloud;

  before(async () => {
    profile = tempProfile();
    seedLibrary(profile.appData);
    cloud = await startCloudStandin();
    cloud.addToken("e2e-token", userRecord("Ada"));
    app = await startDesktop(profile, { extraEnv: { ...localeEnv, ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
    await app.waitForInterface();
    await app.execute(
      `localStorage.setItem("user-settings", JSON.stringify({ state: { language: "en" }, version: 0 }));
       localStorage.setItem("zentrove-service-endpoints", JSON.stringify(arguments[0])); return true;`,
      [{ cloudServiceBaseUrl: cloud.url, cloudWebAppBaseUrl: `${cloud.url}/web` }],
    );
    assert.deepEqual(await app.invoke("set_secret", { key: "token", value: "e2e-token" }), { ok: null });
    await reloadPage(app);
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="dashboard"]');`), { what: "the dashboard", timeoutMs: 15000 });
  });

  after(async () => {
    await app?.close();
    await cloud?.close();
    profile?.cleanup();
  });

  const q = (css) => app.execute(`return document.querySelector(arguments[0]) !== null;`, [css]);
  const topics = () => app.execute(`return [...document.querySelectorAll('[data-testid="card-topic"]')].map((e) => e.textContent);`);
  const count = (css) => app.execute(`return document.querySelectorAll(arguments[0]).length;`, [css]);
  const location = () => app.execute(`return location.pathname + location.search;`);
  const clickSel = (css) =>
    app.execute(
      `const el = document.querySelector(arguments[0]); if (!el) throw new Error("nothing at " + arguments[0]); el.click(); return true;`,
      [css],
    );
  const clickText = (text, within = "body") =>
    app.execute(
      `const [t, w] = arguments;
       const el = [...document.querySelector(w).querySelectorAll("button, a, li button, [role=button]")].find((b) => b.textContent.trim() === t);
       if (!el) throw new Error("nothing to click: " + t);
       el.click(); return true;`,
      [text, within],
    );
  const typeSearch = (css, value) =>
    app.execute(
      `const [s, v] = arguments; const el = document.querySelector(s);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
       el.dispatchEvent(new Event("input", { bubbles: true })); return true;`,
      [css, value],
    );
  const snapshots = () => {
    const dir = path.join(profile.appData, "snapshots");
    return existsSync(dir) ? readdirSync(dir).sort() : [];
  };
  const picturesLoaded = () =>
    app.execute(`const imgs = [...document.querySelectorAll('[data-testid="card-picture"]')];
      return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0) ? imgs.length : 0;`);

  test("the library pages 12 + 1, stores the card pictures once and reuses them", async () => {
    await app.go("/maps");
    await app.waitFor(async () => (await topics()).length === 12, { what: "twelve cards" });
    assert.deepEqual((await topics()).slice(0, 3), ["Fitness", "Book club", "Team offsite"]);
    assert.deepEqual(await app.execute(`return [...document.querySelectorAll('[data-testid="pagination-bar"] li')].map((l) => l.textContent);`), ["1", "2"]);
    await app.waitFor(async () => (await picturesLoaded()) === 12, { what: "the twelve card pictures", timeoutMs: 30000 });
    const stored = snapshots();
    assert.equal(stored.length, 12);
    assert.ok(stored.every((name) => /^\d+-\d+_\d+_v3\.jpeg$/.test(name)), stored.join(", "));
    assert.ok(stored.includes(`${idOf(11)}_${BASE + 11}_v3.jpeg`));
    const jpeg = readFileSync(path.join(profile.appData, "snapshots", stored[0]));
    assert.deepEqual([...jpeg.subarray(0, 2)], [0xff, 0xd8]);
    await app.screenshot("library-page");

    // A second visit shows the stored pictures and builds no engine: every card host stays empty.
    await app.go("/tags");
    await app.waitFor(() => q('[data-testid="tags-page"]'), { what: "the tags page" });
    await app.go("/maps");
    await app.waitFor(async () => (await picturesLoaded()) === 12, { what: "the pictures again" });
    assert.equal(await app.execute(`return [...document.querySelectorAll(".map-card-host")].filter((h) => h.childElementCount > 0).length;`), 0);
    assert.equal(await count('[data-testid="card-spinner"]'), 0);
    assert.deepEqual(snapshots(), stored);

    await clickText("2", '[data-testid="pagination-bar"]');
    await app.waitFor(async () => (await location()) === "/maps?page=2", { what: "page 2" });
    await app.waitFor(() => q('[data-testid="corrupt-map-card"]'), { what: "the damaged card" });
    assert.equal(await count('[data-testid="map-card"]'), 0);
    assert.match(await app.execute(`return document.querySelector('[data-testid="corrupt-map-card"]').textContent;`), /broken-map.*Error: parse error/);
    await app.screenshot("library-page-2");
    await clickText("1", '[data-testid="pagination-bar"]');
    await app.waitFor(async () => (await location()) === "/maps", { what: "page 1" });
  });

  test("search, the recycle bin and back, delete forever, and emptying the bin", async () => {
    await app.go("/maps");
    await app.waitFor(async () => (await topics()).length === 12, { what: "the library" });
    await typeSearch('[data-testid="map-search"]', "Lisbon");
    await app.waitFor(async () => JSON.stringify(await topics()) === JSON.stringify(["Trip to Lisbon"]), { what: "the search result" });
    assert.equal(await q('[data-testid="pagination-bar"]'), false);
    await typeSearch('[data-testid="map-search"]', "");
    await app.waitFor(async () => (await topics()).length === 12, { what: "the page again" });

    // A map to the bin and back is no edit: its file keeps its time, by which a sync knows it.
    const stamp = () => statSync(path.join(profile.appData, existsSync(path.join(profile.appData, "maps", idOf(5))) ? "maps" : "trash", idOf(5)), { bigint: true }).mtimeNs;
    const before = stamp();
    await cardAction(app, idOf(5), "moveToTrash");
    await app.waitFor(async () => !(await topics()).includes("Recipes"), { what: "the card to leave" });
    assert.equal(stamp(), before);
    assert.ok(existsSync(path.join(profile.appData, "trash", idOf(5))));
    assert.ok(!existsSync(path.join(profile.appData, "maps", idOf(5))));

    await clickSel('nav[aria-label="Pages"] a[href="/recycle-bin"]');
    await app.waitFor(async () => (await topics()).length === 3, { what: "the bin's three cards" });
    assert.deepEqual(await topics(), ["Abandoned idea", "Old draft", "Recipes"]);
    await app.waitFor(async () => (await picturesLoaded()) === 3, { what: "the bin's pictures", timeoutMs: 20000 });
    await app.screenshot("recycle-bin-page");

    await cardAction(app, idOf(5), "restore");
    await app.waitFor(async () => (await topics()).length === 2, { what: "the restored map to leave the bin" });
    assert.ok(existsSync(path.join(profile.appData, "maps", idOf(5))));
    assert.equal(stamp(), before);

    await cardAction(app, idOf(50), "deleteForever");
    await app.waitFor(async () => JSON.stringify(await topics()) === JSON.stringify(["Abandoned idea"]), { what: "delete forever" });
    assert.ok(!existsSync(path.join(profile.appData, "trash", idOf(50))));
  });

  test("the trash viewer shows a trashed map read-only, and Back returns to the bin", async () => {
    await app.go("/recycle-bin");
    await app.waitFor(async () => (await topics()).includes("Abandoned idea"), { what: "the bin" });
    await clickSel(`[data-map-id="${idOf(51)}"] [data-testid="card-preview"]`);
    await app.waitFor(() => q('[data-testid="read-only-viewer"][data-ready="true"]'), { what: "the viewer" });
    assert.equal(await location(), `/trash?id=${idOf(51)}`);
    const shown = await app.topics();
    assert.ok(shown.includes("Abandoned idea"), shown.join(", "));
    assert.equal(shown.length, 5);
    // Read-only: a double click opens no editor, Delete removes nothing.
    await app.execute(`const t = document.querySelectorAll("#map .zt-tpc")[1]; t.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })); return true;`);
    await app.execute(`document.querySelector("#map").dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", bubbles: true })); return true;`);
    assert.equal(await count("#map .zt-tpc"), 5);
    assert.equal(await count("#map [contenteditable=true]"), 0);
    assert.equal(await q('[data-testid="viewer-save-locally"]'), false);
    await app.screenshot("trash-viewer");
    await clickSel('[data-testid="viewer-back"]');
    await app.waitFor(async () => (await location()) === "/recycle-bin", { what: "the bin again" });

    await clickSel('[data-testid="empty-recycle-bin"]');
    await app.waitFor(() => q('[data-testid="clear-recycle-bin-dialog"]'), { what: "the confirmation" });
    await app.screenshot("recycle-bin-confirm");
    await clickSel('[data-testid="clear-recycle-bin-confirm"]');
    await app.waitFor(() => app.execute(`return document.body.textContent.includes("No Data");`), { what: "the empty bin" });
    assert.deepEqual(readdirSync(path.join(profile.appData, "trash")), []);
  });

  test("the tags page lists the sections and a tag view lists the maps of the tag", async () => {
    await clickSel('nav[aria-label="Pages"] a[href="/tags"]');
    await app.waitFor(() => q('[data-testid="tags-all"] [data-tag]'), { what: "the tags" });
    assert.deepEqual(
      await app.execute(`return [...document.querySelectorAll('[data-testid="tags-all"] [data-tag]')].map((e) => e.dataset.tag);`),
      ["money", "planning", "travel", "work"],
    );
    assert.equal(await app.execute(`return document.querySelector('[data-testid="tags-most-used"] [data-tag]').textContent;`), "work3");
    await app.screenshot("tags-page");
    await app.execute(`document.querySelector('[data-testid="tags-most-used"] [data-tag="travel"]').click(); return true;`);
    await app.waitFor(async () => (await location()) === "/tags?tag=travel", { what: "the tag view" });
    await app.waitFor(async () => (await topics()).length === 2, { what: "the travel maps" });
    assert.deepEqual((await topics()).sort(), ["Team offsite", "Trip to Lisbon"]);
    await app.waitFor(async () => (await picturesLoaded()) === 2, { what: "their pictures" });
    await app.screenshot("tags-tag-view");
    await clickSel('[data-testid="tags-back"]');
    await app.waitFor(() => q('[data-testid="tags-recent"] [data-tag="travel"]'), { what: "the recent view" });
  });

  test("share, copy the link, open the share viewer and save the map locally", async () => {
    await app.go("/maps");
    await app.waitFor(async () => (await topics()).length === 12, { what: "the library" });
    await cardAction(app, idOf(2), "share");
    await app.waitFor(() => q('[data-testid="share-dialog"]'), { what: "the share dialog" });
    await app.screenshot("share-dialog");
    await clickSel('[data-testid="share-confirm"]');
    await app.waitFor(() => q('[data-testid="share-copy-link"]'), { what: "Copy Link", timeoutMs: 15000 });
    const cloudId = JSON.parse(readFileSync(path.join(profile.appData, "maps", idOf(2)), "utf8")).cloudId;
    assert.ok(cloudId, "the file keeps the cloud id");
    const post = cloud.requests.find((r) => r.method === "POST" && r.path === "/api/map");
    assert.equal(JSON.parse(post.body).name, "Reading list");
    await clickSel('[data-testid="share-copy-link"]');
    await app.waitFor(() => app.execute(`return !document.querySelector('[data-testid="share-dialog"]');`), { what: "the dialog to close" });
    const link = (await app.invoke("plugin:clipboard-manager|read_text")).ok;
    assert.equal(link, `${cloud.url}/web/share/${cloudId}`);

    await app.go(`/share?id=${link.split("/").pop()}`);
    await app.waitFor(() => q('[data-testid="read-only-viewer"][data-ready="true"]'), { what: "the share viewer" });
    assert.ok((await app.topics()).includes("Reading list"));
    await app.waitFor(() => app.execute(`return !document.querySelector('[data-testid="viewer-save-locally"]').disabled;`), { what: "Save locally" });
    await app.screenshot("share-viewer");
    const before = new Set(readdirSync(path.join(profile.appData, "maps")));
    await clickSel('[data-testid="viewer-save-locally"]');
    await app.waitFor(async () => (await location()).startsWith("/edit?id="), { what: "the editor" });
    const newId = (await location()).slice("/edit?id=".length);
    assert.ok(!before.has(newId));
    const saved = JSON.parse(readFileSync(path.join(profile.appData, "maps", newId), "utf8"));
    assert.equal(saved.content.nodeData.topic, "Reading list");
    assert.equal(saved.cloudId, undefined);
    await app.waitFor(() => app.execute(`return document.body.textContent.includes("Saved locally");`), { what: "the toast" });
  });
});
