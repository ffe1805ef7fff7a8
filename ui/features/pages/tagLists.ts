//! The tags page's lists: loading them from the tag cache, filtering, and the recent list.

import { invalidateTagStats, listAllTags, newestTags, recentTagSearches, topTags, type TagStat } from "@app/library/tagCache";

/** Sizes of the page's sections. */
export const MOST_USED_SIZE = 10;
export const NEWEST_SIZE = 10;
export const RECENT_SIZE = 12;
/** How long the page waits for the tag database before it says it cannot be read. */
export const TAG_LISTS_TIMEOUT_MS = 15000;

/** The four lists of the page. */
export interface TagLists {
  all: string[];
  mostUsed: TagStat[];
  newest: TagStat[];
  recent: string[];
}

/**
 * Drops the remembered statistics, lets the cache catch up with the library, and answers the four
 * lists together; rejects when the tag database cannot be read (or does not answer in time).
 */
export function loadTagLists(timeoutMs = TAG_LISTS_TIMEOUT_MS): Promise<TagLists> {
  invalidateTagStats();
  const lists = Promise.all([listAllTags(), topTags(MOST_USED_SIZE), newestTags(NEWEST_SIZE), recentTagSearches(RECENT_SIZE)]).then(
    ([all, mostUsed, newest, recent]) => ({ all, mostUsed, newest, recent }),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("The tag database did not answer")), timeoutMs);
  });
  return Promise.race([lists, timeout]).finally(() => clearTimeout(timer));
}

/** The tags whose lower-case form holds the filter's, in the order of `all`; all for an empty filter. */
export function filterTags(all: readonly string[], filter: string): string[] {
  if (!filter) return [...all];
  const needle = filter.toLowerCase();
  return all.filter((tag) => tag.toLowerCase().includes(needle));
}

/** The recent list after choosing `tag`: it moves to the front, the list stays at most 12 long. */
export function withRecent(recent: readonly string[], tag: string): string[] {
  return [tag, ...recent.filter((t) => t !== tag)].slice(0, RECENT_SIZE);
}
