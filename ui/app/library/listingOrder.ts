//! The order of a library listing: newest first by the index's time, equal times by name.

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
