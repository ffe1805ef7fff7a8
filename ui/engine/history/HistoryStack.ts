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
  /**
   * Most characters of stored state kept over all entries, as `Snapshot.costOver` counts them:
   * JSON text for states kept as text; for map snapshots, the text of the node records that no
   * neighbouring state shares, plus an allowance per record for its object.
   */
  maxChars?: number;
}

/** Default caps: 1,000 steps and 48 Mi characters (about 48 MiB). */
export const DEFAULT_HISTORY_LIMITS: Required<HistoryLimits> = { maxEntries: 1000, maxChars: 48 * 1024 * 1024 };

/**
 * One stored state. Entries keep these instead of the data, so that a kind of document can keep
 * its states compactly (JSON text, or records shared between neighbouring states).
 */
export interface Snapshot<T = unknown> {
  /** A fresh private copy of the state. */
  read(): T;
  /**
   * The characters this state adds to memory when `prev` (the state stored just before it, or
   * null) is kept too: 0 when it is `prev`, less when it shares parts of it.
   */
  costOver(prev: Snapshot<T> | null): number;
}

/** A state kept as its JSON text: far smaller than an object graph, and every read is a copy. */
export class TextSnapshot<T = unknown> implements Snapshot<T> {
  constructor(readonly text: string) {}
  read(): T {
    return JSON.parse(this.text);
  }
  costOver(prev: Snapshot<T> | null): number {
    return prev === this || (prev instanceof TextSnapshot && prev.text === this.text) ? 0 : this.text.length;
  }
}

interface Stored {
  doc: string;
  before: Snapshot;
  after: Snapshot;
  meta?: HistoryMeta;
  time: number;
}

function makeEntry(s: Stored): HistoryEntry {
  const entry = {
    doc: s.doc,
    meta: s.meta,
    time: s.time,
  } as HistoryEntry;
  Object.defineProperty(entry, "before", { enumerable: true, get: () => s.before.read() });
  Object.defineProperty(entry, "after", { enumerable: true, get: () => s.after.read() });
  return Object.freeze(entry);
}

/** Entries, a position and restorers by document kind; listeners hear of every change. */
export class HistoryStack<T = unknown> {
  private stored: Stored[] = [];
  private entries: HistoryEntry<T>[] = [];
  private index = 0;
  private chars = 0;
  private snapshots = new WeakMap<HistoryEntry<T>, Stored>();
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

  /** `push` with states already in JSON text. */
  pushText(doc: string, beforeText: string, afterText: string, meta?: HistoryMeta): void {
    const prev = this.stored[this.index - 1];
    // Text equal to the previous entry's after is kept once.
    const before = prev && prev.after instanceof TextSnapshot && prev.after.text === beforeText ? prev.after : new TextSnapshot(beforeText);
    this.pushSnapshots(doc, before as Snapshot<T>, new TextSnapshot<T>(afterText), meta);
  }

  /** `push` with stored states; the entry reads its data from them. */
  pushSnapshots(doc: string, before: Snapshot<T>, after: Snapshot<T>, meta?: HistoryMeta): void {
    this.truncate(this.index);
    const s: Stored = { doc, before, after, meta, time: Date.now() };
    this.stored.push(s);
    this.chars += this.cost(this.stored.length - 1);
    const entry = makeEntry(s) as HistoryEntry<T>;
    this.snapshots.set(entry, s);
    this.entries.push(entry);
    this.index = this.stored.length;
    this.trim();
    this.notify();
  }

  /**
   * Replaces the state after the newest entry, when it is the one last done (nothing to redo), so
   * that a further change joins its step; answers false, changing nothing, otherwise.
   */
  amendLast(entry: HistoryEntry<T>, after: Snapshot<T>): boolean {
    const i = this.stored.length - 1;
    if (i < 0 || this.index !== this.stored.length || this.entries[i] !== entry) return false;
    const old = this.stored[i];
    this.chars -= this.cost(i);
    const s: Stored = { doc: old.doc, before: old.before, after, meta: old.meta, time: Date.now() };
    this.stored[i] = s;
    this.chars += this.cost(i);
    const amended = makeEntry(s) as HistoryEntry<T>;
    this.snapshots.set(amended, s);
    this.entries[i] = amended;
    this.trim();
    this.notify();
    return true;
  }

  /** The newest entry, or null. */
  get last(): HistoryEntry<T> | null {
    return this.entries.length ? this.entries[this.entries.length - 1] : null;
  }

  /** The stored states of an entry of this stack. */
  snapshotsOf(entry: HistoryEntry<T>): { before: Snapshot<T>; after: Snapshot<T> } | undefined {
    return this.snapshots.get(entry) as { before: Snapshot<T>; after: Snapshot<T> } | undefined;
  }

  private cost(i: number): number {
    const s = this.stored[i];
    const prev = this.stored[i - 1];
    return s.before.costOver(prev ? prev.after : null) + s.after.costOver(s.before);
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
      const first = this.cost(0);
      const second = this.cost(1);
      this.stored.shift();
      this.entries.shift();
      this.index = Math.max(0, this.index - 1);
      // The new first entry's before now counts on its own.
      this.chars += this.cost(0) - first - second;
    }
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
  /** Characters of stored state held now (see `HistoryLimits.maxChars`). */
  get heldChars(): number {
    return this.chars;
  }

  /** The entry list itself. */
  getEntries(): HistoryEntry<T>[] {
    return this.entries;
  }
}
