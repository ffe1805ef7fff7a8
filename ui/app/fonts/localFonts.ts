//! The "fonts" folder of the data folder: presets on disk, custom fonts found there, downloads,
//! imports and removal, and page URLs of data-folder files.

import * as fs from "@app/shell/fs";
import { fetch as shellFetch } from "@app/shell/http";
import { convertFileSrc } from "@app/shell/path";
import { failureDetail, logError, openFolder } from "@app/shell/core";
import { dataFsOptions, dataPath, joinPath, resolveDataFolder } from "@app/library/paths";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { openDialog } from "@app/shell/dialog";
import { joinBytes } from "@app/io/bytes";
import { isFontData, parseFontMetadata } from "./fontParser";
import { CUSTOM_PREFIX, presetFonts, type FontConfig, type FontDownloadProgress } from "./presets";

export { presetFonts } from "./presets";
export type { FontConfig, FontDownloadProgress } from "./presets";

/** The folder, relative to the data folder. */
export const FONTS_DIR = "fonts";

const ACCEPTED = new Set(["ttf", "otf", "woff", "woff2", "ttc"]);
const presetFileNames = new Set(presetFonts.map((f) => f.fileName.toLowerCase()));

let customCache: FontConfig[] | null = null;

const opts = () => dataFsOptions();

/** Whether a name can name a file directly inside "fonts": no separators, not "." or "..". */
export function isPlainFileName(name: string): boolean {
  return name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\\") && !name.includes("\0");
}

function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

function stripExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? name : name.slice(0, dot);
}

/** Creates "fonts" when missing; never fails. */
export async function ensureFontsDir(): Promise<void> {
  try {
    if (!(await fs.exists(dataPath(FONTS_DIR), opts()))) await fs.mkdir(dataPath(FONTS_DIR), dataFsOptions({ recursive: true }));
  } catch (error) {
    console.warn("[localFonts] ensureFontsDir warning:", error);
  }
}

/** The font's file name inside "fonts". */
export function fontFileName(font: FontConfig): string {
  if (font.fileName) return font.fileName;
  const ext = font.ext || (font.downloadUrl?.endsWith(".woff2") ? "woff2" : "ttf");
  return `${font.id}.${ext}`;
}

/** The font's path relative to the data folder. */
export function fontFilePath(font: FontConfig): string {
  return `${FONTS_DIR}/${fontFileName(font)}`;
}

/**
 * The path of the font's file as it is on disk, or null when there is none. A preset's file is also
 * found under another letter case ("caveat.TTF"), as a case-insensitive file system would, so a
 * file that is never listed as custom still serves its preset.
 */
export async function resolveFontFile(font: FontConfig): Promise<string | null> {
  const file = fontFileName(font);
  if (!isPlainFileName(file)) return null;
  if (await fs.exists(dataPath(fontFilePath(font)), opts())) return fontFilePath(font);
  if (!presetFileNames.has(file.toLowerCase())) return null;
  try {
    return presetFileInOtherCase(file, await fs.readDir(dataPath(FONTS_DIR), opts()));
  } catch {
    return null;
  }
}

/** A preset's file under another letter case in a listing of "fonts", as a path, or null. */
function presetFileInOtherCase(file: string, entries: readonly fs.DirEntry[]): string | null {
  const wanted = file.toLowerCase();
  const hit = entries.find((e) => !e.isDirectory && e.name.toLowerCase() === wanted && isPlainFileName(e.name));
  return hit ? `${FONTS_DIR}/${hit.name}` : null;
}

/** Whether the font's file exists and is not empty; false on any failure. */
export async function isFontInstalled(font: FontConfig): Promise<boolean> {
  try {
    const path = await resolveFontFile(font);
    return !!path && (await isNonEmptyFile(path));
  } catch {
    return false;
  }
}

