#!/usr/bin/env node
// Library cards in the real window: the first visit of a library page of 12 maps of 200 topics,
// until every card shows its picture (none stored yet: each card draws its map and stores the
// picture), with the longest time between two frames meanwhile; next to the floor in the same run,
// the same 12 pictures drawn back to back by the same code with nothing around (a hidden engine a
// map, its card picture, nothing stored).
//
//   [DISPLAY=:N] dbus-run-session -- node bench/library/cards.mjs [rounds=3] [maps=12] [topics=200]
//
// Targets: the page's pictures <= 2x the floor, no frame held past 100 ms.

import { rmSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeDialogs, startEditorDesktop, tempProfile } from "../../tests/e2e/harness.mjs";
import { balancedTree, bundlePage, ensureDisplay, median, pageModule, requireDesktop, storeMap } from "../common/start.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] ?? 3);
const count = Number(process.argv[3] ?? 12);
const topics = Number(process.argv[4] ?? 200);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const stopDisplay = await ensureDisplay();
requireDesktop();
const profile = tempProfile();
let app;
try {
  const script = await bundlePage(path.join(here, "cards.page.ts"), "ztCardsBenchPage");
  const maps = [];
  for (let i = 0; i < count; i++) {
    const content = { nodeData: balancedTree(topics, { fan: 4, rootTopic: `Plan ${i + 1}` }), arrows: [], summaries: [], direction: 2 };
    storeMap(profile, `17658000000${String(i).padStart(2, "0")}-benchcard`, content);
    maps.push(content);
  }
  app = await startEditorDesktop(profile, { timeoutMs: 30000 });
  await closeDialogs(app);
  const run = await pageModule(app, script, "__ztCardsBench");
  const leave = () => app.execute(`history.pushState({}, "", "/settings"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
  const snapshots = path.join(profile.appData, "snapshots");
  const visits = [];
  const floors = [];
  const load0 = loadavg()[0];
  // One round to warm both up, then the measured ones; the sides take turns.
  for (let r = -1; r < rounds; r++) {
    await leave();
    await sleep(500);
    rmSync(snapshots, { recursive: true, force: true });
    const visit = await run("firstVisit", count);
    await sleep(500);
    await leave();
    await sleep(500);
    const floor = await run("alone", maps);
    if (r < 0) continue;
    visits.push(visit);
    floors.push(floor);
  }
  const visit = median(visits.map((v) => v.ms));
  const floor = median(floors.map((f) => f.ms));
  const longest = Math.max(...visits.map((v) => v.longestFrame));
  const ratio = visit / floor;
  console.log(`${count} maps of ${topics} topics, medians of ${rounds} rounds after one warm-up, load ${load0.toFixed(1)} -> ${loadavg()[0].toFixed(1)}`);
  console.log(`first visit, every card's picture shown  ${visit.toFixed(0)} ms   floor (the ${count} pictures back to back alone) ${floor.toFixed(0)} ms   x${ratio.toFixed(2)} (target <= 2: ${ratio <= 2 ? "met" : "missed"})`);
  console.log(`longest frame during the visit  ${longest.toFixed(0)} ms (target <= 100: ${longest <= 100 ? "met" : "missed"})`);
  for (const v of visits)
    console.log(`  a round's longest frame ${v.longestFrame.toFixed(0)} ms, begun ${v.longestAt.toFixed(0)} ms after the navigation with ${v.cardsBefore} cards shown`);
  console.log(`the floor's longest engine start (one task: the map taken in, built and styled)  ${Math.max(...floors.map((f) => f.longestInit)).toFixed(0)} ms`);
} finally {
  await app?.close();
  profile.cleanup();
  stopDisplay();
}
