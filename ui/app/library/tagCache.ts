//! The tag cache: per map, how often each tag occurs, and the recent tag searches, kept in the web
//! view's database "zentrove-db". It is a per-machine cache brought in line with "maps" on demand.

import { openDB, type DBSchema, type IDBPDatabase } from "idb";
import * as fs from "@app/shell/fs";
import { dataFsOptions, dataPath } from "./paths";
import { readMapIndex } from "./mapIndex";
import { listedMapNames } from "./folderNames";
import { isMapFileName } from "./ids";
import { isMapError, type NodeObj } from "./types";
import { readMapRecord } from "./mapFile";
import { dropOfferedListing, takeOfferedListing } from "./listingSpeed";
import { isRecord } from "@engine/isRecord";

/** Tag counts of one map. */
export interface MapTagsEntry {
  mapId: string;
  createdAt: number;
  updatedAt: number;
  tags: Record<string, number>;
}

/** The latest search for a tag. */
export interface TagSearchEntry {
  tag: string;
  searchedAt: number;
}

/** A tag's statistics over all cached maps. */
export interface TagStat {
  tag: string;
  count: number;
  mapCount: number;
  firstSeenAt: number;
  lastUsedAt: number;
}

interface TagDb extends DBSchema {
  mapTags: { key: string; value: MapTagsEntry };
  searches: { key: string; value: TagSearchEntry };
}

const SEARCH_KEEP = 12;

let dbPromise: Promise<IDBPDatabase<TagDb>> | null = null;
let cachedStats: TagStat[] | null = null;
let runningRebuild: Promise<void> | null = null;
// Set when the statistics are invalidated while a rebuild runs: that rebuild may have read the
// folder before the change, so another one follows it.
let rebuildAgain = false;
// Counts invalidations, so statistics computed across one are not kept.
let statsGeneration = 0;
// What this page knows "mapTags" holds: map id → the entry's `updatedAt`; null until read once. The
// page is the store's only writer, so later rebuilds compare against this instead of reading every
// entry again, which on a large library costs more than the rest of the rebuild together.
let known: Map<string, number> | null = null;

/** Opens the database once per page; a failed open is forgotten so the next call tries again. */
export function openTagDb(): Promise<IDBPDatabase<TagDb>> {
  if (!dbPromise) {
    dbPromise = openDB<TagDb>("zentrove-db", 1, {
      upgrade(db) {
        if (!db.objectStoreNames.contains("mapTags")) db.createObjectStore("mapTags");
        if (!db.objectStoreNames.contains("searches")) db.createObjectStore("searches");
      },
    });
    dbPromise.catch(() => {
      dbPromise = null;
    });
  }
  return dbPromise;
}

/** Closes the database and drops every in-memory state (tests; a page reload does the same). */
export async function closeTagDb(): Promise<void> {
  const p = dbPromise;
  dbPromise = null;
  cachedStats = null;
  runningRebuild = null;
  rebuildAgain = false;
  known = null;
  dropOfferedListing();
  if (p) (await p.catch(() => null))?.close();
}

/** Occurrences of each tag in a tree, text tags and record tags by their text. */
export function countTags(tree: NodeObj | null | undefined): Record<string, number> {
  const counts: Record<string, number> = {};
  const visit = (node: NodeObj) => {
    if (Array.isArray(node.tags)) {
      for (const tag of node.tags as unknown[]) {
        const text =
          typeof tag === "string" ? tag : tag && typeof tag === "object" && "text" in tag ? (tag as { text: unknown }).text : undefined;
        if (typeof text === "string" && text !== "") counts[text] = (counts[text] ?? 0) + 1;
      }
    }
    if (Array.isArray(node.children)) for (const child of node.children) visit(child);
  };
  if (tree && typeof tree === "object") visit(tree);
  return counts;
}

/** Writes a map's entry, replacing the older one. */
export async function updateMapTags(mapId: string, createdAt: unknown, updatedAt: unknown, tree: NodeObj | null | undefined): Promise<void> {
  const db = await openTagDb();
  const entry: MapTagsEntry = {
    mapId,
    createdAt: typeof createdAt === "number" ? createdAt : 0,
    updatedAt: typeof updatedAt === "number" ? updatedAt : 0,
    tags: tree ? countTags(tree) : {},
  };
  const tx = db.transaction("mapTags", "readwrite");
  await Promise.all([tx.store.put(entry, mapId), tx.done]);
  known?.set(mapId, entry.updatedAt);
}

