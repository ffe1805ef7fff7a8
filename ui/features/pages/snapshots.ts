//! The card pictures' cache: one small JPEG per map version in "snapshots" under the data folder.
//! The file name is the whole key (map id, save time, format tag), so a saved change misses by
//! itself and no index has to be kept. Files are never rewritten and never deleted.

import * as fs from "@app/shell/fs";
import { dataFsOptions, dataPath, getAppDataDirCached, getStorageRoot } from "@app/library/paths";
import { convertFileSrc } from "@app/shell/path";
import { dataFileUrl, writeDataFileWithUrl } from "@app/fonts/localFonts";
import { renderMapImage } from "@app/io/mapImage";
import type { Zentrove } from "@engine/Zentrove";

/** Largest side, in CSS pixels, of the node layer after scaling. */
export const SNAPSHOT_MAX_SIDE = 512;
/** JPEG quality of a picture. */
export const SNAPSHOT_QUALITY = 0.6;
/** Ends every file name; a new tag makes every older picture a miss. */
export const SNAPSHOT_VERSION = "v3";
/** Wait between a card's engine set-up and its render, so layout and fonts have settled. */
export const SNAPSHOT_DELAY_MS = 100;
/** The folder under the data folder. */
export const SNAPSHOT_DIR = "snapshots";

/** "<map id>_<updatedAt>_v3.jpeg". */
export function snapshotFileName(mapId: string, updatedAt: number): string {
  const time = Number.isFinite(updatedAt) ? Math.trunc(updatedAt) : 0;
  return `${mapId}_${time}_${SNAPSHOT_VERSION}.jpeg`;
}

// A card on screen asks once per showing: with the data folder known, the URL is made here instead
// of by a second round trip to the core for the path join.
async function snapshotUrl(relative: string): Promise<string> {
  const root = getStorageRoot() ?? getAppDataDirCached();
  return root ? convertFileSrc(`${root.replace(/\/+$/, "")}/${relative}`) : dataFileUrl(relative);
}

async function checkSnapshot(fileName: string): Promise<string | null> {
  const relative = `${SNAPSHOT_DIR}/${fileName}`;
  if (!(await fs.exists(dataPath(relative), dataFsOptions()))) return null;
  return snapshotUrl(relative);
}

// Checks started for a page's cards while their map files are still being read, by file name; each
// is taken once by its card. Only the latest page's are kept; an unanswered or empty one only for a
// moment, since a card may store its picture meanwhile.
const early = new Map<string, EarlyCheck>();
interface EarlyCheck {
  at: number;
  found: Promise<string | null>;
  /** Set once the check has answered; `url` too when it found the picture. */
  settled?: boolean;
  url?: string;
}
const EARLY_CHECK_MS = 3000;
// Pictures being fetched ahead of their cards; held until they have loaded.
const warming = new Set<HTMLImageElement>();

function warmPicture(url: string): void {
  if (typeof Image === "undefined") return;
  const img = new Image();
  img.decoding = "async";
  const done = () => warming.delete(img);
  img.onload = done;
  img.onerror = done;
  warming.add(img);
  img.src = url;
}

/**
 * Starts the picture checks of a page's maps (id and the index's time) before their cards exist, and
 * fetches the pictures found, so a card of a stored picture shows it without waiting for a round trip.
 * Settles (never fails) once every check has answered.
 */
export function prefetchSnapshots(maps: { id: string; updatedAt?: number }[]): Promise<void> {
  const at = performance.now();
  const before = new Map(early);
  early.clear();
  const all: Promise<unknown>[] = [];
  for (const map of maps) {
    if (typeof map.updatedAt !== "number" || !Number.isFinite(map.updatedAt)) continue;
    const fileName = snapshotFileName(map.id, map.updatedAt);
    // The same page told again (the listing confirming what the index foretold) asks nothing twice.
    const running = before.get(fileName);
    if (running && (running.url || (!running.settled && at - running.at < EARLY_CHECK_MS))) {
      early.set(fileName, running);
      all.push(running.found.catch(() => undefined));
      continue;
    }
    const found = checkSnapshot(fileName);
    const entry: EarlyCheck = { at, found };
    all.push(
      found.then(
        (url) => {
          entry.settled = true;
          if (!url) return;
          entry.url = url;
          warmPicture(url);
        },
        () => {
          entry.settled = true;
        },
      ),
    );
    early.set(fileName, entry);
  }
  return Promise.all(all).then(() => undefined);
}

/**
 * The URL of a stored picture that an early check has already found, without waiting; undefined when
 * none has (yet). A found picture stays valid, since pictures are never deleted, so this neither
 * takes the check nor ages: the card's first render can show the picture at once.
 */
export function foundSnapshot(fileName: string): string | undefined {
  return early.get(fileName)?.url;
}

/** The page URL of a stored picture, or null when there is none. */
export async function findSnapshot(fileName: string): Promise<string | null> {
  const started = early.get(fileName);
  if (started) {
    early.delete(fileName);
    if (performance.now() - started.at < EARLY_CHECK_MS) {
      try {
        return await started.found;
      } catch {
        // The early check failed; ask again.
      }
    }
  }
  return checkSnapshot(fileName);
}

/** Creates "snapshots" (with its parents) when it is missing. */
export async function ensureSnapshotDir(): Promise<void> {
  if (!(await fs.exists(dataPath(SNAPSHOT_DIR), dataFsOptions()))) {
    await fs.mkdir(dataPath(SNAPSHOT_DIR), dataFsOptions({ recursive: true }));
  }
}

/** The scale that brings a node layer of w × h to at most `SNAPSHOT_MAX_SIDE`; never enlarges. */
export function snapshotScale(width: number, height: number): number {
  const w = width > 0 ? width : 1;
  const h = height > 0 ? height : 1;
  return Math.min(1, SNAPSHOT_MAX_SIDE / Math.max(w, h));
}

/**
 * The engine's laid-out map as a JPEG; `fontCss` carries the map's font into the copied page. An
 * aborted `signal` ends the drawing at its next step.
 */
export function renderSnapshot(engine: Pick<Zentrove, "nodes" | "container" | "theme">, fontCss: string | null, signal?: AbortSignal): Promise<Blob> {
  const scale = snapshotScale(engine.nodes.offsetWidth, engine.nodes.offsetHeight);
  return renderMapImage(engine, "jpeg", {
    quality: SNAPSHOT_QUALITY,
    scale,
    watermarkEnabled: false,
    fontCss,
    signal,
  });
}

/** Stores a picture under its name; answers the stored file's URL. */
export async function saveSnapshot(picture: Blob, fileName: string): Promise<string> {
  await ensureSnapshotDir();
  const bytes = new Uint8Array(await picture.arrayBuffer());
  return writeDataFileWithUrl(`${SNAPSHOT_DIR}/${fileName}`, bytes);
}
