#!/usr/bin/env node
// A library used for a year, in the real window: 300 maps of 20-500 topics, 3 of 3,000-5,000, about
// 60 tags, 80 maps in the recycle bin and pictures in a few maps. Times what a person does daily,
// from the action in the page to the painted result, and checks what the pages show against the files.
//
// Needs an X display and the built program:  DISPLAY=:N [ZT_BUILD_DIR=build] node bench/library/year.mjs

import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { rgbPng } from "../../tests/common/png.mjs";
import path from "node:path";

import { KEY, closeDialogs, pressAt, startDesktop, tempProfile, removeProfile } from "../../tests/e2e/harness.mjs";
import { ensureDisplay, requireDesktop } from "../common/start.mjs";
import { startS3Front } from "../../tests/standins/s3/start.mjs";

const MAPS = 300;
const BIG = [3000, 4000, 5000];
const TRASH = 80;
const TAGS = Array.from({ length: 60 }, (_, i) => `tag-${String(i).padStart(2, "0")}`);
const BASE = 1_735_000_000_000;
const DAY = 86_400_000;

// A small deterministic random source, so every run builds the same library.
let seed = 12345;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const pick = (n) => Math.floor(rand() * n);

const png = (w, h, rgb) => rgbPng(w, h, (x, y) => [(rgb[0] + x) & 255, (rgb[1] + y) & 255, rgb[2]]);

/** A map of `size` topics, breadth first with 2-6 children a node; some topics carry tags. */
function mapRecord(id, title, size, updatedAt, picture) {
  let made = 1;
  const root = { id: `${id}-0`, topic: title, children: [] };
  const queue = [root];
  const tagged = new Map();
  while (made < size) {
    const parent = queue.shift();
    const n = Math.min(2 + pick(5), size - made);
    for (let k = 0; k < n; k++) {
      const node = { id: `${id}-${made}`, topic: `${title} point ${made}`, children: [] };
      if (rand() < 0.04) {
        node.tags = [TAGS[pick(TAGS.length)]];
        if (rand() < 0.3) node.tags.push(TAGS[pick(TAGS.length)]);
        node.tags = [...new Set(node.tags)];
        for (const t of node.tags) tagged.set(t, (tagged.get(t) ?? 0) + 1);
      }
      parent.children.push(node);
      queue.push(node);
      made++;
    }
  }
  if (picture) root.children[0].image = { url: `local-image:images/${id}/${picture}`, width: 120, height: 80 };
  return {
    record: { id, content: { nodeData: root, arrows: [], summaries: [], direction: 2 }, createdAt: updatedAt - 30 * DAY, updatedAt },
    tagged,
    topics: size,
  };
}

const WORDS = ["Atlas", "Garden", "Reading", "Lisbon", "Goals", "Recipes", "Repairs", "Course", "Budget", "Offsite", "Club", "Fitness", "Launch", "Research", "Hiring", "Review"];

export function seedYear(dataFolder) {
  for (const dir of ["maps", "trash", "images"]) mkdirSync(path.join(dataFolder, dir), { recursive: true });
  const index = {};
  const maps = [];
  const trash = [];
  for (let i = 0; i < MAPS + BIG.length + TRASH; i++) {
    const id = `${BASE + i * 1000}-${String(i).padStart(8, "0")}`;
    const inTrash = i >= MAPS + BIG.length;
    const big = i >= MAPS && !inTrash;
    const size = big ? BIG[i - MAPS] : 20 + pick(481);
    const title = `${WORDS[i % WORDS.length]} ${i}`;
    const picture = i % 37 === 5 ? "pic.png" : null;
    // The bin's maps with pictures are its newest, so its first page shows them.
    const updatedAt = inTrash && picture ? BASE + 366 * DAY + i : BASE + Math.floor(rand() * 365 * DAY);
    if (picture) {
      mkdirSync(path.join(dataFolder, "images", id), { recursive: true });
      writeFileSync(path.join(dataFolder, "images", id, picture), png(120, 80, [i * 7, i * 13, 200]));
    }
    const m = mapRecord(id, title, size, updatedAt, picture);
    writeFileSync(path.join(dataFolder, inTrash ? "trash" : "maps", id), JSON.stringify(m.record, null, 2));
    index[id] = updatedAt;
    (inTrash ? trash : maps).push({ id, title, updatedAt, tagged: m.tagged, topics: m.topics, big, record: m.record });
  }
  writeFileSync(path.join(dataFolder, ".map-updated-at.json"), JSON.stringify(index));
  return { maps, trash };
}

