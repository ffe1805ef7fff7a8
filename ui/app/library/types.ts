//! The records the library keeps on disk. The map data is the engine's; the library only reads the
//! fields it needs and passes the rest through.

import type { MapData, NodeObj, TagObj } from "@engine/types";

export type { MapData, NodeObj, TagObj } from "@engine/types";

/** A tag as stored on a node: plain text, or a record with its text and look. */
export type NodeTag = string | TagObj;

/** One map file (maps/<id> or trash/<id>). */
export interface MapFile {
  id: string;
  content: MapData;
  createdAt: number;
  updatedAt: number;
  source?: string;
  cloudId?: string;
  [key: string]: unknown;
}

/** What a listing or `readMap` gives for a file whose text is not JSON. */
export interface MapErrorRecord {
  id: string;
  error: string;
}

/** Tells an error record from a map file. */
export function isMapError(record: MapFile | MapErrorRecord | null | undefined): record is MapErrorRecord {
  return !!record && typeof (record as MapErrorRecord).error === "string";
}
