//! The map file of a visit about to open, asked for in the page's render, as soon as the page knows
//! which map it will show: the read then runs beside the rest of that render and its commit, which
//! the visit's own start comes after. A visit opened in the same turn takes it; any later one reads
//! afresh, so no visit is ever served an older copy of its file.

import { readMap } from "@app/library/mapLibrary";
import { isValidMapId } from "@app/library/ids";

type MapRead = ReturnType<typeof readMap>;

let ahead: { id: string; read: MapRead } | null = null;

/** Starts reading the map `id` for a visit about to open; nothing for an id that cannot name a file. */
export function readAhead(id: string | null): void {
  if (!isValidMapId(id) || ahead?.id === id) return;
  const entry = { id, read: readMap("maps", id) };
  // A failure is the visit's to report; a read no visit took must not end as an unhandled rejection.
  entry.read.catch(() => undefined);
  ahead = entry;
  setTimeout(() => {
    if (ahead === entry) ahead = null;
  }, 0);
}

/** The map file `id` for the visit opening now: the read begun ahead for it, else a new read. */
export function readForVisit(id: string): MapRead {
  const entry = ahead;
  ahead = null;
  return entry && entry.id === id ? entry.read : readMap("maps", id);
}
