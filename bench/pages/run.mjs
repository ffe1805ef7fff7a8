#!/usr/bin/env node
// Library page benchmark in the real window: a data folder of 5,000 maps; the time from entering
// "/maps" to the first page of twelve cards with their pictures shown, once with no stored pictures
// and then with the pictures stored, next to listing the folder and reading the index alone through
// the same window's channel in the same run (the floor a page of cards cannot beat).
//
// Needs an X display and the built program:  DISPLAY=:N [ZT_BUILD_DIR=build] node bench/pages/run.mjs [maps] [rounds]
// Target: first page with stored pictures ≤ 1.5 × the listing floor + 100 ms.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { startEditorDesktop, tempProfile } from "../../tests/e2e/harness.mjs";
import { fmt as fmtMs, median, requireDesktop } from "../common/start.mjs";

const mapCount = Number(process.argv[2] ?? 5000);
const rounds = Number(process.argv[3] ?? 5);
const BASE = 1_700_000_000_000;

function seed(dataFolder) {
  mkdirSync(path.join(dataFolder, "maps"), { recursive: true });
  for (const dir of ["trash", "images"]) mkdirSync(path.join(dataFolder, dir), { recursive: true });
  const index = {};
  for (let i = 0; i < mapCount; i++) {
    const id = `${BASE + i}-${String(i).padStart(8, "0")}`;
    const updatedAt = BASE + ((i * 7919) % mapCount) * 1000;
    const node = (n, depth) => ({
      id: `${id}-${n}`,
      topic: `Topic ${n} of map ${i}`,
      ...(depth === 1 ? { tags: [`tag${i % 40}`] } : {}),
      children: depth < 2 ? Array.from({ length: 4 }, (_, c) => node(`${n}.${c}`, depth + 1)) : [],
    });
    const record = { id, content: { nodeData: node("r", 0), arrows: [], summaries: [], direction: 2 }, createdAt: updatedAt - 5000, updatedAt };
    writeFileSync(path.join(dataFolder, "maps", id), JSON.stringify(record, null, 2));
    index[id] = updatedAt;
  }
  writeFileSync(path.join(dataFolder, ".map-updated-at.json"), JSON.stringify(index));
}

// Enters "/maps" from "/tags" and answers the milliseconds until twelve pictures are shown.
const firstPageScript = `
  const done = arguments[arguments.length - 1];
  const go = (to) => { history.pushState({}, "", to); dispatchEvent(new PopStateEvent("popstate")); };
  go(arguments[0]);
  // The page we come from may still be busy drawing; time the library only once frames flow freely
  // again (no frame gap over 50 ms for half a second, at most 5 s of waiting).
  const settle = (then) => {
    const began = performance.now();
    let last = began, quietSince = began;
    const frame = () => {
      const now = performance.now();
      if (now - last > 50) quietSince = now;
      last = now;
      if (now - quietSince >= 500 || now - began > 5000) return then();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  const waitTags = () => document.querySelector('[data-testid="map-card"]') ? setTimeout(waitTags, 20) : settle(start);
  const start = () => {
    const t0 = performance.now();
    go("/maps");
    const marks = {};
    const check = () => {
      const now = performance.now() - t0;
      if (!marks.cards && document.querySelectorAll('[data-testid="map-card"]').length === 12) marks.cards = now;
      const imgs = [...document.querySelectorAll('[data-testid="card-picture"]')];
      if (!marks.imgs && imgs.length === 12) marks.imgs = now;
      if (imgs.length === 12 && imgs.every((i) => i.complete && i.naturalWidth > 0)) { window.__ztMarks = marks; return done(now); }
      if (performance.now() - t0 > 120000) return done(-1);
      requestAnimationFrame(check);
    };
    check();
  };
  setTimeout(waitTags, 50);`;

