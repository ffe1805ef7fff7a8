import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DATA, mapFile, node, setupLibrary } from "@app/testing/libraryFixture";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import {
  allMapTags,
  computeTagStats,
  countTags,
  getTagStats,
  invalidateTagStats,
  listAllTags,
  openTagDb,
  newestTags,
  rebuildTagCache,
  recentTagSearches,
  recordTagSearch,
  removeMapTags,
  syncTagCache,
  topTags,
  updateMapTags,
} from "./tagCache";

let shell: FakeShell;
beforeEach(async () => {
  shell = await setupLibrary({ files: {} });
});
afterEach(() => vi.useRealTimers());

describe("countTags", () => {
  it("counts text tags and record tags by their text, each occurrence", () => {
    const tree = node("r", { tags: ["a", "a", { text: "b" }, { text: "" }, { className: "x" } as never, "" ] }, node("c", { tags: ["a"] }));
    expect(countTags(tree)).toEqual({ a: 3, b: 1 });
    expect(countTags(null)).toEqual({});
  });
});

describe("statistics", () => {
  it("sums counts over maps and keeps first and last times", async () => {
    await updateMapTags("m1", 0, 50, node("r", { tags: ["x", "x"] }, node("c", { tags: ["x", "y"] })));
    await updateMapTags("m2", 1000, 70, node("r", { tags: ["x"] }));
    await updateMapTags("m3", 0, 10, null);
    const stats = await computeTagStats();
    expect(stats).toEqual([
      { tag: "x", count: 4, mapCount: 2, firstSeenAt: 1000, lastUsedAt: 70 },
      { tag: "y", count: 1, mapCount: 1, firstSeenAt: 0, lastUsedAt: 50 },
    ]);
    expect((await allMapTags()).find((e) => e.mapId === "m3")).toEqual({ mapId: "m3", createdAt: 0, updatedAt: 10, tags: {} });
  });

  it("orders top tags by count then locale, newest by first appearance then last use", async () => {
    shell.writeFile(`${DATA}/maps/m1`, JSON.stringify({ ...mapFile("m1", 1, node("r", { tags: ["beta", "alpha", "gamma", "gamma"] })), createdAt: 300 }));
    shell.writeFile(`${DATA}/maps/m2`, JSON.stringify({ ...mapFile("m2", 9, node("r", { tags: ["delta"] })), createdAt: 100 }));
    expect((await topTags(10)).map((s) => s.tag)).toEqual(["gamma", "alpha", "beta", "delta"]);
    expect((await topTags(2)).map((s) => s.tag)).toEqual(["gamma", "alpha"]);
    expect((await newestTags(2)).map((s) => s.tag)).toEqual(["beta", "alpha"]);
    expect(await listAllTags()).toEqual(["alpha", "beta", "delta", "gamma"]);
  });

  it("keeps computed statistics until invalidated", async () => {
    await updateMapTags("m1", 1, 1, node("r", { tags: ["a"] }));
    expect((await getTagStats()).map((s) => s.tag)).toEqual([]);
    await updateMapTags("m1", 1, 1, node("r", { tags: ["a"] }));
    // "maps" is empty, so the rebuild behind the next statistics drops the stray entry.
    invalidateTagStats();
    expect(await getTagStats()).toEqual([]);
  });
});

