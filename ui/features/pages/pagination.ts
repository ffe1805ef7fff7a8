//! Paging rules of the map lists: page items, the page number in the address, and list entries.

import { isMapError, type MapErrorRecord, type MapFile } from "@app/library/types";

/** Maps per page of the library and the recycle bin. */
export const LIST_PAGE_SIZE = 12;

/** One item of the page bar. */
export type PageItem = { kind: "page"; page: number } | { kind: "ellipsis"; key: string };

/** Number of pages for `total` entries, at least 1. */
export function pageCount(total: number, size: number): number {
  return Math.max(1, Math.ceil(Math.max(0, total) / Math.max(1, size)));
}

/** Page 1, an ellipsis, the neighbours of `page`, an ellipsis, and the last page. */
export function pageItems(page: number, pages: number): PageItem[] {
  const items: PageItem[] = [{ kind: "page", page: 1 }];
  if (page - 1 > 2) items.push({ kind: "ellipsis", key: "start" });
  for (let p = Math.max(2, page - 1); p <= Math.min(pages - 1, page + 1); p++) items.push({ kind: "page", page: p });
  if (page + 1 < pages - 1) items.push({ kind: "ellipsis", key: "end" });
  if (pages > 1) items.push({ kind: "page", page: pages });
  return items;
}

/** The `page` query parameter as a page number: anything but a positive whole number counts as 1. */
export function pageFromQuery(value: string | null): number {
  if (value === null || !/^\s*\d+\s*$/.test(value)) return 1;
  const n = Number(value);
  return Number.isSafeInteger(n) && n >= 1 ? n : 1;
}

/** The query with `page` set (removed for page 1), every other parameter kept. */
export function queryWithPage(search: URLSearchParams, page: number): string {
  const next = new URLSearchParams(search);
  if (page <= 1) next.delete("page");
  else next.set("page", String(page));
  const text = next.toString();
  return text ? `?${text}` : "";
}

/** A list entry as the cards take it: a usable map, or a damaged file with the reason. */
export type ListEntry = { kind: "map"; map: MapFile } | { kind: "corrupt"; entry: MapErrorRecord };

/** Text of a file that parses but holds no map. */
export const NO_MAP_ERROR = "no mind map data";

/**
 * Sorts a listed record into a card: an error record, or a record without a root node (it parses
 * but holds no map), becomes a damaged entry named by its file.
 */
export function toListEntry(record: MapFile | MapErrorRecord, fileName?: string): ListEntry {
  if (isMapError(record)) return { kind: "corrupt", entry: record };
  const root = record && typeof record === "object" ? record.content?.nodeData : undefined;
  if (!root || typeof root !== "object" || typeof record.id !== "string") {
    const id = typeof record?.id === "string" && record.id ? record.id : (fileName ?? "");
    return { kind: "corrupt", entry: { id, error: NO_MAP_ERROR } };
  }
  return { kind: "map", map: record };
}