// The listing floor: the folder listing and the index file through the same channel.
// (Entering from another page: the settings page by default, ZT_BENCH_FROM=/tags to include the tag re-sync.)
const floorScript = `
  const done = arguments[arguments.length - 1];
  const [folder] = arguments;
  const ipc = window.__ZENTROVE_IPC__;
  const t0 = performance.now();
  Promise.all([
    ipc.invoke("plugin:fs|read_dir", { path: folder + "/maps", options: {} }),
    ipc.invoke("plugin:fs|read_text_file", { path: folder + "/.map-updated-at.json", options: {} }),
  ]).then(([entries, index]) => done({ ms: performance.now() - t0, files: entries.length, index: index.length }), (e) => done({ error: String(e) }));`;

const fmt = (ms) => fmtMs(ms, 9);

async function main() {
  requireDesktop();
  const profile = tempProfile();
  seed(profile.appData);
  const app = await startEditorDesktop(profile, { timeoutMs: 30000 });
  try {
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="dashboard"]');`), { what: "the dashboard", timeoutMs: 30000 });
    // Let the start-up's own work (index, tag cache) settle before anything is timed.
    await app.execute(`history.pushState({}, "", "/maps"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    await app.waitFor(() => app.execute(`return document.querySelectorAll('[data-testid="card-picture"]').length === 12;`), { what: "the library", timeoutMs: 180000 });
    await new Promise((r) => setTimeout(r, 2000));
    const folder = profile.appData;
    const floors = [];
    for (let i = 0; i < rounds; i++) {
      const f = await app.executeAsync(floorScript, [folder]);
      if (f.error) throw new Error(f.error);
      floors.push(f.ms);
    }
    // The start-up already stored the pictures of page 1; page 2's twelve maps are the uncached case.
    const uncached = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const before = document.querySelector('[data-testid="map-card"]')?.dataset.mapId;
       const t0 = performance.now();
       history.pushState({}, "", "/maps?page=2"); dispatchEvent(new PopStateEvent("popstate"));
       const check = () => {
         const imgs = [...document.querySelectorAll('[data-testid="card-picture"]')];
         const first = document.querySelector('[data-testid="map-card"]')?.dataset.mapId;
         const onPage2 = first !== undefined && first !== before;
         if (onPage2 && imgs.length === 12 && imgs.every((i) => i.complete && i.naturalWidth > 0)) return done(performance.now() - t0);
         if (performance.now() - t0 > 120000) return done(-1);
         requestAnimationFrame(check);
       };
       check();`,
    );
    await app.execute(`history.pushState({}, "", "/maps"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    const cached = [];
    for (let i = 0; i < rounds; i++) cached.push(await app.executeAsync(firstPageScript, [process.env.ZT_BENCH_FROM ?? "/settings"]));
    if (cached.some((ms) => ms < 0) || uncached < 0) throw new Error("the pictures did not show");
    console.log("  phases of the last visit (cards, pictures in the page):", JSON.stringify(await app.execute(`return window.__ztMarks;`)));
    const engines = await app.execute(`return [...document.querySelectorAll(".map-card-host")].filter((h) => h.childElementCount > 0).length;`);

    const floor = median(floors);
    const hit = median(cached);
    const target = 1.5 * floor + 100;
    console.log(`library page, ${mapCount} maps, median of ${rounds}`);
    console.log(`  listing floor (folder + index)      ${fmt(floor)}`);
    console.log(`  first page, pictures stored         ${fmt(hit)}   ratio ${(hit / floor).toFixed(2)}  engines on screen ${engines}`);
    console.log(`  first page, pictures rendered       ${fmt(uncached)}   ratio ${(uncached / floor).toFixed(2)}`);
    console.log(`  target: stored ≤ 1.5 × floor + 100 ms = ${target.toFixed(1)} ms → ${hit <= target ? "met" : "MISSED"}`);
    if (hit > target) process.exitCode = 1;
  } finally {
    await app.close();
    profile.cleanup();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
