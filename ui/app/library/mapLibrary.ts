//! The map library: map files in "maps" and "trash", the index, and the tag cache kept in step.
//!
//! Map ids are checked before they name a file. Saves, moves and deletions of one map run one after
//! another in the order they were asked for, so an older save never lands over a newer one.

import * as fs from "@app/shell/fs";
import { dataFsOptions, dataPath, assetUrlToImagePath, isAssetUrl, localImagePrefix } from "./paths";
import { assertMapId, isValidMapId, newMapId, newUuid } from "./ids";
import { listedMapNames, logSkipped, mapFileNamesOf } from "./folderNames";
import { deleteIndexEntries, readMapIndex, removeMapIndexEntries, setIndexEntries, setMapIndexEntry, updateMapIndex } from "./mapIndex";
import { invalidateTagStats, removeMapTags, updateMapTags } from "./tagCache";
import { newestFirst, newestSlice, type MapFileEntry } from "./listingOrder";
import { foretellPage, listingTaken, noteMapsChange, offerMapsListing } from "./listingSpeed";
import { findNodeTag, findTopicContaining } from "./tree";
import { mapTemplates } from "./templates";
import { KeyedSerialiser } from "./serial";
import { useSearchResultsStore } from "@app/stores/searchResults";
import { isMapError, type MapErrorRecord, type MapFile, type NodeObj } from "./types";
import { mapFileFromBytes, readMapFileBytes, readMapRecord } from "./mapFile";
import { errorMessage } from "@app/start/errors";
import { isRecord } from "@engine/isRecord";

export { readMapIndex, saveMapIndex, setMapIndexEntry, removeMapIndexEntries } from "./mapIndex";
export { parseMapFile } from "./mapFile";
export type { MapFileEntry } from "./listingOrder";

/** A library folder. */
export type MapFolder = "maps" | "trash";

/** One page of a listing. */
export interface MapPage {
  total: number;
  list: (MapFile | MapErrorRecord)[];
}

/** The lists of an S3 synchronisation result that the index cares about. */
export interface SyncResultLists {
  downloaded?: string[] | null;
  local_deleted?: string[] | null;
  deleted?: string[] | null;
}

const perMap = new KeyedSerialiser();

const mapFile = (folder: MapFolder, mapId: string) => dataPath(`${folder}/${mapId}`);
const readText = (folder: MapFolder, mapId: string) => fs.readTextFile(mapFile(folder, mapId), dataFsOptions());
const readBytes = (folder: MapFolder, mapId: string) => readMapFileBytes(folder, mapId);
// A file that is no map, not even text, is its own error record (`readMapRecord`), never a failure.
const readRecord = (folder: MapFolder, mapId: string) => readMapRecord(folder, mapId);
const changing = async <T>(folder: MapFolder, work: Promise<T>): Promise<T> => {
  try {
    return await work;
  } finally {
    // Counted once the change is on disk (or failed), so no listing from before it passes as current.
    if (folder === "maps") noteMapsChange();
  }
};
const encoder = new TextEncoder();
// A map file goes to the core as its UTF-8 bytes, which cross the channel raw: as a text it would be
// escaped into the call's JSON and parsed out of it again, most of a large map's write.
const writeText = (folder: MapFolder, mapId: string, text: string) => writeBytes(folder, mapId, encoder.encode(text));
const writeBytes = (folder: MapFolder, mapId: string, bytes: Uint8Array) =>
  changing(folder, fs.writeFile(mapFile(folder, mapId), bytes, dataFsOptions()));
const removeFile = (folder: MapFolder, mapId: string) => changing(folder, fs.remove(mapFile(folder, mapId), dataFsOptions()));

/**
 * Moves <from>/<mapId>, whose `bytes` were read, to <to>/<mapId>, replacing a file there. Renamed, so
 * it keeps its modification time: the synchronisation's baseline knows a file by size and time, and a
 * map moved to the bin and back is no edit that could win over one made on another computer. Where
 * it cannot be renamed (the folders on two disks, the target's folder missing), its bytes are
 * written there and the old file removed; `removed` hears that removal's failure.
 */