describe("rebuildTagCache", () => {
  it("reads new and changed maps, drops maps no longer in maps, skips unchanged ones", async () => {
    shell.writeFile(`${DATA}/maps/m1`, JSON.stringify(mapFile("m1", 10, node("r", { tags: ["one"] }))));
    shell.writeFile(`${DATA}/maps/m2`, JSON.stringify(mapFile("m2", 20, node("r", { tags: ["two"] }))));
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ m1: 10, m2: 20 }));
    await updateMapTags("gone", 1, 1, node("r", { tags: ["old"] }));
    await rebuildTagCache();
    expect((await allMapTags()).map((e) => e.mapId)).toEqual(["m1", "m2"]);

    const reads = () => shell.calls.filter((c) => c.command === "plugin:fs|read_text_file" && String(c.args.path).includes("/maps/")).length;
    const before = reads();
    await rebuildTagCache();
    expect(reads()).toBe(before);

    shell.writeFile(`${DATA}/maps/m2`, JSON.stringify(mapFile("m2", 30, node("r", { tags: ["three"] }))));
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ m1: 10, m2: 30 }));
    await rebuildTagCache();
    expect((await allMapTags()).find((e) => e.mapId === "m2")?.tags).toEqual({ three: 1 });
  });

  it("does not re-read a cached map that has no index entry", async () => {
    await updateMapTags("m1", 1, 1, node("r", { tags: ["cached"] }));
    shell.writeFile(`${DATA}/maps/m1`, JSON.stringify(mapFile("m1", 99, node("r", { tags: ["changed"] }))));
    await rebuildTagCache();
    expect((await allMapTags())[0].tags).toEqual({ cached: 1 });
  });

  it("reads each map once while it is new, then not again", async () => {
    shell.writeFile(`${DATA}/maps/m1`, JSON.stringify(mapFile("m1", 10, node("r", { tags: ["one"] }))));
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ m1: 10 }));
    const reads = () => shell.calls.filter((c) => c.command === "plugin:fs|read_text_file" && String(c.args.path).includes("/maps/")).length;
    const before = reads();
    await rebuildTagCache();
    expect(reads()).toBe(before + 1);
    await rebuildTagCache();
    expect(reads()).toBe(before + 1);
  });

  it("keeps the old entry of a map that cannot be parsed", async () => {
    await updateMapTags("m1", 1, 1, node("r", { tags: ["kept"] }));
    shell.writeFile(`${DATA}/maps/m1`, "not json");
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ m1: 5 }));
    await rebuildTagCache();
    expect((await allMapTags())[0].tags).toEqual({ kept: 1 });
  });

  it("reads every entry once per page, then follows its own writes", async () => {
    shell.writeFile(`${DATA}/maps/m1`, JSON.stringify(mapFile("m1", 10, node("r", { tags: ["one"] }))));
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ m1: 10 }));
    const getAll = vi.spyOn(IDBObjectStore.prototype, "getAll");
    await rebuildTagCache();
    expect(getAll).toHaveBeenCalledTimes(1);
    await updateMapTags("m2", 1, 20, node("r", { tags: ["two"] }));
    shell.writeFile(`${DATA}/maps/m2`, JSON.stringify(mapFile("m2", 20, node("r", { tags: ["two"] }))));
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ m1: 10, m2: 20 }));
    const reads = () => shell.calls.filter((c) => c.command === "plugin:fs|read_text_file" && String(c.args.path).includes("/maps/")).length;
    const before = reads();
    await rebuildTagCache();
    expect(reads()).toBe(before);
    await removeMapTags("m1");
    await rebuildTagCache();
    expect(getAll).toHaveBeenCalledTimes(1);
    expect((await allMapTags()).map((e) => [e.mapId, e.tags])).toEqual([
      ["m1", { one: 1 }],
      ["m2", { two: 1 }],
    ]);
    shell.fs.remove(`${DATA}/maps/m1`, false);
    await rebuildTagCache();
    expect((await allMapTags()).map((e) => e.mapId)).toEqual(["m2"]);
    getAll.mockRestore();
  });

  it("runs one rebuild at a time and never fails", async () => {
    shell.failNext("plugin:fs|read_dir", "/maps");
    const a = syncTagCache();
    const b = syncTagCache();
    expect(a).toBe(b);
    await expect(a).resolves.toBeUndefined();
  });
});

