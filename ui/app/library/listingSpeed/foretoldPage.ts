//! A page of the library foretold by the index: the index usually answers long before the folder's
//! listing, so the page it foretells is told and its files are read meanwhile, and the listing only
//! confirms it. Also the page's slice of the listing without sorting every name for the first pages.

import { isValidMapId } from "@app/library/ids";
import { newestFirst, type MapFileEntry } from "@app/library/listingOrder";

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

const sameNames = (a: MapFileEntry[], b: MapFileEntry[]) => a.length === b.length && a.every((e, i) => e.name === b[i].name);

/** One page's foretelling, from the index's answer to the listed page's reads. */
export interface ForetoldPage {
  /** Hears the index: tells the page it foretells and starts reading its files. */
  onIndex: (index: Record<string, number>) => void;
  /** Tells the listed page, unless the index foretold the same. */
  confirm: (slice: MapFileEntry[]) => void;
  /** The text of a listed file: its foretold read, or (when there was none, or it failed) a read of its own. */
  read: (name: string) => Promise<string>;
}

/** Foretells page `page` of `size` entries, telling each slice to `tell`, reading files by `readText`. */
export function foretellPage(page: number, size: number, tell: (slice: MapFileEntry[]) => void, readText: (name: string) => Promise<string>): ForetoldPage {
  const early = new Map<string, Promise<string>>();
  let foretold: MapFileEntry[] | null = null;
  return {
    onIndex: (index) => {
      const names = Object.keys(index).filter((name) => typeof index[name] === "number" && isValidMapId(name));
      const guess = newestSlice(names, index, (page - 1) * size, page * size);
      if (guess.length === 0) return;
      foretold = guess;
      tell(guess);
      for (const e of guess) {
        const read = readText(e.name);
        // A foretold map that is not listed (in the recycle bin) is never asked for.
        read.catch(() => undefined);
        early.set(e.name, read);
      }
    },
    confirm: (slice) => {
      if (!foretold || !sameNames(foretold, slice)) tell(slice);
    },
    // A foretold read that failed is asked again, so the page fails only on its listed file's own read.
    read: (name) => {
      const read = early.get(name);
      return read ? read.catch(() => readText(name)) : readText(name);
    },
  };
}
