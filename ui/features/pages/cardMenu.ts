//! What a card's menu offers, per card kind and list: one table that both cards draw.

import { deleteForever, moveToTrash, restoreFromTrash } from "@app/library/mapLibrary";
import { useSearchResultsStore } from "@app/stores/searchResults";
import { askRestoreOverLibrary } from "./restoreQuestion";

/** The list a card stands in. */
export type CardType = "map" | "trash";

/** A menu entry: its text key and what it does with the card's map id. */
export interface CardMenuEntry {
  key: string;
  /** "share" and "copyPlaintext" need the whole record; the card handles them itself. */
  action: "moveToTrash" | "restore" | "deleteForever" | "share" | "copyPlaintext";
}

const libraryMap: CardMenuEntry[] = [
  { key: "common.delete", action: "moveToTrash" },
  { key: "common.upload", action: "share" },
  { key: "operation.copyPlaintext", action: "copyPlaintext" },
];
const trashed: CardMenuEntry[] = [
  { key: "common.restore", action: "restore" },
  { key: "common.deletePermanently", action: "deleteForever" },
];

/** The entries of a card's menu; a damaged file offers only what still works on its raw text. */
export function cardMenuEntries(card: "map" | "corrupt", type: CardType): CardMenuEntry[] {
  if (type === "trash") return trashed;
  return card === "map" ? libraryMap : libraryMap.slice(0, 1);
}

/**
 * Runs a file action of the menu; a failure propagates, so the caller does not report it done. Each
 * action takes the map out of the folder its card was listed or found in, so it leaves the search
 * results too (they are not read again until the next search).
 */
export async function runFileAction(action: "moveToTrash" | "restore" | "deleteForever", mapId: string): Promise<void> {
  switch (action) {
    case "moveToTrash":
      await moveToTrash(mapId);
      break;
    case "restore":
      // Kept in the bin at the user's word: the card stays where it is.
      if ((await restoreFromTrash(mapId, askRestoreOverLibrary)) === null) return;
      break;
    case "deleteForever":
      await deleteForever(mapId);
      break;
  }
  useSearchResultsStore.getState().removeSearchMap(mapId);
}

/** The path a card opens: the editor for a library map, the viewer for a trashed one. */
export function cardTarget(type: CardType, mapId: string, tag?: string): string {
  const base = type === "trash" ? "/trash" : "/edit";
  let to = `${base}?id=${encodeURIComponent(mapId)}`;
  if (tag) to += `&tag=${encodeURIComponent(tag)}`;
  return to;
}
