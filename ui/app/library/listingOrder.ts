//! The order of a library listing: newest first by the index's time, equal times by name; and a
//! page's slice of it without sorting every name for the first pages.

/** A listing entry: a file of "maps" or "trash", named by its map id. */
export interface MapFileEntry {
  name: string;
  /** The index's time of the map, when it has one. */
  updatedAt?: number;
}

const compareNames = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Names ordered newest first by their index value (0 without one), equal values by name. */
export function newestFirst(names: string[], index: Record<string, unknown>): MapFileEntry[] {
  // Keys taken once: looking them up in the index inside the comparison costs more than the sort.
  const keyed = names.map((name) => {
    const v = index[name];
    return typeof v === "number" ? { name, v, updatedAt: v } : { name, v: 0, updatedAt: undefined };
  });
  keyed.sort((a, b) => b.v - a.v || compareNames(a.name, b.name));
  return keyed.map(({ name, updatedAt }) => (updatedAt === undefined ? { name } : { name, updatedAt }));
}

/** `newestFirst(names, index).slice(start, end)`, without sorting every name for the first pages. */
export function newestSlice(names: string[], index: Record<string, unknown>, start: number, end: number): MapFileEntry[] {
  if (end <= start) return [];
  if (end > 240) return newestFirst(names, index).slice(start, end);
  // The newest `end` names, kept in order while the rest pass by.
  const best: { name: string; v: number; updatedAt?: number }[] = [];
  for (const name of names) {
    const raw = index[name];
    const v = typeof raw === "number" ? raw : 0;
    const last = best[best.length - 1];
    if (best.length === end && !(v > last.v || (v === last.v && name < last.name))) continue;
    let lo = 0;
    let hi = best.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const m = best[mid];
      if (m.v > v || (m.v === v && m.name < name)) lo = mid + 1;
      else hi = mid;
    }
    best.splice(lo, 0, typeof raw === "number" ? { name, v, updatedAt: raw } : { name, v });
    if (best.length > end) best.pop();
  }
  return best.slice(start).map(({ name, updatedAt }) => (updatedAt === undefined ? { name } : { name, updatedAt }));
}
