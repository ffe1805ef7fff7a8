//! Map ids, node ids, a pause, and the display form of map times.

/** A random version-4 UUID in its 36-character form. */
export function newUuid(): string {
  return crypto.randomUUID();
}

/** A new map id: the time in milliseconds, "-", and 8 random lower-case hex digits. */
export function newMapId(): string {
  return `${Date.now()}-${newUuid().slice(0, 8)}`;
}

/** Completes after `ms` milliseconds. */
export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const pad = (n: number) => String(n).padStart(2, "0");

/** Local date and time as "YYYY-MM-DD HH:mm". */
export function formatMapTime(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/**
 * Whether a text may name a file in the library folders. Ids arrive from the address bar, the agent
 * bridge, sync results and folder listings, so one is checked before it names a path: no
 * separators, no "." or "..", no control characters, and a sane length.
 */
export function isValidMapId(id: unknown): id is string {
  if (typeof id !== "string" || id.length === 0 || id.length > 200) return false;
  if (id === "." || id === "..") return false;
  // eslint-disable-next-line no-control-regex
  return !/[/\\\u0000-\u001f\u007f]/.test(id);
}

// A file being written goes first to "<name>.<16 hex digits>.tmp" beside its target; one left by a
// crash is half a write, never a map of its own.
const stagedWrite = /\.[0-9a-f]{16}\.tmp$/;

/** Whether a file name is that of a write under way beside its target (or one a crash left). */
export function isStagedWrite(name: string): boolean {
  return stagedWrite.test(name);
}

/** Whether a file name in "maps" or "trash" is a map: a valid id and not a write left half done. */
export function isMapFileName(name: unknown): name is string {
  return isValidMapId(name) && !isStagedWrite(name);
}

/** Fails with "Invalid map id" unless `id` may name a library file. */
export function assertMapId(id: unknown): asserts id is string {
  if (!isValidMapId(id)) throw new Error(`Invalid map id: ${JSON.stringify(id)}`);
}