describe("damaged records", () => {
  const LIVE = "1700000000001-aaaaaaaa";
  const OTHER = "1700000000002-bbbbbbbb";
  const plant = async (store: "mapTags" | "searches", key: unknown, record: unknown) => {
    const db = await openTagDb();
    await db.put(store, record as never, key as string);
  };
  const keys = async () => (await (await openTagDb()).getAllKeys("mapTags")).sort();
  const entry = (mapId: string, tags: unknown, extra: Record<string, unknown> = {}) => ({ mapId, createdAt: 1, updatedAt: 3000, tags, ...extra });

  beforeEach(() => {
    shell.writeFile(`${DATA}/maps/${LIVE}`, JSON.stringify(mapFile(LIVE, 3000, node("r", { tags: ["real"] }))));
    shell.writeFile(`${DATA}/maps/${OTHER}`, JSON.stringify(mapFile(OTHER, 2000, node("r", { tags: ["other"] }))));
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ [LIVE]: 3000, [OTHER]: 2000 }));
  });

  it.each([
    ["null under a map's key", LIVE, null],
    ["a list under a map's key", LIVE, ["ghost"]],
    ["an entry for another map under a map's key", LIVE, entry(OTHER, { ghost: 1 })],
    ["an entry without its map id", LIVE, { createdAt: 1, updatedAt: 3000, tags: { ghost: 1 } }],
    ["an entry whose tags are no record", LIVE, entry(LIVE, "ghost")],
    ["an entry whose counts are no whole numbers", LIVE, entry(LIVE, { ghost: "1" })],
    ["an entry whose times are no numbers", LIVE, entry(LIVE, { ghost: 1 }, { updatedAt: "3000" })],
    ["a live map's entry under a key that names no map file", "ghost/key", entry(LIVE, { ghost: 1 })],
    ["a live map's entry under another id", "1700000000009-99999999", entry(LIVE, { ghost: 1 })],
    ["a live map's entry under a number key", 42, entry(LIVE, { ghost: 1 })],
  ])("%s is dropped and the map's own entry rebuilt from the file", async (_name, key, record) => {
    await plant("mapTags", key, record);
    const stats = await getTagStats();
    expect(stats.map((s) => [s.tag, s.count, s.mapCount]).sort()).toEqual([
      ["other", 1, 1],
      ["real", 1, 1],
    ]);
    expect(await keys()).toEqual([LIVE, OTHER]);
    expect((await allMapTags()).find((e) => e.mapId === LIVE)).toEqual({ mapId: LIVE, createdAt: 2900, updatedAt: 3000, tags: { real: 1 } });
  });

  it("drops damaged search records and keeps the sound ones", async () => {
    await recordTagSearch("kept");
    await plant("searches", "gone", null);
    await plant("searches", "other", { tag: "not other", searchedAt: 5 });
    await plant("searches", "late", { tag: "late", searchedAt: "soon" });
    expect(await recentTagSearches()).toEqual(["kept"]);
    expect(await (await openTagDb()).getAllKeys("searches")).toEqual(["kept"]);
  });
});

describe("invalidation during a rebuild", () => {
  it("is not lost: the statistics asked for after it include the change", async () => {
    shell.writeFile(`${DATA}/maps/m1`, JSON.stringify(mapFile("m1", 10, node("r", { tags: ["one"] }))));
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ m1: 10 }));
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let first = true;
    shell.intercept(async (command, args, next) => {
      if (command !== "plugin:fs|read_dir" || !String(args.path).endsWith("/maps") || !first) return next();
      first = false;
      const listing = await next(); // listed before the new map arrives
      await held;
      return listing;
    });
    const before = getTagStats();
    await vi.waitFor(() => expect(first).toBe(false));
    shell.writeFile(`${DATA}/maps/m2`, JSON.stringify(mapFile("m2", 20, node("r", { tags: ["two"] }))));
    shell.writeFile(`${DATA}/.map-updated-at.json`, JSON.stringify({ m1: 10, m2: 20 }));
    invalidateTagStats();
    const after = getTagStats();
    release();
    await before;
    expect((await after).map((s) => s.tag).sort()).toEqual(["one", "two"]);
    expect((await getTagStats()).map((s) => s.tag).sort()).toEqual(["one", "two"]);
  });
});

describe("recent searches", () => {
  it("grows to 24 records, then falls back to the newest 12", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    for (let i = 0; i < 24; i++) {
      vi.setSystemTime(1000 + i);
      await recordTagSearch(`t${i}`);
    }
    expect(await recentTagSearches(100)).toHaveLength(24);
    vi.setSystemTime(5000);
    await recordTagSearch("t3");
    expect(await recentTagSearches(100)).toHaveLength(24);
    vi.setSystemTime(6000);
    await recordTagSearch("t24");
    const recent = await recentTagSearches(100);
    expect(recent).toHaveLength(12);
    expect(recent.slice(0, 3)).toEqual(["t24", "t3", "t23"]);
    expect(await recentTagSearches()).toHaveLength(12);
    await recordTagSearch("");
    expect(await recentTagSearches(100)).toHaveLength(12);
  });
});
