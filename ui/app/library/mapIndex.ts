//! The map index ".map-updated-at.json": map id → `updatedAt`, used to sort listings without opening
//! every file. It is a cache; a missing entry is refilled by the next listing.
//!
//! Every update reads, changes and writes the whole file, so updates are queued and never overlap.
//! A change whose write failed is kept and written again with the next update, instead of being lost.

import * as fs from "@app/shell/fs";
import { dataFsOptions, dataPath } from "./paths";
import { KeyedSerialiser } from "./serial";

/** Map id → last update time in milliseconds. */
export type MapIndex = Record<string, number>;

const INDEX_FILE = ".map-updated-at.json";
const queue = new KeyedSerialiser();

// Changes not yet on disk because their write failed: a time to set, or null to delete.
let pending = new Map<string, number | null>();

/** Reads the index; anything but a JSON object reads as empty. */
export async function readMapIndex(): Promise<MapIndex> {
  let text: string;
  try {
    text = await fs.readTextFile(dataPath(INDEX_FILE), dataFsOptions());
  } catch {
    return {};
  }
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    return value as MapIndex;
  } catch {
    return {};
  }
}

/** Writes the index compactly. A failure is logged, not reported; answers whether it was written. */
export async function saveMapIndex(index: MapIndex): Promise<boolean> {
  try {
    await fs.writeTextFile(dataPath(INDEX_FILE), JSON.stringify(index), dataFsOptions());
    return true;
  } catch (error) {
    console.error("saveMapIndex error", error);
    return false;
  }
}

/**
 * Runs one read–change–write of the index, queued behind every other. `change` edits the index in
 * place and answers the entries it set (time) or deleted (null); nothing is written when it changed
 * nothing and no earlier change is waiting to be written. With `ready`, the change waits for it and
 * is dropped when it answers false; the index is read meanwhile.
 */
export function updateMapIndex(change: (index: MapIndex) => Map<string, number | null>, ready?: Promise<boolean>): Promise<void> {
  return queue.run(INDEX_FILE, async () => {
    // Read while whatever the change waits for (a map file's write) is still running.
    const [index, go] = await Promise.all([readMapIndex(), ready ?? true]);
    if (!go) return;
    for (const [id, value] of pending) {
      if (value === null) delete index[id];
      else index[id] = value;
    }
    const changes = change(index);
    if (changes.size === 0 && pending.size === 0) return;
    const wanted = new Map([...pending, ...changes]);
    if (await saveMapIndex(index)) pending = new Map();
    else pending = wanted;
  });
}

/** For a change of `updateMapIndex`: sets each entry whose time differs from the stored one and notes it in `changes`. */
export function setIndexEntries(index: MapIndex, times: Iterable<[string, number]>, changes = new Map<string, number | null>()): Map<string, number | null> {
  for (const [id, time] of times) {
    if (index[id] === time) continue;
    index[id] = time;
    changes.set(id, time);
  }
  return changes;
}

/** For a change of `updateMapIndex`: deletes the entries of `ids` that are present and notes them in `changes`. */
export function deleteIndexEntries(index: MapIndex, ids: Iterable<string>, changes = new Map<string, number | null>()): Map<string, number | null> {
  for (const id of ids) {
    if (!Object.prototype.hasOwnProperty.call(index, id)) continue;
    delete index[id];
    changes.set(id, null);
  }
  return changes;
}

/**
 * Sets one entry when the time is a finite number and differs from the stored one; with `ready`,
 * only once it answers true (see `updateMapIndex`).
 */
export function setMapIndexEntry(mapId: string, time: unknown, ready?: Promise<boolean>): Promise<void> {
  if (!mapId || typeof time !== "number" || !Number.isFinite(time)) return Promise.resolve();
  return updateMapIndex((index) => setIndexEntries(index, [[mapId, time]]), ready);
}

/** Deletes the entries of the given ids that are present. */
export function removeMapIndexEntries(mapIds: string[]): Promise<void> {
  if (mapIds.length === 0) return Promise.resolve();
  return updateMapIndex((index) => deleteIndexEntries(index, mapIds));
}

/** Forgets changes waiting to be written, as a reload would. */
export function forgetPendingIndexChanges(): void {
  pending = new Map();
}
