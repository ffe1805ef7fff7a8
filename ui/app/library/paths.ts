//! The data folder: how it is found, how library files are named inside it, and local-image URLs.

import { BaseDirectory } from "@app/shell/baseDir";
import * as fs from "@app/shell/fs";
import type { FsOptions } from "@app/shell/fs";
import { convertFileSrc, join, resolveDirectory } from "@app/shell/path";
import { getStoragePath } from "@app/shell/core";
import { assertMapId, isValidMapId } from "./ids";

/** Prefix of a node image stored in the data folder. */
export const localImagePrefix = "local-image:";

let storageRoot: string | null = null;
let appDataDir: string | null = null;

/** Reads the configured data folder from the core; on failure the application data folder is used. */
export async function initStoragePath(): Promise<void> {
  try {
    const answer = await getStoragePath();
    const trimmed = typeof answer === "string" ? answer.trim() : "";
    storageRoot = trimmed === "" ? null : trimmed;
  } catch (error) {
    console.error("initStoragePath error", error);
    storageRoot = null;
  }
}

/** The data folder the user chose, or null for the application data folder. */
export function getStorageRoot(): string | null {
  return storageRoot;
}

/** The application data folder as the start-up resolved it, or null before that. */
export function getAppDataDirCached(): string | null {
  return appDataDir;
}

/** Records the application data folder (start-up step after the translations). */
export function setAppDataDir(dir: string | null): void {
  appDataDir = dir;
}

/** Drops what the start-up learnt, as a reload would. */
export function forgetDataFolder(): void {
  storageRoot = null;
  appDataDir = null;
}

/** The path handed to the file-system service for a path relative to the data folder. */
export function dataPath(relative: string): string {
  return storageRoot !== null ? `${storageRoot}/${relative}` : relative;
}

/** The options that go with `dataPath`. */
export function dataFsOptions(extra?: Pick<FsOptions, "recursive">): FsOptions {
  const base: FsOptions = storageRoot !== null ? {} : { baseDir: BaseDirectory.AppData };
  return extra?.recursive ? { ...base, recursive: true } : base;
}

/** The absolute application data folder. */
export function getAppDataDir(): Promise<string> {
  return resolveDirectory(BaseDirectory.AppData);
}

/** The absolute application log folder. */
export function getAppLogDir(): Promise<string> {
  return resolveDirectory(BaseDirectory.AppLog);
}

/** The absolute data folder: the chosen one, else the application data folder. */
export async function resolveDataFolder(): Promise<string> {
  return storageRoot ?? (await getAppDataDir());
}

/** The platform's join of path pieces. */
export function joinPath(...pieces: string[]): Promise<string> {
  return join(...pieces);
}

/** Creates the data folder and "maps", "trash" and "images" where missing. */
export async function ensureLibraryFolders(): Promise<void> {
  // The checks at once, then the data folder, then its folders at once: at start-up each round trip
  // through the core waits behind the page's own work, and eight in turn took up to 120 ms.
  const folders = ["maps", "trash", "images"];
  const [root, ...there] = await Promise.all(["", ...folders].map((rel) => fs.exists(dataPath(rel), dataFsOptions())));
  if (!root) await fs.mkdir(dataPath(""), dataFsOptions());
  await Promise.all(folders.map((rel, i) => (there[i] ? undefined : fs.mkdir(dataPath(rel), dataFsOptions()))));
}

/** Whether the text is an asset URL of the shell. */
export function isAssetUrl(url: string | null | undefined): boolean {
  return !!url && (url.includes("asset.localhost") || url.includes("asset://"));
}

/** Whether the text names an image kept in the data folder. */
export function isLocalImage(url: string | null | undefined): boolean {
  return !!url && (url.startsWith(localImagePrefix) || isAssetUrl(url));
}

/** The relative path images/<mapId>/<file> inside an asset URL, or null. */
export function assetUrlToImagePath(url: string): string | null {
  let decoded: string;
  try {
    decoded = decodeURIComponent(url);
  } catch {
    return null;
  }
  const segments = decoded.replace(/\\/g, "/").split("/");
  const at = segments.lastIndexOf("images");
  if (at < 0 || at !== segments.length - 3) return null;
  const relative = segments.slice(at).join("/");
  return isImageDataPath(relative) ? relative : null;
}

/**
 * Whether a relative path is exactly images/<mapId>/<file> with two plain names: no "." or ".."
 * segment, separator or control character, so a map's image never names a file outside its folder.
 */
export function isImageDataPath(relative: string): boolean {
  const segments = relative.split("/");
  return segments.length === 3 && segments[0] === "images" && isValidMapId(segments[1]) && isValidMapId(segments[2]);
}

/** The asset URL of a stored image under the current data folder, or the text unchanged. */
export function resolveLocalImageUrl(url: string): string {
  let relative: string | null = null;
  if (url.startsWith(localImagePrefix)) relative = url.slice(localImagePrefix.length) || null;
  else if (isAssetUrl(url)) relative = assetUrlToImagePath(url);
  if (!relative || !isImageDataPath(relative)) return url;
  const folder = storageRoot ?? appDataDir;
  if (!folder) return url;
  return convertFileSrc(`${folder}/${relative}`);
}

/** Java-style 31 hash of the UTF-16 code units, as unsigned hex of its absolute value. */
export function hashString(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(16);
}

/** The image extension a name, path or URL suggests ("jpg" when none). */
export function guessImageExt(name: string): string {
  const lower = name.toLowerCase();
  for (const ext of ["png", "gif", "webp", "svg"]) if (lower.includes(`.${ext}`)) return ext;
  return "jpg";
}

/** SHA-256 of the bytes as 64 lower-case hex digits. */
export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  try {
    const digest = await crypto.subtle.digest("SHA-256", bytes as BufferSource);
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
  } catch (error) {
    console.error("Failed to calculate buffer hash:", error);
    throw error;
  }
}

/** Makes sure images/<mapId> exists. */
export async function ensureMapImageDir(mapId: string): Promise<void> {
  assertMapId(mapId);
  const dir = dataPath(`images/${mapId}`);
  if (!(await fs.exists(dir, dataFsOptions()))) await fs.mkdir(dir, dataFsOptions({ recursive: true }));
}

/**
 * Stores an image for a map and answers its local-image URL. The name comes from the bytes (or, for
 * a downloaded image, from its URL), so identical images share one file. `contentType` is unused.
 */
export async function saveMapImage(
  mapId: string,
  bytes: Uint8Array,
  source: string,
  _contentType?: string,
  downloaded = false,
): Promise<string> {
  await ensureMapImageDir(mapId);
  const name = `${downloaded ? hashString(source) : await sha256Hex(bytes)}.${guessImageExt(source)}`;
  const relative = `images/${mapId}/${name}`;
  if (!(await fs.exists(dataPath(relative), dataFsOptions()))) {
    await fs.writeFile(dataPath(relative), bytes, dataFsOptions());
  }
  return localImagePrefix + relative;
}
