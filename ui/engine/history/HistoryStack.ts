//! A small undo/redo stack of entries that knows nothing about maps.

/** What is needed to restore a selection after an undo or redo. */
export interface HistoryTarget {
  type: "nodes" | "summary" | "arrow";
  value: string[] | string;
}

/** The operation of an entry, the selection when it arrived and what it touched. */
export interface HistoryMeta {
  operation: string;
  currentSelected: string[];
  currentTarget: HistoryTarget;
}

/** One recorded step; it never changes after it is pushed. */
export interface HistoryEntry<T = unknown> {
  doc: string;
  /** A fresh private copy on every read. */
  readonly before: T;
  /** A fresh private copy on every read. */
  readonly after: T;
  meta?: HistoryMeta;
  time: number;
}

export type Restorer<T = unknown> = (entry: HistoryEntry<T>, direction: "undo" | "redo") => void;

/** Limits of the stack. Memory is bounded: the oldest entries go once either cap is passed. */
export interface HistoryLimits {
  /** Most entries kept. */
  maxEntries?: number;
  /** Most characters of snapshot JSON text kept over all entries. */
  maxChars?: number;
}

/** Default caps: 1,000 steps and 48 Mi characters of JSON text (about 48 MiB of one-byte text). */
export const DEFAULT_HISTORY_LIMITS: Required<HistoryLimits> = { maxEntries: 1000, maxChars: 48 * 1024 * 1024 };

interface Stored {
  doc: string;
  beforeText: string;
  afterText: string;
  meta?: HistoryMeta;
  time: number;
  entry?: HistoryEntry;
}

// Snapshots are kept as JSON text: far smaller than object graphs, and every read is a new copy.
// Consecutive entries share the same text (one entry's after is the next one's before), and that
// text is counted once.
function makeEntry(s: Stored): HistoryEntry {
  const entry = {
    doc: s.doc,
    meta: s.meta,
    time: s.time,
  } as HistoryEntry;
  Object.defineProperty(entry, "before", { enumerable: true, get: () => JSON.parse(s.beforeText) });
  Object.defineProperty(entry, "after", { enumerable: true, get: () => JSON.parse(s.afterText) });
  return Object.freeze(entry);
}

/** Entries, a position and restorers by document kind; listeners hear of every change. */
export class HistoryStack<T = unknown> {
  private stored: Stored[] = [];
  private entries: HistoryEntry<T>[] = [];
  private index = 0;
  private chars = 0;
  private restorers = new Map<string, Restorer<T>>();
  private listeners: (() => void)[] = [];
  readonly limits: Required<HistoryLimits>;

  constructor(limits: HistoryLimits = {}) {
    this.limits = { ...DEFAULT_HISTORY_LIMITS, ...limits };
  }

  /** Registers the restorer of a document kind; answers its remover. */
  register(doc: string, restorer: Restorer<T>): () => void {
    this.restorers.set(doc, restorer);
    return () => {
      if (this.restorers.get(doc) === restorer) this.restorers.delete(doc);
    };
  }

  /** Adds a change listener; answers its remover (first occurrence only). */
  subscribe(listener: () => void): () => void {
    this.listeners.push(listener);
    return () => {
      const at = this.listeners.indexOf(listener);
      if (at >= 0) this.listeners.splice(at, 1);
    };
  }

  private notify(): void {
    for (const l of this.listeners.slice()) l();
  }

  /** Drops the redo part and appends an entry. */
  push(doc: string, before: T, after: T, meta?: HistoryMeta): void {
    this.pushText(doc, JSON.stringify(before), JSON.stringify(after), meta);
  }

  /** `push` with snapshots already in JSON text (the engine has them as text). */
  pushText(doc: string, beforeText: string, afterText: string, meta?: HistoryMeta): void {
    this.truncate(this.index);
    const prev = this.stored[this.stored.length - 1];
    const shared = prev && prev.afterText === beforeText;
    const s: Stored = { doc, beforeText: shared ? prev.afterText : beforeText, afterText, meta, time: Date.now() };
    this.chars += (shared ? 0 : beforeText.length) + afterText.length;
    this.stored.push(s);
    this.entries.push(makeEntry(s) as HistoryEntry<T>);
    this.index = this.stored.length;
    this.trim();
    this.notify();
  }

  private cost(i: number): number {
    const s = this.stored[i];
    const prev = this.stored[i - 1];
    return (prev && prev.afterText === s.beforeText ? 0 : s.beforeText.length) + s.afterText.length;
  }

  private truncate(n: number): void {
    while (this.stored.length > n) {
      this.chars -= this.cost(this.stored.length - 1);
      this.stored.pop();
      this.entries.pop();
    }
  }

  // The oldest entries go first; the newest one always stays so that its step can be undone.
  private trim(): void {
    while (this.stored.length > 1 && (this.stored.length > this.limits.maxEntries || this.chars > this.limits.maxChars)) {
      this.stored.shift();
      this.entries.shift();
      this.index = Math.max(0, this.index - 1);
      // The new first entry's before text now counts on its own.
      this.recount();
    }
  }

  private recount(): void {
    let c = 0;
    for (let i = 0; i < this.stored.length; i++) c += this.cost(i);
    this.chars = c;
  }

  /** Undoes the last done entry; null when there is none. */
  undo(): HistoryEntry<T> | null {
    if (!this.canUndo) return null;
    this.index--;
    const entry = this.entries[this.index];
    this.restorers.get(entry.doc)?.(entry, "undo");
    this.notify();
    return entry;
  }

  /** Redoes the first undone entry; null when there is none. */
  redo(): HistoryEntry<T> | null {
    if (!this.canRedo) return null;
    const entry = this.entries[this.index];
    this.index++;
    this.restorers.get(entry.doc)?.(entry, "redo");
    this.notify();
    return entry;
  }

  /** Removes every entry. */
  clear(): void {
    this.stored = [];
    this.entries = [];
    this.index = 0;
    this.chars = 0;
    this.notify();
  }

  get canUndo(): boolean {
    return this.index > 0;
  }
  get canRedo(): boolean {
    return this.index < this.entries.length;
  }
  get size(): number {
    return this.entries.length;
  }
  get currentIndex(): number {
    return this.index;
  }
  /** Characters of snapshot text held now. */
  get heldChars(): number {
    return this.chars;
  }

  /** The entry list itself. */
  getEntries(): HistoryEntry<T>[] {
    return this.entries;
  }
}