async function moveMapFile(from: MapFolder, to: MapFolder, mapId: string, bytes: Uint8Array, removed?: (error: unknown) => Promise<void>): Promise<void> {
  const base = dataFsOptions().baseDir;
  try {
    await changing(from, changing(to, fs.rename(mapFile(from, mapId), mapFile(to, mapId), { oldPathBaseDir: base, newPathBaseDir: base })));
    return;
  } catch {
    // Copied instead, below.
  }
  await writeBytes(to, mapId, bytes);
  await removeFile(from, mapId).catch(removed ?? ((error: unknown) => Promise.reject(error)));
}

/**
 * Writes maps/<mapId>, then its index entry and tag-cache entry. Fails when the file could not be
 * written (nothing else changes then). The map is saved once its file is written: a tag-cache
 * failure after that is logged and the cache is rebuilt, instead of reporting a written map unsaved.
 */
export async function saveMap(mapId: string, record: MapFile): Promise<void> {
  assertMapId(mapId);
  correctRecordId(mapId, record);
  // Serialised now, so the text saved is the record as it was when the save was asked for.
  const text = JSON.stringify(record, null, 2);
  const tree = record.content?.nodeData ?? null;
  return saveMapText(mapId, text, { createdAt: record.createdAt, updatedAt: record.updatedAt, tree: () => tree });
}

/** Sets the record's `id` to the file name it is saved under, saying so when they differed. */
export function correctRecordId(mapId: string, record: MapFile): void {
  if (record.id !== mapId) {
    console.warn(`ID mismatch detected: fileName=${mapId}, dataId=${record.id}. Correcting to use fileName.`);
    record.id = mapId;
  }
}

/** What the index and the tag cache learn of a saved map. */
export interface SavedMapEntry {
  createdAt: unknown;
  updatedAt: unknown;
  /** The saved node tree (asked for once the file is written), or null. */
  tree: () => NodeObj | null | undefined;
  /** Runs right after the file's write has been handed to the core, while it is being written. */
  whileWriting?: () => void;
}

/**
 * `saveMap` for a record its caller has serialised already: `text` is written as maps/<mapId> as it
 * is, then the index entry and the tag-cache entry follow, side by side, since neither needs the other
 * (the index is read while the file is written, and written only once the file is).
 */
export function saveMapText(mapId: string, text: string, entry: SavedMapEntry): Promise<void> {
  assertMapId(mapId);
  const { createdAt, updatedAt } = entry;
  return perMap.run(mapId, async () => {
    let index: Promise<void> = Promise.resolve();
    try {
      const write = writeText("maps", mapId, text);
      // The index entry follows only a written file; its read need not wait for the write.
      index = setMapIndexEntry(
        mapId,
        updatedAt,
        write.then(
          () => true,
          () => false,
        ),
      );
      try {
        entry.whileWriting?.();
      } finally {
        await write;
      }
    } catch (error) {
      console.error("saveMap error", error);
      throw error;
    }
    const tags = updateMapTags(mapId, createdAt, updatedAt, entry.tree() ?? null).catch((error) => {
      console.error("saveMap tag cache error", error);
      invalidateTagStats();
    });
    await Promise.all([index, tags]);
  });
}

function normaliseImageUrls(node: NodeObj): void {
  const url = node.image?.url;
  if (typeof url === "string" && isAssetUrl(url)) {
    const relative = assetUrlToImagePath(url);
    if (relative) node.image!.url = localImagePrefix + relative;
  }
  if (Array.isArray(node.children)) node.children.forEach(normaliseImageUrls);
}

/**
 * A map file with image URLs normalised; an error record for bytes that are not UTF-8, text that is
 * not JSON or a map too deep; or null when there is no file to read. A file that is there but holds
 * no map is never taken for a new one, which a save would write over.
 */
export async function readMap(folder: MapFolder, mapId: string): Promise<MapFile | MapErrorRecord | null> {
  assertMapId(mapId);
  let bytes: Uint8Array;
  try {
    // One map, perhaps a large one: as bytes.
    bytes = await readBytes(folder, mapId);
  } catch {
    return null;
  }
  const record = mapFileFromBytes(mapId, bytes);
  if (isMapError(record)) return record;
  if (record?.content?.nodeData) normaliseImageUrls(record.content.nodeData);
  return record;
}

function readUpdatedAt(text: string): number | undefined {
  try {
    const v = JSON.parse(text)?.updatedAt;
    return typeof v === "number" && Number.isFinite(v) ? v : undefined;
  } catch {
    return undefined;
  }
}