/** The custom fonts in "fonts", sorted by label; cached until forced or invalidated. Never fails. */
export async function scanCustomFonts(force = false): Promise<FontConfig[]> {
  if (customCache && !force) return customCache;
  await ensureFontsDir();
  let entries: fs.DirEntry[];
  try {
    entries = await fs.readDir(dataPath(FONTS_DIR), opts());
  } catch (error) {
    console.warn("[localFonts] scanCustomFonts error:", error);
    customCache = [];
    return customCache;
  }
  const fonts: FontConfig[] = [];
  for (const entry of entries) {
    if (entry.isDirectory || !entry.name || !isPlainFileName(entry.name)) continue;
    const ext = extensionOf(entry.name);
    if (!ext || !ACCEPTED.has(ext) || presetFileNames.has(entry.name.toLowerCase())) continue;
    let family: string;
    let fullName: string;
    try {
      const bytes = await fs.readFile(dataPath(`${FONTS_DIR}/${entry.name}`), opts());
      ({ family, fullName } = parseFontMetadata(bytes, entry.name));
    } catch (error) {
      console.warn("[localFonts] Failed to parse font metadata:", entry.name, error);
      family = fullName = stripExtension(entry.name);
    }
    fonts.push({ id: CUSTOM_PREFIX + entry.name, label: fullName || family, family, fileName: entry.name, ext });
  }
  const collator = new Intl.Collator("zh-Hans-CN", { sensitivity: "base" });
  fonts.sort((a, b) => collator.compare(a.label, b.label));
  customCache = fonts;
  return fonts;
}

/** Drops the custom-font cache. */
export function invalidateCustomFontCache(): void {
  customCache = null;
}

/** Every preset in table order, then the custom fonts. */
export async function listAllFonts(force = false): Promise<FontConfig[]> {
  return [...presetFonts, ...(await scanCustomFonts(force))];
}

/** The ids of the installed presets in table order, then of every custom font. */
export async function listInstalledFontIds(force = false): Promise<string[]> {
  // One listing of the folder answers every preset as `isFontInstalled` would: asked per preset, a
  // missing one cost two calls through the core's channel (its name, then the listing for another
  // letter case), some thirty in a row whenever the top menu or the map settings came up.
  let entries: fs.DirEntry[] = [];
  try {
    entries = await fs.readDir(dataPath(FONTS_DIR), opts());
  } catch {
    // No folder: no preset is installed.
  }
  const ids: string[] = [];
  for (const preset of presetFonts) {
    const path = listedFontFile(preset, entries);
    if (path && (await isNonEmptyFile(path))) ids.push(preset.id);
  }
  for (const custom of await scanCustomFonts(force)) ids.push(custom.id);
  return ids;
}

/** `resolveFontFile` over a listing of "fonts" made already. */
function listedFontFile(font: FontConfig, entries: readonly fs.DirEntry[]): string | null {
  const file = fontFileName(font);
  if (!isPlainFileName(file)) return null;
  // As the exists check: any entry of that exact name.
  if (entries.some((e) => e.name === file)) return fontFilePath(font);
  if (!presetFileNames.has(file.toLowerCase())) return null;
  return presetFileInOtherCase(file, entries);
}

async function isNonEmptyFile(relative: string): Promise<boolean> {
  try {
    return (await fs.stat(dataPath(relative), opts())).size > 0;
  } catch {
    return false;
  }
}

function proxySetting(): { all: string } | null {
  const { proxyEnabled, proxy } = useUserSettingsStore.getState();
  return proxyEnabled && proxy ? { all: proxy } : null;
}

// A replacing write goes through a temporary file, so a failed write never leaves a truncated font.
async function writeReplacing(relative: string, bytes: Uint8Array): Promise<void> {
  const temp = `${relative}.part`;
  await fs.writeFile(dataPath(temp), bytes, opts());
  try {
    await fs.rename(dataPath(temp), dataPath(relative), { oldPathBaseDir: opts().baseDir, newPathBaseDir: opts().baseDir });
  } catch (error) {
    await fs.remove(dataPath(temp), opts()).catch(() => undefined);
    throw error;
  }
}

/**
 * A preset download that never got its file because the source could not be reached: no network,
 * a name that does not resolve, a refused or broken connection. Its message is the transport's own
 * text, which the program's log keeps; the user is told in their language instead.
 */
export class FontSourceUnreachable extends Error {
  constructor(readonly detail: string) {
    super(detail);
    this.name = "FontSourceUnreachable";
  }
}

/** The transport's failure as a `FontSourceUnreachable`, recorded in the program's log. */
function unreachable(font: FontConfig, error: unknown): FontSourceUnreachable {
  const detail = failureDetail(error);
  logError(`Font download of ${font.id} from ${font.downloadUrl} failed: ${detail}`);
  return new FontSourceUnreachable(detail);
}