/** Deletes the entries of the given maps in one transaction. */
export async function removeMapTags(...mapIds: string[]): Promise<void> {
  if (mapIds.length === 0) return;
  const db = await openTagDb();
  const tx = db.transaction("mapTags", "readwrite");
  await Promise.all([...mapIds.map((id) => tx.store.delete(id)), tx.done]);
  if (known) for (const id of mapIds) known.delete(id);
}

const isTime = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * The entry a stored record is, or null when it is none to trust: stored under a key that names no
 * map file, for another map than its key, or not of the entry's shape. The store is a cache the page
 * cannot vouch for (an older build, a crash mid-write, another profile's copy); an entry read as
 * none is dropped and rebuilt from its map.
 */
export function readMapTagsEntry(key: unknown, record: unknown): MapTagsEntry | null {
  if (!isMapFileName(key) || !isRecord(record) || record.mapId !== key) return null;
  if (!isTime(record.createdAt) || !isTime(record.updatedAt) || !isRecord(record.tags)) return null;
  for (const count of Object.values(record.tags)) if (!Number.isInteger(count) || (count as number) < 0) return null;
  return record as unknown as MapTagsEntry;
}

/** The search a stored record is, or null when it is not one for the tag under which it is stored. */
function readTagSearch(key: unknown, record: unknown): TagSearchEntry | null {
  if (typeof key !== "string" || key === "" || !isRecord(record) || record.tag !== key || !isTime(record.searchedAt)) return null;
  return record as unknown as TagSearchEntry;
}

/**
 * Every record of a store with its key, read in one transaction through `read`; records it reads as
 * none are deleted (in a second transaction) and left out.
 */
async function readSound<S extends "mapTags" | "searches", T>(store: S, read: (key: unknown, record: unknown) => T | null): Promise<T[]> {
  const db = await openTagDb();
  const tx = db.transaction(store, "readonly");
  const [keys, records] = await Promise.all([tx.store.getAllKeys(), tx.store.getAll(), tx.done]);
  const sound: T[] = [];
  const unsound: IDBValidKey[] = [];
  keys.forEach((key, i) => {
    const entry = read(key, records[i]);
    if (entry) sound.push(entry);
    else unsound.push(key);
  });
  if (unsound.length > 0) {
    const drop = db.transaction(store, "readwrite");
    await Promise.all([...unsound.map((key) => drop.store.delete(key as string)), drop.done]).catch((error) =>
      console.error(`Failed to drop ${unsound.length} damaged record(s) of the tag cache`, error),
    );
  }
  return sound;
}

/** Every sound cached entry, in ascending map-id order; damaged ones are dropped, so the next rebuild reads their maps. */
export async function allMapTags(): Promise<MapTagsEntry[]> {
  const entries = await readSound("mapTags", readMapTagsEntry);
  // Set in the read's own completion: a write queued behind this read updates the map after it.
  known = new Map(entries.map((e) => [e.mapId, e.updatedAt]));
  return entries;
}

async function listMapsFolder(): Promise<{ names: string[]; index: Record<string, number> }> {
  const offered = takeOfferedListing();
  if (offered) return offered;
  let names: string[] = [];
  try {
    names = listedMapNames("maps", await fs.readDir(dataPath("maps"), dataFsOptions()));
  } catch {
    names = [];
  }
  return { names, index: await readMapIndex() };
}

/** Brings "mapTags" in line with the folder "maps", reading only new or changed maps. */
export async function rebuildTagCache(): Promise<void> {
  const { names, index } = await listMapsFolder();
  if (!known) await allMapTags();
  const cached = known ?? new Map<string, number>();
  const present = new Set(names);
  const stale = [...cached.keys()].filter((id) => !present.has(id));
  if (stale.length > 0) await removeMapTags(...stale);
  const needed = names.filter((name) => {
    const updatedAt = cached.get(name);
    if (updatedAt === undefined) return true;
    const indexed = index[name];
    return indexed !== undefined && indexed !== null && indexed !== updatedAt;
  });
  await Promise.all(
    needed.map(async (name) => {
      try {
        const record = await readMapRecord("maps", name);
        // A file that is no text or no JSON, or a map too deep to open, is listed as such and has no tags to show.
        if (isMapError(record)) return;
        await updateMapTags(name, record?.createdAt, record?.updatedAt, record?.content?.nodeData);
      } catch {
        // An unreadable map keeps its old entry; the next rebuild tries it again.
      }
    }),
  );
}

/**
 * One rebuild at a time; callers arriving meanwhile share it. An invalidation during a rebuild runs
 * one more after it, and the shared completion waits for that too. Never fails.
 */
export function syncTagCache(): Promise<void> {
  if (!runningRebuild) {
    const run = (async () => {
      do {
        rebuildAgain = false;
        await rebuildTagCache().catch(() => undefined);
      } while (rebuildAgain);
    })().finally(() => {
      if (runningRebuild === run) runningRebuild = null;
    });
    runningRebuild = run;
  }
  return runningRebuild;
}

/** Tag statistics over the cached entries, in the order tags were first met. */
export async function computeTagStats(): Promise<TagStat[]> {
  const stats = new Map<string, TagStat>();
  for (const entry of await allMapTags()) {
    for (const [tag, count] of Object.entries(entry.tags ?? {})) {
      if (!count) continue;
      let s = stats.get(tag);
      if (!s) stats.set(tag, (s = { tag, count: 0, mapCount: 0, firstSeenAt: 0, lastUsedAt: 0 }));
      s.count += count;
      s.mapCount += 1;
      if (entry.createdAt !== 0 && (s.firstSeenAt === 0 || s.firstSeenAt > entry.createdAt)) s.firstSeenAt = entry.createdAt;
      if (entry.updatedAt > s.lastUsedAt) s.lastUsedAt = entry.updatedAt;
    }
  }
  return [...stats.values()];
}

/** The statistics, computed after a rebuild and kept until invalidated. */
export async function getTagStats(): Promise<TagStat[]> {
  if (cachedStats) return cachedStats;
  const generation = statsGeneration;
  await syncTagCache();
  const stats = await computeTagStats();
  if (generation === statsGeneration) cachedStats = stats;
  return stats;
}

/** Every tag text, in locale order. */
export async function listAllTags(): Promise<string[]> {
  return (await getTagStats()).map((s) => s.tag).sort((a, b) => a.localeCompare(b));
}

/** The most used tags. */
export async function topTags(limit = 10): Promise<TagStat[]> {
  return [...(await getTagStats())].sort((a, b) => b.count - a.count || a.tag.localeCompare(b.tag)).slice(0, limit);
}

/** The newest tags by first appearance, then by last use. */
export async function newestTags(limit = 10): Promise<TagStat[]> {
  return [...(await getTagStats())].sort((a, b) => b.firstSeenAt - a.firstSeenAt || b.lastUsedAt - a.lastUsedAt).slice(0, limit);
}

/** Records a search for a tag; the store grows to 24 records, then falls back to the newest 12. */
export async function recordTagSearch(tag: string): Promise<void> {
  if (!tag) return;
  const db = await openTagDb();
  const put = db.transaction("searches", "readwrite");
  await Promise.all([put.store.put({ tag, searchedAt: Date.now() }, tag), put.done]);
  const all = await readSound("searches", readTagSearch);
  if (all.length > SEARCH_KEEP * 2) {
    const drop = [...all].sort((a, b) => b.searchedAt - a.searchedAt).slice(SEARCH_KEEP);
    const tx = db.transaction("searches", "readwrite");
    await Promise.all([...drop.map((r) => tx.store.delete(r.tag)), tx.done]);
  }
}

/** The most recently searched tags, newest first. */
export async function recentTagSearches(limit = SEARCH_KEEP): Promise<string[]> {
  const all = await readSound("searches", readTagSearch);
  return all
    .sort((a, b) => b.searchedAt - a.searchedAt)
    .slice(0, limit)
    .map((r) => r.tag);
}

/** Drops the cached statistics and starts a rebuild without waiting for it. */
export function invalidateTagStats(): void {
  cachedStats = null;
  statsGeneration += 1;
  if (runningRebuild) rebuildAgain = true;
  void syncTagCache();
}
