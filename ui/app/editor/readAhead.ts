//! The map file of a visit about to open, asked for in the page's render, as soon as the page knows
//! which map it will show: the read then runs beside the rest of that render and its commit, which
//! the visit's own start comes after. A visit opened in the same turn takes it; any later one reads
//! afresh, so no visit is ever served an older copy of its file.

import { readMap } from "@app/library/mapLibrary";
import { isValidMapId } from "@app/library/ids";
import { readFileStamp, type FileStamp } from "./syncedFile";

/** A visit's read of its map file, with the file's stamp taken just before it. */
export interface VisitRead {
  read: ReturnType<typeof readMap>;
  /** Asked for before the read, so a write landing between the two makes the stamp older, never newer. */
  stamp: Promise<FileStamp>;
}

let ahead: ({ id: string } & VisitRead) | null = null;

function startRead(id: string): VisitRead {
  const stamp = readFileStamp(id);
  const read = readMap("maps", id);
  // A failure is the visit's to report; a read no visit took must not end as an unhandled rejection.
  read.catch(() => undefined);
  return { read, stamp };
}

/** Starts reading the map `id` for a visit about to open; nothing for an id that cannot name a file. */
export function readAhead(id: string | null): void {
  if (!isValidMapId(id) || ahead?.id === id) return;
  const entry = { id, ...startRead(id) };
  ahead = entry;
  setTimeout(() => {
    if (ahead === entry) ahead = null;
  }, 0);
}

/** The map file `id` for the visit opening now: the read begun ahead for it, else a new read. */
export function readForVisit(id: string): VisitRead {
  const entry = ahead;
  ahead = null;
  return entry && entry.id === id ? { read: entry.read, stamp: entry.stamp } : startRead(id);
}
