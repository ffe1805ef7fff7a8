//! A listing of "maps" that the library page took a moment ago, handed to the tag-cache refresh
//! that follows it, so the refresh does not list the folder and read the index once more while the
//! page's pictures load. Every finished change of "maps" makes a listing from before it stale.

// Counts finished changes of "maps", so a listing taken before one is known to be out of date.
let mapsChanges = 0;
// How long after it was taken a listing may stand in for the tag cache's own.
const LISTING_REUSE_MS = 1000;
// The listing offered last, taken at most once.
let offeredListing: MapsListing | null = null;

/** A listing of "maps" with the index read beside it; `current()` says whether it still holds. */
export interface MapsListing {
  /** The folder's map files, as the library lists them. */
  names: string[];
  index: Record<string, number>;
  current: () => boolean;
}

/** Counts a change of "maps" (a write, a removal, a synchronisation) once it is done or has failed. */
export function noteMapsChange(): void {
  mapsChanges += 1;
}

/**
 * Starts a listing: the answer says whether what is read from now on still holds, as long as no
 * change of "maps" finished meanwhile, `stillAt()` answers the path the listing read and it is
 * younger than a moment.
 */
export function listingTaken(stillAt: () => boolean): () => boolean {
  const changesBefore = mapsChanges;
  const takenAt = performance.now();
  return () => mapsChanges === changesBefore && stillAt() && performance.now() - takenAt < LISTING_REUSE_MS;
}

/**
 * Hands the rebuild that follows a library listing the folder names and index just read, so it does
 * not list the folder again while the page's cards load. Used once, and only while `current()`.
 */
export function offerMapsListing(listing: MapsListing): void {
  offeredListing = listing;
}

/** The listing offered last when it still holds; null otherwise. Either way, it is taken. */
export function takeOfferedListing(): MapsListing | null {
  const listing = offeredListing;
  offeredListing = null;
  return listing && listing.current() ? listing : null;
}

/** Forgets the listing offered last (tests; a page reload does the same). */
export function dropOfferedListing(): void {
  offeredListing = null;
}