/** The files of a folder, newest first by index value, equal values by name. */
export async function listMapFiles(folder: MapFolder): Promise<MapFileEntry[]> {
  const { names, index } = await listEntries(folder);
  return newestFirst(names, index);
}

// `onIndex` hears the index as soon as it is read, which is usually well before the folder's listing.
async function listEntries(
  folder: MapFolder,
  onIndex?: (index: Record<string, number>) => void,
): Promise<{ names: string[]; index: Record<string, number> }> {
  let names: string[];
  const folderPath = dataPath(folder);
  const stillCurrent = listingTaken(() => dataPath(folder) === folderPath);
  // The index is read beside the listing: both are large on a big library, and neither needs the other.
  const indexRead = readMapIndex();
  if (onIndex) {
    void indexRead.then((index) => {
      try {
        onIndex(index);
      } catch (error) {
        console.error("An index listener failed", error);
      }
    });
  }
  try {
    names = listedMapNames(folder, await fs.readDir(folderPath, dataFsOptions()));
  } catch {
    return { names: [], index: await indexRead };
  }
  const index = await indexRead;
  if (folder === "maps") {
    // The library's list load is followed by a tag-cache refresh, which would list the folder and
    // read the index once more while the page's pictures load.
    offerMapsListing({ names, index, current: stillCurrent });
  }
  if (names.length === 0) return { names, index };
  const found = new Map<string, number>();
  for (const name of names) {
    if (index[name] !== undefined && index[name] !== null) continue;
    try {
      const v = readUpdatedAt(await readText(folder, name));
      if (v !== undefined) found.set(name, v);
    } catch {
      // Unreadable here; the page read reports it.
    }
  }
  if (found.size > 0) {
    await updateMapIndex((current) => {
      const changes = new Map<string, number | null>();
      for (const [id, v] of found) {
        if (current[id] === undefined || current[id] === null) {
          current[id] = v;
          changes.set(id, v);
        }
      }
      return changes;
    });
    for (const [id, v] of found) index[id] = v;
  }
  return { names, index };
}

/**
 * Told a page's entries before their files are read: first the page the index alone foretells, then
 * the listed page when it differs from that.
 */
export type PageSliceListener = (slice: MapFileEntry[]) => void;

async function listFolder(folder: MapFolder, page: number, size: number, onSlice?: PageSliceListener): Promise<MapPage> {
  const tell = (slice: MapFileEntry[]) => {
    try {
      onSlice?.(slice);
    } catch (error) {
      console.error("A page listener failed", error);
    }
  };
  // The page the index foretells is told and read while the folder is listed; only for "maps", the
  // folder the index mostly holds.
  const ahead = folder === "maps" ? foretellPage(page, size, tell, (name) => readRecord(folder, name)) : null;
  const { names, index } = await listEntries(folder, ahead?.onIndex);
  const slice = newestSlice(names, index, (page - 1) * size, page * size);
  if (ahead) ahead.confirm(slice);
  else tell(slice);
  // Each file is its own result: one that cannot be read, or holds no map, is an error record in its
  // place, and the rest of the page shows as it is.
  const list = await Promise.all(
    slice.map(async ({ name }): Promise<MapFile | MapErrorRecord> => {
      let record: MapFile | MapErrorRecord;
      try {
        record = await (ahead ? ahead.read(name) : readRecord(folder, name));
      } catch (error) {
        console.error(`Map ${name} could not be read:`, error);
        return { id: name, error: errorMessage(error, "read error") };
      }
      return listedRecord(name, record);
    }),
  );
  return { total: names.length, list };
}

/** A listed file's record as stored, or its error record. */
function listedRecord(name: string, record: MapFile | MapErrorRecord): MapFile | MapErrorRecord {
  if (isMapError(record)) return record;
  // The file name is the id every action uses; a stale id inside the text must not name another map.
  if (record && typeof record === "object" && !Array.isArray(record)) record.id = name;
  return record;
}

/** A page of "maps"; `onSlice` hears its entries before their files are read. */
export function listMaps(page = 1, size = 10, onSlice?: PageSliceListener): Promise<MapPage> {
  return listFolder("maps", page, size, onSlice);
}

/** A page of "trash"; `onSlice` hears its entries before their files are read. */
export function listTrash(page = 1, size = 10, onSlice?: PageSliceListener): Promise<MapPage> {
  return listFolder("trash", page, size, onSlice);
}

