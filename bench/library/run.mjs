#!/usr/bin/env node
// Library listing benchmark in the real window: 5,000 maps in a configured data folder, listed by
// the interface's own code (index fill, first page, tag cache) over the real core, against reading
// the same files with a plain loop, in the page (raw fs command) and in node, in the same run.
//
// Needs an X display and the built program:  DISPLAY=:N [ZT_BUILD_DIR=build] node bench/library/run.mjs [maps]

import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startDesktop, tempProfile } from "../../tests/e2e/harness.mjs";
import { bundlePage, fmt as fmtMs, median, requireDesktop } from "../common/start.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const mapCount = Number(process.argv[2] ?? 5000);

function mapFile(i) {
  const id = `bench-${String(i).padStart(5, "0")}`;
  // A root, 4 branches and 16 leaves; the branches carry tags.
  const node = (n, k, depth) => ({
    id: `${id}-${n}`,
    topic: `Topic ${n} of map ${i}`,
    tags: depth === 1 ? [`tag${(i + k) % 40}`, `group${i % 7}`] : undefined,
    children: depth < 2 ? Array.from({ length: 4 }, (_, c) => node(`${n}.${c}`, c, depth + 1)) : [],
  });
  const updatedAt = 1_700_000_000_000 + ((i * 7919) % mapCount) * 1000;
  return {
    id,
    text: JSON.stringify(
      { id, content: { nodeData: node("r", 0, 0), arrows: [], summaries: [], direction: 2 }, createdAt: updatedAt - 5000, updatedAt },
      null,
      2,
    ),
  };
}

function nodeReadLoop(folder) {
  const start = performance.now();
  let bytes = 0;
  for (const name of readdirSync(folder)) bytes += readFileSync(path.join(folder, name), "utf8").length;
  return { ms: performance.now() - start, bytes };
}

const fmt = (ms) => fmtMs(ms, 9);

async function main() {
  requireDesktop();
  const script = await bundlePage(path.join(here, "page.ts"), "ztLibraryBenchPage");
  const profile = tempProfile();
  let app;
  try {
    const dataFolder = path.join(profile.root, "library");
    const maps = path.join(dataFolder, "maps");
    mkdirSync(maps, { recursive: true });
    let bytes = 0;
    for (let i = 0; i < mapCount; i++) {
      const { id, text } = mapFile(i);
      writeFileSync(path.join(maps, id), text);
      bytes += text.length;
    }
    mkdirSync(profile.appData, { recursive: true });
    writeFileSync(path.join(profile.appData, "storage-config.json"), JSON.stringify({ path: dataFolder }));
    console.log(`${mapCount} maps, ${(bytes / 1e6).toFixed(1)} MB in ${maps}`);

    app = await startDesktop(profile);
    // Whole-library steps run longer than the driver's default script time-out.
    await app.command("POST", "/timeouts", { script: 600000 });
    await app.execute(`${script}; return true;`);
    const call = (name) =>
      app.executeAsync(
        `const [name, done] = arguments;
         window.__ztLibraryBench[name]().then((r) => done({ ok: r }), (e) => done({ error: String(e?.message ?? e) }));`,
        [name],
      );
    const run = async (name) => {
      const r = await call(name);
      if (r.error) throw new Error(`${name}: ${r.error}`);
      return r.ok;
    };
    await run("setup");

    // Warm the operating system's file cache for everyone alike.
    nodeReadLoop(maps);
    const nodeLoop = nodeReadLoop(maps);
    const pageLoop = await run("rawReadLoop");
    const cold = await run("listFirstPage");
    if (cold.value.total !== mapCount) throw new Error(`listed ${cold.value.total} maps, not ${mapCount}`);
    const warm = await run("listFirstPage");
    const listAll = await run("listAll");
    // Side by side with the page loop, three times each, medians.
    const loops = [];
    const searches = [];
    for (let i = 0; i < 3; i++) {
      loops.push((await run("rawReadLoop")).ms);
      searches.push((await run("searchNoHit")).ms);
    }
    const search = { ms: median(searches), loop: median(loops) };
    const tagsCold = await run("tagStats");
    const tagsWarm = await run("tagStats");
    const index = JSON.parse(readFileSync(path.join(dataFolder, ".map-updated-at.json"), "utf8"));
    if (Object.keys(index).length !== mapCount) throw new Error("the index does not cover every map");

    console.log("");
    console.log(`floor  node readFileSync loop        ${fmt(nodeLoop.ms)}`);
    console.log(`floor  page raw read_text_file loop  ${fmt(pageLoop.ms)}`);
    console.log(`first page, index missing (fills it) ${fmt(cold.ms)}   x${(cold.ms / pageLoop.ms).toFixed(2)} page loop, x${(cold.ms / nodeLoop.ms).toFixed(1)} node loop`);
    console.log(`first page, index present            ${fmt(warm.ms)}   x${(warm.ms / pageLoop.ms).toFixed(3)} page loop`);
    console.log(`sorted listing of all maps           ${fmt(listAll.ms)}`);
    console.log(`topic search, no hit (every file)    ${fmt(search.ms)}   x${(search.ms / search.loop).toFixed(2)} page loop (${fmt(search.loop)} beside it)`);
    console.log(`tag cache filled + statistics        ${fmt(tagsCold.ms)}   x${(tagsCold.ms / pageLoop.ms).toFixed(2)} page loop (${tagsCold.value.tags} tags, ${tagsCold.value.uses} uses)`);
    console.log(`tag cache current + statistics       ${fmt(tagsWarm.ms)}   x${(tagsWarm.ms / pageLoop.ms).toFixed(3)} page loop`);
    await run("closeTagDb");
  } finally {
    await app?.close();
    // The web view's helper processes may still be writing their caches for a moment.
    for (let i = 0; ; i++) {
      try {
        profile.cleanup();
        break;
      } catch (error) {
        if (i >= 30) throw error;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
