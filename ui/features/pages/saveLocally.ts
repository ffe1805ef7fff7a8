//! Keeping a viewed map as a new local map.

import { saveMap } from "@app/library/mapLibrary";
import { newMapId } from "@app/library/ids";
import type { MapData } from "@app/library/types";

/** Stores `content` under a new id (no source, no cloud id); answers the id. A failed write rejects. */
export async function saveViewedMap(content: MapData): Promise<string> {
  if (!content?.nodeData) throw new Error("There is no map to save");
  const id = newMapId();
  const now = Date.now();
  await saveMap(id, { content, id, createdAt: now, updatedAt: now });
  return id;
}