let searchGeneration = 0;
// Files a scan of a folder has asked for beyond the one it looks at: one read at a time spends most
// of a large library's scan waiting for each answer's round trip.
const READ_AHEAD = 3;

/**
 * The reader of a folder scan: `read(i)` answers what `readOne` reads of `names[i]`, having asked
 * for the next few files too. A read's failure counts only when its file is asked for.
 */
function readAhead<T>(folder: MapFolder, names: string[], readOne: (folder: MapFolder, name: string) => Promise<T>): (i: number) => Promise<T> {
  const reads: (Promise<T> | undefined)[] = [];
  return (i) => {
    for (let k = reads.length; k < Math.min(i + 1 + READ_AHEAD, names.length); k++) {
      const read = readOne(folder, names[k]);
      read.catch(() => undefined);
      reads.push(read);
    }
    const read = reads[i] ?? readOne(folder, names[i]);
    reads[i] = undefined;
    return read;
  };
}

/**
 * Fills `searchMapList` with the maps of a folder that match, as they are found, in the listing's
 * order. Starting a search cancels the one still running.
 */
export async function searchMaps(folder: MapFolder, mode: "topic" | "tag" | string, query: string): Promise<void> {
  const generation = ++searchGeneration;
  const store = useSearchResultsStore.getState();
  store.setSearchMap([]);
  if (!query) return;
  // Only map files: a folder someone left in the library is no map and has no text to read.
  const names = listedMapNames(folder, await fs.readDir(dataPath(folder), dataFsOptions()));
  const read = readAhead(folder, names, readRecord);
  for (let i = 0; i < names.length; i++) {
    if (generation !== searchGeneration) return;
    const record = await read(i);
    if (generation !== searchGeneration) return;
    // A map that is not text, does not parse, or is too deep to open, is no hit; the listing shows it.
    if (isMapError(record) || !record || typeof record !== "object" || !record.content) continue;
    record.id = names[i];
    const tree = record.content.nodeData;
    const hit = tree && (mode === "topic" ? findTopicContaining(tree, query) : findNodeTag(tree, query));
    if (hit !== undefined) useSearchResultsStore.getState().appendSearchMap(record);
  }
}

/** Moves maps/<mapId> to trash/<mapId>; the index entry and images stay. */
export async function moveToTrash(mapId: string): Promise<void> {
  assertMapId(mapId);
  return perMap.run(mapId, async () => {
    // The bytes move as they are: a file that holds no map (not even text) goes to the bin unchanged.
    const bytes = await readBytes("maps", mapId);
    await moveMapFile("maps", "trash", mapId, bytes);
    await removeMapTags(mapId);
  });
}

/**
 * Whether the library holds a map with this id (maps/<mapId>). Unsure counts as held: the bin then
 * deletes only its own copy, and a restore asks before it could write over one.
 */
export function libraryHolds(mapId: string): Promise<boolean> {
  return fs.exists(mapFile("maps", mapId), dataFsOptions()).catch(() => true);
}

/** What to do with a bin copy whose id the library holds already: replace that map, keep both, or nothing. */
export type RestoreChoice = "replace" | "keepBoth" | "cancel";

/** Asked, with the map's id, when the library holds a different map under the id being restored. */
export type RestoreQuestion = (mapId: string) => Promise<RestoreChoice>;

/**
 * Moves trash/<mapId> back to the library and records its tags; answers the id it was restored
 * under, or null when the user kept things as they were. Where the library holds another map with
 * that id (moved to the bin on one computer, edited on another), `ask` decides: replace it, or
 * keep both, the bin's copy then under a new id. An identical copy replaces without a question.
 */