/**
 * Bytes that are no font file: a download whose source answered with something else (an error or
 * sign-in page with a success status), or a picked file that only carries a font's extension.
 * Nothing is written for it.
 */
export class NotAFontFile extends Error {
  constructor(readonly fileName: string) {
    super(`${fileName} is no font file`);
    this.name = "NotAFontFile";
  }
}

/** Downloads a preset's file into "fonts" through the core's HTTP client, reporting progress. */
export async function downloadPresetFont(font: FontConfig, onProgress?: (p: FontDownloadProgress) => void): Promise<void> {
  if (!font.downloadUrl) throw new Error(`Font "${font.label}" does not have a download URL configured.`);
  const file = fontFileName(font);
  if (!isPlainFileName(file)) throw new Error(`Font "${font.label}" has an invalid file name.`);
  await ensureFontsDir();
  let response: Response;
  try {
    response = await shellFetch(font.downloadUrl, { method: "GET", proxy: proxySetting() });
  } catch (error) {
    throw unreachable(font, error);
  }
  if (response.status < 200 || response.status > 299) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(`Download failed with status ${response.status}: ${response.statusText}`);
  }
  const header = response.headers.get("content-length");
  const parsed = header !== null && /^\s*\d+\s*$/.test(header) ? parseInt(header, 10) : 0;
  const total = Number.isFinite(parsed) ? parsed : 0;
  const chunks: Uint8Array[] = [];
  let loaded = 0;
  if (response.body) {
    const reader = response.body.getReader();
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (error) {
        throw unreachable(font, error);  // the connection broke off mid-way
      }
      const { done, value } = chunk;
      if (done) break;
      if (!value) continue;
      chunks.push(value);
      loaded += value.length;
      if (onProgress) {
        const percent = total > 0 ? Math.min(100, Math.floor((loaded / total) * 100 + 0.5)) : 0;
        onProgress({ percent, loaded, total });
      }
    }
  }
  const bytes = joinBytes(chunks);
  if (!isFontData(bytes)) {
    const type = response.headers.get("content-type");
    logError(`Font download of ${font.id} from ${font.downloadUrl} is no font file (${bytes.byteLength} bytes${type ? `, ${type}` : ""}); nothing was written`);
    throw new NotAFontFile(file);
  }
  await writeReplacing(fontFilePath(font), bytes);
}

/** Lets the user pick a font file and copies it into "fonts"; its record, or null. A file that is no font throws `NotAFontFile`. */
export async function importFontFile(): Promise<FontConfig | null> {
  const picked = await openDialog({
    filters: [{ name: "Font Files (*.ttf, *.otf, *.woff, *.woff2, *.ttc)", extensions: ["ttf", "otf", "woff", "woff2", "ttc"] }],
  });
  if (typeof picked !== "string" || !picked) return null;
  await ensureFontsDir();
  const name = picked.split(/[/\\]/).pop() ?? "";
  if (!isPlainFileName(name)) return null;
  const bytes = await fs.readFile(picked);
  if (!isFontData(bytes)) throw new NotAFontFile(name);
  await writeReplacing(`${FONTS_DIR}/${name}`, bytes);
  invalidateCustomFontCache();
  const fonts = await scanCustomFonts(true);
  return fonts.find((f) => f.fileName === name) ?? null;
}

/** Deletes the font's file when it exists and drops the custom-font cache. */
export async function removeFont(font: FontConfig): Promise<void> {
  const path = await resolveFontFile(font);
  if (path) await fs.remove(dataPath(path), opts());
  invalidateCustomFontCache();
}

/** Opens "fonts" in the system's file browser. */
export async function openFontsFolder(): Promise<void> {
  await ensureFontsDir();
  const path = await joinPath(await resolveDataFolder(), FONTS_DIR);
  await openFolder(path);
}

/** The page URL of a file of the data folder (its asset URL). */
export async function dataFileUrl(relative: string): Promise<string> {
  return convertFileSrc(await joinPath(await resolveDataFolder(), relative));
}

/** Writes the bytes (creating or replacing the file), then answers its page URL. */
export async function writeDataFileWithUrl(relative: string, bytes: Uint8Array): Promise<string> {
  await fs.writeFile(dataPath(relative), bytes, opts());
  return dataFileUrl(relative);
}