const ms = (v) => `${Math.round(v)} ms`.padStart(9);

async function main() {
  const stopDisplay = await ensureDisplay();
  requireDesktop();
  const profile = tempProfile();
  const lib = seedYear(profile.appData);
  const rows = [];
  const row = (what, v, note = "") => {
    rows.push([what, v, note]);
    console.log(`${what.padEnd(44)} ${ms(v)}  ${note}`);
  };
  let app;
  try {
    const startedAt = Date.now();
    app = await startDesktop(profile, { extraEnv: { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" } });
    await app.command("POST", "/timeouts", { script: 600000 });
    // Runs `action` in the page, then polls `done` each frame; answers the time to the first frame where it holds.
    const timed = (action, done, timeoutMs = 120000) =>
      app.executeAsync(
        `const finish = arguments[0];
         const t0 = performance.now();
         let longest = 0, last = t0;
         (() => { ${action} })();
         const step = () => {
           const now = performance.now();
           longest = Math.max(longest, now - last);
           last = now;
           let v = false;
           try { v = (() => { ${done} })(); } catch (e) { v = false; }
           if (v) return finish({ ms: now - t0, longest, v });
           if (now - t0 > ${timeoutMs}) return finish({ ms: -1, longest, v: null });
           requestAnimationFrame(step);
         };
         requestAnimationFrame(step);`,
      );
    const cards = `return document.querySelectorAll('[data-testid="card-topic"]').length`;
    const pictures = `const imgs = [...document.querySelectorAll('[data-testid="card-picture"]')]; return imgs.length >= 12 && imgs.every((i) => i.complete && i.naturalWidth > 0) ? imgs.length : 0;`;
    const go = (to) => `history.pushState({}, "", ${JSON.stringify(to)}); dispatchEvent(new PopStateEvent("popstate"));`;
    const setSearch = (value) =>
      `const el = document.querySelector('[data-testid="map-search"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, ${JSON.stringify(value)});
       el.dispatchEvent(new Event("input", { bubbles: true }));`;

    await app.waitFor(() => app.execute(`${cards} >= 12;`), { what: "the first page", timeoutMs: 60000 });
    row("start: first page of cards (clock)", Date.now() - startedAt);
    let r = await timed("", pictures);
    row("start: first page's pictures after its cards", r.ms, `longest frame ${Math.round(r.longest)} ms`);

    const firstOnPage1 = await app.execute(`return document.querySelector("[data-map-id]").dataset.mapId;`);
    r = await timed(go("/maps?page=2"), `return location.search === "?page=2" && document.querySelectorAll('[data-testid="card-topic"]').length === 12 && document.querySelector("[data-map-id]").dataset.mapId !== ${JSON.stringify(firstOnPage1)}`);
    row("page 2: cards", r.ms, `longest frame ${Math.round(r.longest)} ms`);
    r = await timed("", pictures);
    row("page 2: pictures", r.ms);
    r = await timed(go("/maps?page=25"), `return location.search === "?page=25" && document.querySelectorAll('[data-testid="card-topic"]').length > 0`);
    row("page 25 (last): cards", r.ms, `${await app.execute(cards)} cards`);

    await app.execute(`${go("/maps")} return true;`);
    await app.waitFor(() => app.execute(`${cards} === 12;`), { what: "page 1" });
    const query = "point 450";
    const expected = lib.maps.filter((m) => m.topics > 450).length;
    r = await timed(setSearch(query), `return !!document.querySelector('[data-testid="map-list-body"]') && document.querySelectorAll('[data-testid="card-topic"]').length === ${expected}`);
    row(`search "${query}": all ${expected} results`, r.ms, `blank body until the scan ends; longest frame ${Math.round(r.longest)} ms`);
    await app.execute(`${setSearch("")} return true;`);

    r = await timed(go("/tags"), `return document.querySelectorAll('[data-testid="tags-all"] [data-tag]').length`);
    row("tags page: all tags", r.ms, `${r.v} tags`);
    const expectTag = new Map();
    const expectTagMaps = new Map();
    for (const m of lib.maps)
      for (const [t, n] of m.tagged) {
        expectTag.set(t, (expectTag.get(t) ?? 0) + n);
        expectTagMaps.set(t, (expectTagMaps.get(t) ?? 0) + 1);
      }
    const shownMost = await app.execute(`return [...document.querySelectorAll('[data-testid="tags-most-used"] [data-tag]')].map((e) => [e.dataset.tag, e.textContent]);`);
    const wrong = shownMost.filter(([t, text]) => text !== `${t}${expectTag.get(t)}`);
    console.log(`  most used: ${shownMost.map((x) => x[1]).join(" ")}${wrong.length ? `  WRONG: ${JSON.stringify(wrong)}` : "  (counts right)"}`);
    const tag = shownMost[0][0];
    r = await timed(
      `document.querySelector('[data-testid="tags-most-used"] [data-tag="${tag}"]').click();`,
      `return document.querySelectorAll('[data-testid="card-topic"]').length === ${expectTagMaps.get(tag)}`,
    );
    row(`tag view "${tag}": all ${expectTagMaps.get(tag)} maps`, r.ms, `longest frame ${Math.round(r.longest)} ms`);

    r = await timed(go("/recycle-bin"), `return document.querySelectorAll('[data-testid="card-topic"]').length === 12`);
    row("recycle bin: first page", r.ms);
    const binIds = await app.execute(`return [...document.querySelectorAll('[data-map-id]')].map((e) => e.dataset.mapId);`);
    const cardAction = (id, action) =>
      `const card = document.querySelector('[data-map-id="${id}"] [data-testid="card-menu"]');
       card.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse" }));
       const poll = () => { const e = document.querySelector('[data-action="${action}"]'); if (e) e.click(); else setTimeout(poll, 5); };
       poll();`;
    const pictured = lib.trash.filter((m) => m.record.content.nodeData.children[0].image).map((m) => m.id);
    const plain = binIds.filter((id) => !pictured.includes(id));
    r = await timed(cardAction(plain[0], "restore"), `return !document.querySelector('[data-map-id="${plain[0]}"]')`);
    row("recycle bin: restore one", r.ms);
    r = await timed(cardAction(plain[1], "deleteForever"), `return !document.querySelector('[data-map-id="${plain[1]}"]')`);
    row("recycle bin: delete one for good", r.ms);
    if (!binIds.includes(pictured[0])) throw new Error("the bin's map with a picture is not on its first page");
    r = await timed(cardAction(pictured[0], "deleteForever"), `return !document.querySelector('[data-map-id="${pictured[0]}"]')`);
    row("recycle bin: delete one with a picture for good", r.ms, existsSync(path.join(profile.appData, "images", pictured[0])) ? "its pictures stayed" : "its pictures went");
    await app.execute(`document.querySelector('[data-testid="empty-recycle-bin"]').click(); return true;`);
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="clear-recycle-bin-confirm"]');`), { what: "the confirmation" });
    r = await timed(`document.querySelector('[data-testid="clear-recycle-bin-confirm"]').click();`, `return document.body.textContent.includes("No Data")`);
    row("recycle bin: empty it", r.ms, `${readdirSync(path.join(profile.appData, "trash")).length} files left in trash`);

    const big = lib.maps.find((m) => m.big && m.topics === 5000);
    r = await timed(go(`/edit?id=${big.id}`), `return document.querySelectorAll("#map .zt-tpc").length >= 5000`);
    row("open the 5,000-topic map", r.ms, `longest frame ${Math.round(r.longest)} ms`);
    await closeDialogs(app);
    // A topic in the window is selected as a click selects it (on a map this size the root may lie outside).
    const at = await app.execute(`const r = [...document.querySelectorAll("#map .zt-tpc")].map((t) => t.getBoundingClientRect())
        .find((b) => b.width > 0 && b.left > 40 && b.top > 80 && b.right < innerWidth - 40 && b.bottom < innerHeight - 40);
      return r ? { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) } : null;`);
    if (!at) throw new Error("no topic inside the window");
    await pressAt(app, at.x, at.y);
    let t0 = Date.now();
    await app.keys(KEY.Tab);
    await app.waitFor(() => app.execute(`return document.querySelectorAll("#map .zt-tpc").length > 5000;`), { what: "the new topic", stepMs: 20 });
    row("big map: Tab adds a topic (clock)", Date.now() - t0);
    await app.keys("Written today", KEY.Enter);
    await app.waitFor(async () => (await app.saveState()) === "unsaved", { what: "the unsaved mark" });
    t0 = Date.now();
    await app.keys([KEY.Control, "s"]);
    await app.waitFor(async () => (await app.saveState()) !== "unsaved", { what: "the saved mark", stepMs: 20, timeoutMs: 30000 });
    row("big map: Ctrl+S until saved (clock)", Date.now() - t0);
    r = await timed(go("/maps"), `return !document.querySelector('[data-testid="editor-page"]') && document.querySelectorAll('[data-testid="card-topic"]').length === 12`);
    row("big map: back to the library's cards", r.ms, `longest frame ${Math.round(r.longest)} ms`);

    // S3 synchronisation of all of it against the strict front of s3rver on loopback.
    const front = await startS3Front({ bucket: "year", access: "AKYEAR", secret: "year-secret", prefix: "zt-year-s3-" });
    try {
      const { port } = front;
      const stats = async () => (await fetch(`http://127.0.0.1:${port}/__front/stats`)).json();
      const config = { endpoint: `http://127.0.0.1:${port}`, region: "us-east-1", access_key: "AKYEAR", secret_key: "year-secret", bucket: "year", prefix: "" };
      const sync = async (what) => {
        const before = await stats();
        const t0 = Date.now();
        const answer = await app.invoke("s3_sync", { config });
        const t = Date.now() - t0;
        if (answer.error) throw new Error(`${what}: ${answer.error}`);
        const after = await stats();
        const d = (k) => after[k] - before[k];
        const res = answer.ok;
        row(what, t, `PUT ${d("PUT")} GET ${d("GET")} LIST ${d("LIST")} DELETE ${d("DELETE")}; uploaded ${res.uploaded?.length ?? res.uploaded} downloaded ${res.downloaded?.length ?? res.downloaded} skipped ${res.skipped}`);
      };
      await sync("S3 sync: first, everything");
      await sync("S3 sync: again, nothing changed");
      await new Promise((r2) => setTimeout(r2, 1100));
      const edited = lib.maps[0];
      edited.record.content.nodeData.topic += " (edited)";
      edited.record.updatedAt = Date.now();
      writeFileSync(path.join(profile.appData, "maps", edited.id), JSON.stringify(edited.record, null, 2));
      await sync("S3 sync: after one edit");
    } finally {
      front.stop();
    }
  } finally {
    await app?.close();
    await removeProfile(profile);
    stopDisplay();
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