export async function restoreFromTrash(mapId: string, ask: RestoreQuestion): Promise<string | null> {
  assertMapId(mapId);
  return perMap.run(mapId, async () => {
    let bytes = await readBytes("trash", mapId);
    let choice: RestoreChoice = "replace";
    if ((await libraryHolds(mapId)) && !(await libraryHoldsSame(mapId, bytes))) {
      choice = await ask(mapId);
      if (choice === "cancel") return null;
      // A synchronisation may have brought another copy into the bin while the question was open.
      bytes = await readBytes("trash", mapId);
    }
    const id = choice === "keepBoth" ? newMapId() : mapId;
    const record = mapFileFromBytes(mapId, bytes);
    // A file that holds no map moves as it is; a map takes the id it is stored under.
    const restored = id !== mapId && !isMapError(record) && isRecord(record) ? encoder.encode(JSON.stringify({ ...record, id }, null, 2)) : bytes;
    // Back under its own id the file is renamed, so it keeps its time and a synchronisation does not
    // take it for an edit; under a new id it is a new map.
    const removed = async (error: unknown) => {
      // Gone already (the recycle bin was emptied meanwhile): the map is restored all the same.
      if (await fs.exists(mapFile("trash", mapId), dataFsOptions()).catch(() => true)) throw error;
    };
    if (id === mapId) await moveMapFile("trash", "maps", mapId, restored, removed);
    else {
      await writeBytes("maps", id, restored);
      await removeFile("trash", mapId).catch(removed);
    }
    // The map is listed by its own last save, not by the copy it replaced.
    if (!isMapError(record) && isRecord(record)) await setMapIndexEntry(id, record.updatedAt).catch(() => undefined);
    try {
      // A file that is no text or does not parse, or a map too deep to open, has no tags to record.
      if (!isMapError(record)) await updateMapTags(id, record?.createdAt, record?.updatedAt, record?.content?.nodeData);
    } catch {
      // A failure of the tag cache leaves the restored map as it is.
    }
    return id;
  });
}

/** Whether maps/<mapId> holds exactly these bytes (a replace then loses nothing); unsure is no. */
async function libraryHoldsSame(mapId: string, bytes: Uint8Array): Promise<boolean> {
  let held: Uint8Array;
  try {
    held = await readBytes("maps", mapId);
  } catch {
    return false;
  }
  return held.length === bytes.length && held.every((b, i) => b === bytes[i]);
}

async function removeImages(mapId: string): Promise<void> {
  const dir = dataPath(`images/${mapId}`);
  if (await fs.exists(dir, dataFsOptions())) await fs.remove(dir, dataFsOptions({ recursive: true }));
}

/**
 * The map ids whose image folders the map files of "maps" and "trash" name, or null when a folder
 * could not be listed. A topic copied into another map keeps its picture's address, which names the
 * folder of the map it came from.
 */
