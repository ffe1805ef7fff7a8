//! Card picture checks started for a page's maps before their cards exist, while the page's map
//! files are still being read, with the pictures found fetched ahead: a card of a stored picture
//! shows it without waiting for a round trip. Each check is taken once by its card.

// Only the latest page's checks are kept, by file name; an unanswered or empty one only for a
// moment, since a card may store its picture meanwhile.
const early = new Map<string, EarlyCheck>();
interface EarlyCheck {
  at: number;
  found: Promise<string | null>;
  /** Set once the check has answered; `url` too when it found the picture. */
  settled?: boolean;
  url?: string;
}
const EARLY_CHECK_MS = 3000;
// Pictures being fetched ahead of their cards; held until they have loaded.
const warming = new Set<HTMLImageElement>();

function warmPicture(url: string): void {
  if (typeof Image === "undefined") return;
  const img = new Image();
  img.decoding = "async";
  const done = () => warming.delete(img);
  img.onload = done;
  img.onerror = done;
  warming.add(img);
  img.src = url;
}

/**
 * Starts `check` (the URL of the stored picture, or null) for each picture file name of a page and
 * fetches the pictures found. Settles (never fails) once every check has answered.
 */
export function checkSnapshotsAhead(fileNames: string[], check: (fileName: string) => Promise<string | null>): Promise<void> {
  const at = performance.now();
  const before = new Map(early);
  early.clear();
  const all: Promise<unknown>[] = [];
  for (const fileName of fileNames) {
    // The same page told again (the listing confirming what the index foretold) asks nothing twice.
    const running = before.get(fileName);
    if (running && (running.url || (!running.settled && at - running.at < EARLY_CHECK_MS))) {
      early.set(fileName, running);
      all.push(running.found.catch(() => undefined));
      continue;
    }
    const found = check(fileName);
    const entry: EarlyCheck = { at, found };
    all.push(
      found.then(
        (url) => {
          entry.settled = true;
          if (!url) return;
          entry.url = url;
          warmPicture(url);
        },
        () => {
          entry.settled = true;
        },
      ),
    );
    early.set(fileName, entry);
  }
  return Promise.all(all).then(() => undefined);
}

/**
 * The URL of a stored picture that an early check has already found, without waiting; undefined when
 * none has (yet). A found picture stays valid, since pictures are never deleted, so this neither
 * takes the check nor ages: the card's first render can show the picture at once.
 */
export function foundSnapshot(fileName: string): string | undefined {
  return early.get(fileName)?.url;
}

/** Takes the early check of a picture: its answer while it is recent, else null (ask afresh). */
export function takeEarlyCheck(fileName: string): Promise<string | null> | null {
  const started = early.get(fileName);
  if (!started) return null;
  early.delete(fileName);
  return performance.now() - started.at < EARLY_CHECK_MS ? started.found : null;
}
