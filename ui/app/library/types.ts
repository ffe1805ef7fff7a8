//! The records the library keeps on disk. The engine owns the map data's meaning; the library only
//! reads the fields it needs and passes the rest through.

/** A tag as stored on a node: plain text, or a record with its text and look. */
export type NodeTag = string | { text: string; className?: string; style?: Record<string, string> };

/** A node of the map tree as stored. */
export interface NodeObj {
  id: string;
  topic: string;
  children?: NodeObj[];
  tags?: NodeTag[];
  icons?: string[];
  hyperLink?: string;
  style?: Record<string, string>;
  image?: { url: string; width: number; height: number; fit?: "fill" | "contain" | "cover" } | null;
  expanded?: boolean;
  direction?: number;
  branchColor?: string;
  note?: string;
  dangerouslySetInnerHTML?: string;
  [key: string]: unknown;
}

/** Map data: what the engine loads and answers, and a map file's `content`. */
export interface MapData {
  nodeData: NodeObj;
  arrows?: unknown[];
  summaries?: unknown[];
  direction?: number;
  theme?: Record<string, unknown> | null;
  compact?: boolean;
  meta?: Record<string, unknown>;
  [key: string]: unknown;
}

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
