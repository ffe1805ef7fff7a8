//! The library listing's speed tricks, apart from the plain library operations (mapLibrary.ts,
//! tagCache.ts, the pages' snapshots.ts), each of which works the same without them, only slower:
//! - foretoldPage.ts: the page the index foretells, told and read before the folder is listed;
//! - offeredListing.ts: the page's listing handed to the tag-cache refresh that follows it;
//! - snapshotChecks.ts: the cards' picture checks started, and the pictures fetched, ahead of them;
//! - pictureQueue.ts: card pictures drawn one at a time, cards on screen and small maps first.

export { foretellPage, type ForetoldPage } from "./foretoldPage";
export { dropOfferedListing, listingTaken, noteMapsChange, offerMapsListing, takeOfferedListing, type MapsListing } from "./offeredListing";
export { checkSnapshotsAhead, foundSnapshot, takeEarlyCheck } from "./snapshotChecks";
export { queuePicture } from "./pictureQueue";
