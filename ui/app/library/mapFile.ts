//! A map file's text read into its record, or into the error record that stands for a file no map
//! can be opened from.

import { mapDepthFault } from "@engine/depth";
import type { MapErrorRecord, MapFile } from "./types";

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
