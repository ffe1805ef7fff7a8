//! The colour pickers' shared list of recent colours in web storage.

import { readStored, storageKeys, writeStored } from "@app/storageKeys";
import { expandShortHex } from "./normalizeColor";

/** The colours every picker offers below the recent ones. */
export const PRESET_COLORS: readonly string[] = [
  "#18181b", "#fafafa", "#71717a", "#ef4444", "#f97316", "#eab308", "#22c55e", "#06b6d4", "#3b82f6", "#8b5cf6",
];

/** How many recent colours are kept. */
export const MAX_RECENT_COLORS = 10;

/** Web-storage key of the recent list. */
export const RECENT_COLORS_KEY = storageKeys.recentColors;

/** The stored list, newest first; empty when missing or unreadable. */
export function loadRecentColors(): string[] {
  const raw = readStored(RECENT_COLORS_KEY);
  if (!raw) return [];
  try {
    const list: unknown = JSON.parse(raw);
    return Array.isArray(list) ? list.filter((c): c is string => typeof c === "string") : [];
  } catch (error) {
    console.error("Failed to parse recent colors:", error);
    return [];
  }
}

/** `list` with `color` (upper-cased) moved to the front, capped; the result is stored whole. */
export function recordRecentColor(list: readonly string[], color: string): string[] {
  const upper = color.toUpperCase();
  const next = [upper, ...list.filter((c) => c !== upper)].slice(0, MAX_RECENT_COLORS);
  if (!writeStored(RECENT_COLORS_KEY, JSON.stringify(next))) console.error("Failed to store recent colors");
  return next;
}

/** The colour a picker shows for a value: white when none, lower case, short hex doubled. */
export function shownColor(value: string | null | undefined): string {
  return expandShortHex((value || "#ffffff").toLowerCase());
}
