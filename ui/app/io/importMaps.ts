//! Turning outside maps into new map files: the readers behind the import dialog's three tabs and
//! `saveImportedMap`, which validates, completes and saves one map under a new id.

import { plaintextToMap } from "@engine/plaintext/plaintext";
import type { MapData } from "@engine/types";
// A list passes as an object here: the map check refuses it, with its own message, as a failed import.
import { isObject } from "@engine/isRecord";
import { validateMindMap } from "@app/library/validation";
import { isTooDeep, type MapTooDeepError } from "@engine/depth";
import { applyDefaultTheme } from "@app/library/mapUtils";
import { newMapId } from "@app/library/ids";
import { saveMap } from "@app/library/mapLibrary";
import { importXmind, xmindSheetToMapData } from "./xmind";
import { publicMapFetcher } from "./cloudImport";


/**
 * Validates the map, gives it the default theme when it has none, and saves it under a new id. A
 * map refused for its depth carries that refusal as the error's `cause`.
 */
export async function saveImportedMap(map: unknown): Promise<string> {
  const verdict = validateMindMap(map);
  if (!verdict.isValid) throw new Error(`数据格式验证失败: ${verdict.error}`, verdict.cause ? { cause: verdict.cause } : undefined);
  const content = applyDefaultTheme(map as MapData);
  const id = newMapId();
  const now = Date.now();
  await saveMap(id, { content, id, createdAt: now, updatedAt: now });
  return id;
}

/** The batch tags of the text: split at commas, trimmed, empty pieces dropped. */
export function splitBatchTags(text: string): string[] {
  return text
    .split(",")
    .map((t) => t.trim())
    .filter((t) => t !== "");
}

const isXmind = (file: File) => file.name.toLowerCase().endsWith(".xmind");

/** The refusal for depth behind an import's failure, or null when it failed for another reason. */
export function depthRefusalOf(error: unknown): MapTooDeepError | null {
  if (isTooDeep(error)) return error;
  const cause = error instanceof Error ? error.cause : undefined;
  return isTooDeep(cause) ? cause : null;
}

/** Hears why a file was dropped or a map failed to import. */
export type ImportFailureListener = (error: unknown) => void;

/**
 * The maps of the chosen files: the XMind files' first sheets in the order chosen, then the other
 * files' JSON (a map file record gives its `content`). Files that cannot be read are dropped;
 * `onDropped` hears why a file was.
 */
export async function readImportFiles(files: File[], onDropped?: ImportFailureListener): Promise<unknown[]> {
  const fromXmind: unknown[] = [];
  for (const file of files.filter(isXmind)) {
    try {
      const sheets = await importXmind(file);
      if (!Array.isArray(sheets) || sheets.length === 0) throw new Error("XMind content holds no sheets");
      fromXmind.push(xmindSheetToMapData(sheets[0]));
    } catch (error) {
      console.error(`Failed to parse XMind file ${file.name}:`, error);
      onDropped?.(error);
    }
  }
  const others = await Promise.all(
    files
      .filter((f) => !isXmind(f))
      .map(async (file) => {
        let text: string;
        try {
          text = await file.text();
        } catch (error) {
          onDropped?.(error);
          return undefined;
        }
        try {
          const value: unknown = JSON.parse(text);
          if (!isObject(value)) throw new Error("The file holds no map");
          return "content" in value ? value.content : value;
        } catch (error) {
          console.error(`Failed to parse file ${file.name}:`, error);
          onDropped?.(error);
          return undefined;
        }
      }),
  );
  return [...fromXmind, ...others.filter((m) => m !== undefined)];
}

/** The outcome of importing a list of maps. */
export interface BatchOutcome {
  ids: string[];
  failed: number;
}

/**
 * Saves the maps one after another, each with the batch tags appended to its root's tags;
 * `onFailed` hears why a map failed.
 */
export async function importMapList(maps: unknown[], tags: string[], onFailed?: ImportFailureListener): Promise<BatchOutcome> {
  const outcome: BatchOutcome = { ids: [], failed: 0 };
  for (const map of maps) {
    try {
      if (tags.length > 0) {
        const root = (map as { nodeData?: { tags?: unknown } }).nodeData;
        if (!isObject(root)) throw new Error("The map has no root node");
        root.tags = Array.isArray(root.tags) ? [...root.tags, ...tags] : [...tags];
      }
      outcome.ids.push(await saveImportedMap(map));
    } catch (error) {
      outcome.failed++;
      console.error("Failed to import file:", error);
      onFailed?.(error);
    }
  }
  return outcome;
}

/** The cloud id of a share link: the text after its last "/", or the whole text. */
export function cloudIdFromLink(link: string): string {
  const at = link.lastIndexOf("/");
  return at < 0 ? link : link.slice(at + 1);
}

/** The map behind a share link, or null when the cloud answered none. */
export async function fetchSharedMap(link: string): Promise<unknown | null> {
  const record = await publicMapFetcher()(cloudIdFromLink(link));
  return isObject(record) && record.content ? record.content : null;
}

/** The map of pasted text: JSON (a map file record gives its `content`), else indented plaintext. */
export function parsePastedMap(text: string): unknown {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return plaintextToMap(text);
  }
  if (!isObject(value)) throw new Error("The pasted text holds no map");
  return "content" in value ? value.content : value;
}
