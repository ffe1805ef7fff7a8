//! Which entries of "maps" and "trash" are the library's maps. Listing, searching, the tag cache and
//! the recycle bin's deletions all take their names from here, so nothing is deleted that no list
//! shows.

import { LogLevel, nativeLog } from "@app/shell/core";
import { isMapFileName, isStagedWrite } from "./ids";

/** What the decision needs of a folder entry. */
export interface FolderEntry {
  name: string;
  isDirectory?: boolean;
}

/** The names of a folder listing's map files, and those of the files left out as no map. */
export interface MapFileNames {
  names: string[];
  /** Files whose names no map id can have (a separator, control characters, too long). */
  skipped: string[];
}

/**
 * The map files among a folder's entries: files (never folders) whose names are map ids. A write
 * still under way (or one a crash left) is neither a map nor skipped: it is the program's own.
 */
export function mapFileNamesOf(entries: FolderEntry[]): MapFileNames {
  const names: string[] = [];
  const skipped: string[] = [];
  for (const entry of entries) {
    if (!entry.name || entry.isDirectory) continue;
    if (isMapFileName(entry.name)) names.push(entry.name);
    else if (!isStagedWrite(entry.name)) skipped.push(entry.name);
  }
  return { names, skipped };
}

// Each skipped file is named once per page: every listing of the folder meets it again.
const reported = new Set<string>();

/** Names in the native log the files of `folder` the library leaves out, each the first time it is met. */
export function reportSkippedFiles(folder: string, skipped: string[]): void {
  const fresh = skipped.filter((name) => !reported.has(`${folder}/${name}`));
  if (fresh.length === 0) return;
  for (const name of fresh) reported.add(`${folder}/${name}`);
  logSkipped(`Left out of the library's "${folder}" as no map (its name is no map id): ${fresh.map((n) => JSON.stringify(n)).join(", ")}`);
}

/** Writes a warning naming files the library passed over; a record the log refuses is let go. */
export function logSkipped(message: string): void {
  console.warn(message);
  void nativeLog(LogLevel.Warn, message).catch(() => undefined);
}

/** `mapFileNamesOf` for a folder's listing, reporting what it leaves out. */
export function listedMapNames(folder: string, entries: FolderEntry[]): string[] {
  const { names, skipped } = mapFileNamesOf(entries);
  reportSkippedFiles(folder, skipped);
  return names;
}
