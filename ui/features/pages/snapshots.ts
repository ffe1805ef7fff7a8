//! The card pictures' cache: one small JPEG per map version in "snapshots" under the data folder.
//! The file name is the whole key (map id, save time, format tag), so a saved change misses by
//! itself and no index has to be kept. Files are never rewritten and never deleted.

import * as fs from "@app/shell/fs";
import { dataFsOptions, dataPath, getAppDataDirCached, getStorageRoot } from "@app/library/paths";
import { convertFileSrc } from "@app/shell/path";
import { dataFileUrl, writeDataFileWithUrl } from "@app/fonts/localFonts";
import { renderMapImage } from "@app/io/mapImage";
import type { Zentrove } from "@engine/Zentrove";
import { checkSnapshotsAhead, takeEarlyCheck } from "@app/library/listingSpeed";

export { foundSnapshot } from "@app/library/listingSpeed";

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

/**
 * Starts the picture checks of a page's maps (id and the index's time) before their cards exist, and
 * fetches the pictures found, so a card of a stored picture shows it without waiting for a round trip.
 * Settles (never fails) once every check has answered.
 */
export function prefetchSnapshots(maps: { id: string; updatedAt?: number }[]): Promise<void> {
  const fileNames = maps
    .filter((map) => typeof map.updatedAt === "number" && Number.isFinite(map.updatedAt))
    .map((map) => snapshotFileName(map.id, map.updatedAt!));
  return checkSnapshotsAhead(fileNames, checkSnapshot);
}

/** The page URL of a stored picture, or null when there is none. */
export async function findSnapshot(fileName: string): Promise<string | null> {
  const early = takeEarlyCheck(fileName);
  if (early) {
    try {
      return await early;
    } catch {
      // The early check failed; ask again.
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
