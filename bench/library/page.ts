//! Loaded into the running window by run.mjs: the interface's library code over the window's own
//! core channel, with timers around each step.

import { installRealTransport } from "@app/shell/real";
import { invoke } from "@app/shell/index";
import { dataFsOptions, dataPath, initStoragePath } from "@app/library/paths";
import { listMapFiles, listMaps, searchMaps } from "@app/library/mapLibrary";
import { useSearchResultsStore } from "@app/stores/searchResults";
import { closeTagDb, getTagStats, invalidateTagStats, syncTagCache } from "@app/library/tagCache";

type Timed<T> = { ms: number; value: T };

async function timed<T>(run: () => Promise<T>): Promise<Timed<T>> {
  const start = performance.now();
  const value = await run();
  return { ms: performance.now() - start, value };
}

/** Lists the folder and reads every file with the raw command, one after another. */
async function rawReadLoop(): Promise<number> {
  const entries = await invoke<{ name: string; isDirectory: boolean }[]>("plugin:fs|read_dir", {
    path: dataPath("maps"),
    options: dataFsOptions(),
  });
  let bytes = 0;
  for (const e of entries) {
    if (e.isDirectory) continue;
    const text = await invoke<string>("plugin:fs|read_text_file", { path: dataPath(`maps/${e.name}`), options: dataFsOptions() });
    bytes += text.length;
  }
  return bytes;
}

const bench = {
  async setup(): Promise<void> {
    if (!installRealTransport()) throw new Error("no desktop channel in this page");
    await initStoragePath();
  },
  rawReadLoop: () => timed(rawReadLoop),
  /** First page of 12, as the library page asks; cold when the index is missing. */
  listFirstPage: () => timed(async () => {
    const page = await listMaps(1, 12);
    return { total: page.total, ids: page.list.map((m) => m.id) };
  }),
  listAll: () => timed(async () => (await listMapFiles("maps")).length),
  /** A topic search that matches nothing, so it reads and parses every file. */
  searchNoHit: () => timed(async () => {
    await searchMaps("maps", "topic", "no topic holds this");
    return useSearchResultsStore.getState().searchMapList.length;
  }),
  /** Brings the tag cache in line with "maps" and computes the statistics. */
  tagStats: () => timed(async () => {
    invalidateTagStats();
    await syncTagCache();
    const stats = await getTagStats();
    return { tags: stats.length, uses: stats.reduce((n, s) => n + s.count, 0) };
  }),
  closeTagDb,
};

(window as unknown as { __ztLibraryBench: typeof bench }).__ztLibraryBench = bench;
