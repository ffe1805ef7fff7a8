//! A page of the library foretold by the index: the index usually answers long before the folder's
//! listing, so the page it foretells is told and its files are read meanwhile, and the listing only
//! confirms it.

import { isValidMapId } from "@app/library/ids";
import { newestSlice, type MapFileEntry } from "@app/library/listingOrder";

const sameNames = (a: MapFileEntry[], b: MapFileEntry[]) => a.length === b.length && a.every((e, i) => e.name === b[i].name);

/** One page's foretelling, from the index's answer to the listed page's reads (of files' `T`s). */
export interface ForetoldPage<T> {
  /** Hears the index: tells the page it foretells and starts reading its files. */
  onIndex: (index: Record<string, number>) => void;
  /** Tells the listed page, unless the index foretold the same. */
  confirm: (slice: MapFileEntry[]) => void;
  /** The content of a listed file: its foretold read, or (when there was none, or it failed) a read of its own. */
  read: (name: string) => Promise<T>;
}

/** Foretells page `page` of `size` entries, telling each slice to `tell`, reading files by `readText`. */
export function foretellPage<T>(page: number, size: number, tell: (slice: MapFileEntry[]) => void, readText: (name: string) => Promise<T>): ForetoldPage<T> {
  const early = new Map<string, Promise<T>>();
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