async function imageFoldersNamed(): Promise<Set<string> | null> {
  const named = new Set<string>();
  const folderOf = /images(?:\/|%2F)([^/%"\\]+)(?:\/|%2F)/gi;
  for (const folder of ["maps", "trash"] as const) {
    let entries: { name: string; isDirectory?: boolean }[];
    try {
      entries = await fs.readDir(dataPath(folder), dataFsOptions());
    } catch {
      return null;
    }
    const names = listedMapNames(folder, entries);
    const read = readAhead(folder, names, readText);
    for (let i = 0; i < names.length; i++) {
      let text: string;
      try {
        text = await read(i);
      } catch {
        continue;
      }
      for (const m of text.matchAll(folderOf)) named.add(m[1]);
    }
  }
  return named;
}

/** Of the given maps, those with a folder in "images" (all of them when it cannot be listed). */
async function withImageFolders(mapIds: string[]): Promise<string[]> {
  if (mapIds.length === 0) return [];
  let entries: { name: string; isDirectory?: boolean }[];
  try {
    entries = await fs.readDir(dataPath("images"), dataFsOptions());
  } catch {
    return mapIds;
  }
  const folders = new Set(entries.filter((e) => e.isDirectory).map((e) => e.name));
  return mapIds.filter((id) => folders.has(id));
}

/** Of the maps that are gone, those whose image folders can go: none that another map's pictures still live in. */
async function imageFoldersToRemove(mapIds: string[]): Promise<string[]> {
  // Most maps have no pictures: then no map file needs reading, which on a large library is every one.
  const withFolders = await withImageFolders(mapIds);
  if (withFolders.length === 0) return [];
  const named = await imageFoldersNamed();
  // Unsure what still refers to them, the pictures stay.
  if (!named) return [];
  return withFolders.filter((id) => !named.has(id));
}

/**
 * Deletes trash/<mapId> with its index entry, tag-cache entry and the images no other map shows.
 * A copy of the map in "maps" (a synchronisation can leave one map in both folders) keeps all three.
 */
export async function deleteForever(mapId: string): Promise<void> {
  assertMapId(mapId);
  return perMap.run(mapId, async () => {
    await removeFile("trash", mapId);
    if (await libraryHolds(mapId)) return;
    await removeMapIndexEntries([mapId]);
    await removeMapTags(mapId);
    for (const id of await imageFoldersToRemove([mapId])) await removeImages(id);
  });
}

// Files of the bin removed side by side: one at a time, a full bin takes a round trip per file.
const EMPTYING_AT_ONCE = 8;

/**
 * Deletes the maps of the recycle bin: exactly the files its listing shows. A file the library
 * takes for no map (its name is no map id) or a folder stays, and the skipped files are named in
 * the log; a bin that cannot be listed is left whole. A map restored while this runs keeps its
 * index entry, tag entry and images: each map's removal waits for that map's running operations,
 * and its clean-up is skipped when the map is in "maps". Fails, after removing what it could, when
 * a file could not be removed.
 */
export async function emptyTrash(): Promise<void> {
  const { names, skipped } = mapFileNamesOf(await fs.readDir(dataPath("trash"), dataFsOptions()));
  if (skipped.length > 0)
    logSkipped(`Emptying the recycle bin left ${skipped.length} file(s) it does not list as maps: ${skipped.map((n) => JSON.stringify(n)).join(", ")}`);
  const gone: string[] = [];
  const failed: string[] = [];
  const removeOne = (name: string) =>
    perMap.run(name, async () => {
      try {
        await removeFile("trash", name);
      } catch (error) {
        // Gone already (restored or deleted meanwhile) is what emptying wants.
        if (await fs.exists(mapFile("trash", name), dataFsOptions()).catch(() => true)) {
          console.error(`Failed to remove ${name} from the recycle bin`, error);
          failed.push(name);
          return;
        }
      }
      if (!(await libraryHolds(name))) gone.push(name);
    });
  const queue = [...names];
  await Promise.all(
    Array.from({ length: Math.min(EMPTYING_AT_ONCE, queue.length) }, async () => {
      for (let name = queue.shift(); name !== undefined; name = queue.shift()) await removeOne(name);
    }),
  );
  await removeMapIndexEntries(gone);
  await removeMapTags(...gone);
  for (const name of await imageFoldersToRemove(gone)) {
    await perMap.run(name, async () => {
      // Saved again meanwhile (a new map under the same id cannot happen, an import of it can).
      if (await libraryHolds(name)) return;
      await removeImages(name);
    });
  }
  if (failed.length > 0) throw new Error(`${failed.length} file(s) of the recycle bin could not be removed: ${failed.join(", ")}`);
}

function assignFreshNodeIds(node: NodeObj): void {
  node.id = newUuid();
  if (Array.isArray(node.children)) node.children.forEach(assignFreshNodeIds);
}

/** A new, unsaved map made from a template, or null for an unknown template id. */
export function createFromTemplate(mapId: string, templateId: string): MapFile | null {
  assertMapId(mapId);
  const template = mapTemplates.find((t) => t.id === templateId);
  if (!template) return null;
  const copy = structuredClone(template) as MapFile;
  assignFreshNodeIds(copy.content.nodeData);
  const now = Date.now();
  copy.id = mapId;
  copy.createdAt = now;
  copy.updatedAt = now;
  return copy;
}

function idsOf(paths: string[] | null | undefined): string[] {
  const out: string[] = [];
  for (const p of paths ?? []) {
    const m = /^(?:maps|trash)\/(.+)$/.exec(p);
    // Only a plain file name counts; anything else from the bucket never names a path here.
    if (m && isValidMapId(m[1])) out.push(m[1]);
  }
  return out;
}

/** Brings the index and tag cache in line after an S3 synchronisation. */
export async function applySyncToMapIndex(result: SyncResultLists): Promise<void> {
  // The synchronisation changed the folders behind the library's back.
  noteMapsChange();
  const refresh = new Set(idsOf(result.downloaded));
  const removed = new Set(idsOf(result.local_deleted).filter((id) => !refresh.has(id)));
  if (refresh.size === 0 && removed.size === 0) return;
  const times = new Map<string, number>();
  for (const id of refresh) {
    for (const folder of ["maps", "trash"] as const) {
      let v: number | undefined;
      try {
        v = readUpdatedAt(await readText(folder, id));
      } catch {
        v = undefined;
      }
      if (v !== undefined) {
        times.set(id, v);
        break;
      }
    }
  }
  await updateMapIndex((index) => setIndexEntries(index, times, deleteIndexEntries(index, removed)));
  await removeMapTags(...removed);
  if (refresh.size > 0) invalidateTagStats();
}
