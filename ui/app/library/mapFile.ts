//! A map file's bytes and text read into its record, or into the error record that stands for a file
//! no map can be opened from.

import { mapDepthFault } from "@engine/depth";
import * as fs from "@app/shell/fs";
import { dataFsOptions, dataPath } from "./paths";
import type { MapErrorRecord, MapFile } from "./types";

/** The error record's text for a file whose bytes are not UTF-8 text (Latin-1, binary, a cut character). */
export const NOT_TEXT_ERROR = "not UTF-8 text";

// Decoded as the core's text read decodes it: UTF-8 only, a leading byte-order mark kept as a
// character (so such a file does not parse, as before).
const utf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

/** A map file's text from its bytes, or null when they are not UTF-8. */
export function decodeMapText(bytes: Uint8Array): string | null {
  try {
    return utf8.decode(bytes);
  } catch {
    return null;
  }
}

/**
 * The bytes of <folder>/<mapId>: a file that is not UTF-8 is read all the same (and can be moved as
 * it is). One large map arrives this way in a third of the time its text takes over the channel
 * (read_text_file answers it as a JSON string, parsed again); many small ones are quicker as text.
 */
export function readMapFileBytes(folder: "maps" | "trash", mapId: string): Promise<Uint8Array> {
  return fs.readFile(dataPath(`${folder}/${mapId}`), dataFsOptions());
}

/**
 * The record of <folder>/<mapId>, or its error record; fails only when the file cannot be read at
 * all. Read as text, the quick way for the many small files of a listing or a search; a file the
 * core's text read refuses is read again as bytes, so one that is not UTF-8 becomes its own error
 * record instead of failing whatever read it.
 */
export async function readMapRecord(folder: "maps" | "trash", mapId: string): Promise<MapFile | MapErrorRecord> {
  let text: string;
  try {
    text = await fs.readTextFile(dataPath(`${folder}/${mapId}`), dataFsOptions());
  } catch {
    return mapFileFromBytes(mapId, await readMapFileBytes(folder, mapId));
  }
  return parseMapFile(mapId, text);
}

/** A map file's record from its bytes: `parseMapFile` of its text, the error record when it is none. */
export function mapFileFromBytes(mapId: string, bytes: Uint8Array): MapFile | MapErrorRecord {
  const text = decodeMapText(bytes);
  if (text === null) {
    console.error(`Map ${mapId} is not opened: ${NOT_TEXT_ERROR}`);
    return { id: mapId, error: NOT_TEXT_ERROR };
  }
  return parseMapFile(mapId, text);
}

/**
 * A map file's record from its text, or the error record that stands for it: "parse error" for
 * text that is not JSON, the depth refusal's text for a map too deep to open (a file made
 * elsewhere, or by an older version, that arrived by a synchronisation or was put there by hand).
 * Nothing of such a file is walked, drawn or written again; it stays on disk as it is.
 */
export function parseMapFile(mapId: string, text: string): MapFile | MapErrorRecord {
  let record: MapFile;
  try {
    record = JSON.parse(text);
  } catch {
    return { id: mapId, error: "parse error" };
  }
  if (record && typeof record === "object") {
    const fault = mapDepthFault((record as { content?: unknown }).content, record);
    if (fault) {
      console.error(`Map ${mapId} is not opened:`, fault.message);
      return { id: mapId, error: fault.message };
    }
  }
  return record;
}
