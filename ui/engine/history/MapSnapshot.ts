//! Map snapshots that share unchanged subtrees with the snapshot they were taken against.
//!
//! A snapshot is a private tree of node records shaped like `NodeObj` (the node's fields in its
//! own key order, `children` holding records). Taking a snapshot against an earlier one walks the
//! live tree once and keeps every earlier record whose subtree is unchanged, so a one-node change
//! costs a handful of new records (the node and its ancestors) instead of a copy of the map, and
//! two neighbouring snapshots can be compared by looking only at what is new.
import type { MapData, NodeObj } from "../types";
import { stringifyData } from "../model";
import type { Snapshot } from "./HistoryStack";

/** The serial of the snapshot that made a record, and the record's size; JSON never sees them. */
const MADE_BY = Symbol("madeBy");
const SIZE = Symbol("size");
/** The record's keys in order, shared between records of one shape. */
const KEYS = Symbol("keys");

type NodeRecord = NodeObj & { [MADE_BY]?: number; [SIZE]?: number; [KEYS]?: readonly string[] };

// Key lists by shape; maps have few node shapes, and the cache stops growing past a bound.
const shapes = new Map<string, readonly string[]>();
function internKeys(keys: string[]): readonly string[] {
  const sig = keys.join("\u0000");
  const hit = shapes.get(sig);
  if (hit) return hit;
  if (shapes.size < 4096) shapes.set(sig, keys);
  return keys;
}

/** Map-level parts beside the tree, each as its JSON text (absent when the map lacks it). */
const PARTS = ["arrows", "summaries", "direction", "theme", "compact", "meta"] as const;
type Part = (typeof PARTS)[number];

// Rough size of a record's object beyond its text, so that the cap follows memory, not only text.
const RECORD_OVERHEAD = 64;
const CHILD_OVERHEAD = 8;

let serials = 0;

/** The whole map as of one moment; never changed once taken. */
export class MapSnapshot implements Snapshot<MapData> {
  private constructor(
    /** Unique per snapshot; records carry the serial of the snapshot that made them. */
    readonly serial: number,
    /** The node tree (records, no `parent` links). */
    readonly root: NodeObj,
    /** JSON text of each map-level part the map has. */
    readonly parts: Readonly<Partial<Record<Part, string>>>,
    /** The snapshot whose records this one shares, or 0. */
    readonly baseSerial: number,
    /** Size of the records and parts not shared with the base. */
    readonly delta: number,
    /** Size of everything. */
    readonly size: number,
    /** Size of the tree's records. */
    readonly treeSize: number,
    /**
     * False when the tree could not be walked record by record (two nodes share an id, or a
     * child list is not a list); then only whole-tree comparisons are exact.
     */
    readonly walkable: boolean,
  ) {}

  /** Records this snapshot made (not shared with its base). */
  isOwn(record: NodeObj): boolean {
    return (record as NodeRecord)[MADE_BY] === this.serial;
  }

  /** The map's JSON text, equal to the engine's `getDataString()` when it was taken. */
  text(): string {
    let out = '{"nodeData":' + JSON.stringify(this.root);
    for (const p of PARTS) {
      const t = this.parts[p];
      if (t !== undefined) out += ',"' + p + '":' + t;
    }
    return out + "}";
  }

  /** A fresh private copy of the map. */
  read(): MapData {
    return JSON.parse(this.text());
  }

  /** A part as data (a fresh copy), or undefined when the map lacks it. */
  part(p: Part): unknown {
    const t = this.parts[p];
    return t === undefined ? undefined : JSON.parse(t);
  }

  costOver(prev: Snapshot<MapData> | null): number {
    if (prev === this) return 0;
    if (prev instanceof MapSnapshot && prev.serial === this.baseSerial) return this.delta;
    return this.size;
  }

  /**
   * Takes a snapshot of a map given as its parts (the live tree and the map-level fields),
   * sharing every unchanged record with `base`. Answers `base` itself when nothing differs.
   */
  static take(data: MapLike, base: MapSnapshot | null = null, reuse?: ReadonlySet<NodeObj>): MapSnapshot {
    const { partTexts, delta, size, partsSame } = partsOf(data, base);
    const serial = ++serials;
    let walk: Walk;
    try {
      walk = captureTree(data.nodeData, base && base.walkable ? base.root : null, serial, base && base.walkable ? reuse : undefined);

    } catch (e) {
      if (!(e instanceof NotATree)) throw e;
      walk = fullCopy(data.nodeData);
    }
    if (base && partsSame && walk.root === base.root) return base;
    // Without records to share, equal text is the only sign of an unchanged map.
    if (base && partsSame && !base.walkable && stringifyData(walk.root) === stringifyData(base.root)) return base;
    // A walk that took records unwalked could not sum the tree; it follows from the base's.
    const treeSize = walk.summed ? walk.size : Math.max(walk.delta, base!.treeSize + walk.delta - walk.replaced);
    return new MapSnapshot(serial, walk.root, partTexts, base ? base.serial : 0, delta + walk.delta, size + treeSize, treeSize, walk.walkable);
  }
}

/** The texts of the map-level parts, sharing those equal to the base's. */
function partsOf(data: MapLike, base: MapSnapshot | null): { partTexts: Partial<Record<Part, string>>; delta: number; size: number; partsSame: boolean } {
  const partTexts: Partial<Record<Part, string>> = {};
  let delta = 0;
  let size = 0;
  let partsSame = !!base;
  for (const p of PARTS) {
    const t = stringifyData(data[p]) as string | undefined;
    if (t === undefined) {
      if (base && base.parts[p] !== undefined) partsSame = false;
      continue;
    }
    const old = base ? base.parts[p] : undefined;
    // Equal texts are shared, so unchanged parts cost nothing twice.
    if (old === t) partTexts[p] = old;
    else {
      partTexts[p] = t;
      partsSame = false;
      delta += t.length;
    }
    size += t.length;
  }
  return { partTexts, delta, size, partsSame };
}

/** What a snapshot is taken of: the shape `getDataString` writes. */
export type MapLike = { nodeData: NodeObj } & Partial<Record<Part, unknown>>;

// ---- the tree walk ------------------------------------------------------------------------

function skipped(key: string, v: unknown): boolean {
  // What JSON text leaves out: undefined, functions and symbols, and `parent` links.
  if (v === undefined || typeof v === "function" || typeof v === "symbol") return true;
  return key === "parent" && typeof v !== "string";
}

/** True when `live` writes the same JSON text (through `stringifyData`) as the record value. */
export function sameValue(live: unknown, rec: unknown): boolean {
  if (live === rec) return typeof live !== "number" || Number.isFinite(live);
  const t = typeof live;
  if (t === "number") return rec === null && !Number.isFinite(live as number);
  if (t !== "object" || live === null) return false;
  if (!Array.isArray(live)) {
    const proto = Object.getPrototypeOf(live);
    if ((proto !== Object.prototype && proto !== null) || typeof (live as { toJSON?: unknown }).toJSON === "function") {
      // Anything beyond plain data: let the JSON writer decide.
      try {
        return stringifyData(live) === stringifyData(rec);
      } catch {
        return false;
      }
    }
  }
  if (typeof rec !== "object" || rec === null) return false;
  if (Array.isArray(live)) {
    if (!Array.isArray(rec) || live.length !== rec.length) return false;
    for (let i = 0; i < live.length; i++) {
      const v = live[i];
      // In a list, what an object would leave out is written as null.
      if (v === undefined || typeof v === "function" || typeof v === "symbol") {
        if (rec[i] !== null) return false;
      } else if (!sameValue(v, rec[i])) return false;
    }
    return true;
  }
  if (Array.isArray(rec)) return false;
  const keys = Object.keys(rec as object);
  let j = 0;
  for (const k in live as object) {
    if (!Object.prototype.hasOwnProperty.call(live, k)) continue;
    const v = (live as Record<string, unknown>)[k];
    if (skipped(k, v)) continue;
    if (keys[j] !== k || !sameValue(v, (rec as Record<string, unknown>)[k])) return false;
    j++;
  }
  return j === keys.length;
}

/** A node's own fields equal a record's (children aside, which the walk compares). */
function sameFields(live: NodeObj, rec: NodeObj): boolean {
  const keys = (rec as NodeRecord)[KEYS] ?? Object.keys(rec);
  let j = 0;
  for (const k in live) {
    const v = (live as unknown as Record<string, unknown>)[k];
    // The usual case first: the key the record has next, holding the very text it holds.
    if (keys[j] === k && typeof v === "string" && v === (rec as unknown as Record<string, unknown>)[k] && Object.prototype.hasOwnProperty.call(live, k)) {
      j++;
      continue;
    }
    if (!Object.prototype.hasOwnProperty.call(live, k)) continue;
    if (skipped(k, v)) continue;
    if (keys[j] !== k) return false;
    j++;
    if (k === "children") continue;
    if (!sameValue(v, (rec as unknown as Record<string, unknown>)[k])) return false;
  }
  return j === keys.length;
}

interface Walk {
  root: NodeObj;
  /** Size of the records made. */
  delta: number;
  /** Size of the whole tree, when `summed`. */
  size: number;
  summed: boolean;
  /** Size of the base records that new ones replaced. */
  replaced: number;
  walkable: boolean;
}

class NotATree extends Error {}

/** A new record for `live` with the given child records, and its size. */
function makeRecord(live: NodeObj, kids: NodeObj[] | undefined, serial: number): [NodeRecord, number] {
  const rec: Record<string, unknown> = {};
  const keys: string[] = [];
  let size = RECORD_OVERHEAD + 2;
  for (const k in live) {
    if (!Object.prototype.hasOwnProperty.call(live, k)) continue;
    const v = (live as unknown as Record<string, unknown>)[k];
    if (skipped(k, v)) continue;
    size += k.length + 4;
    if (k === "children") {
      keys.push(k);
      rec.children = kids;
      size += (kids ? kids.length : 0) * CHILD_OVERHEAD;
      continue;
    }
    let value: unknown = v;
    if (typeof v === "string") size += v.length;
    else {
      const text = stringifyData(v);
      if (text === undefined) {
        size -= k.length + 4;
        continue;
      }
      value = JSON.parse(text);
      size += text.length;
    }
    // A key "__proto__" (JSON.parse makes it an own key) must stay a key, not a prototype.
    if (k === "__proto__") Object.defineProperty(rec, k, { value, enumerable: true, writable: true, configurable: true });
    else rec[k] = value;
    keys.push(k);
  }
  (rec as unknown as NodeRecord)[KEYS] = internKeys(keys);
  (rec as unknown as NodeRecord)[MADE_BY] = serial;
  (rec as unknown as NodeRecord)[SIZE] = size;
  return [rec as unknown as NodeRecord, size];
}

interface Frame {
  live: NodeObj;
  base: NodeObj | null;
  kids: NodeObj[] | null;
  i: number;
  /** The child records so far, once they differ from the base's; until then null. */
  out: NodeObj[] | null;
  /** While `out` is null: how many of the base's children were taken as they are. */
  n: number;
  /** The base child matched next is at `i + shift`: one sibling put in or taken out moves it. */
  shift: number;
  /** The base's children by id, made when a child is found neither in place nor one off. */
  near: Map<string, NodeObj> | null;
  same: boolean;
}

/**
 * Walks the live tree against the base tree (children matched by position, else by id) and
 * builds the snapshot tree, reusing base records of unchanged subtrees. Frames are reused and
 * child lists are only made once they differ, so an unchanged map allocates little.
 */
function captureTree(liveRoot: NodeObj, baseRoot: NodeObj | null, serial: number, reuse?: ReadonlySet<NodeObj>): Walk {
  let delta = 0;
  let size = 0;
  let replaced = 0;
  // Children matched by position to a tree with unique ids have unique ids too, and so do new
  // children whose ids the base lacks and no other new child repeats: only a child matched by id
  // to a record at another place calls for a check of the whole tree afterwards.
  let loose = !baseRoot;
  const fresh = new Set<string>();
  const unplaced: string[] = [];
  let baseIndex: Map<string, NodeObj> | null = null;
  const byId = (id: string): NodeObj | null => {
    if (!baseRoot) return null;
    if (!baseIndex) {
      baseIndex = new Map();
      const s: NodeObj[] = [baseRoot];
      while (s.length) {
        const n = s.pop()!;
        if (!baseIndex.has(n.id)) baseIndex.set(n.id, n);
        if (n.children) for (let i = n.children.length - 1; i >= 0; i--) s.push(n.children[i]);
      }
    }
    return baseIndex.get(id) ?? null;
  };
  const frames: Frame[] = [];
  let depth = 0;
  const open = (live: NodeObj, base: NodeObj | null): void => {
    if (typeof live !== "object" || live === null) throw new NotATree();
    const kids = live.children;
    if (kids !== undefined && !Array.isArray(kids)) throw new NotATree();
    if (depth > 100000) throw new NotATree();
    const same = !!base && base.id === live.id && sameFields(live, base);
    let f = frames[depth];
    if (!f) f = frames[depth] = { live, base, kids: null, i: 0, out: null, n: 0, shift: 0, near: null, same };
    f.live = live;
    f.base = base;
    f.kids = kids ?? null;
    f.i = 0;
    f.out = null;
    f.n = 0;
    f.shift = 0;
    f.near = null;
    f.same = same;
    depth++;
  };
  const take = (f: Frame, rec: NodeObj): void => {
    if (f.out) {
      f.out.push(rec);
      return;
    }
    const bk = f.base ? f.base.children : undefined;
    if (bk && bk[f.n] === rec) f.n++;
    else {
      f.out = bk ? bk.slice(0, f.n) : [];
      f.out.push(rec);
    }
  };
  let result: NodeObj | null = null;
  open(liveRoot, baseRoot);
  while (depth) {
    const f = frames[depth - 1];
    if (f.kids && f.i < f.kids.length) {
      const c = f.kids[f.i];
      const siblings = f.base ? f.base.children : undefined;
      const bk = siblings ? siblings[f.i + f.shift] : undefined;
      let match: NodeObj | null | undefined = bk;
      if (!bk || !c || bk.id !== c.id) {
        match = null;
        const plain = !!c && typeof c === "object" && typeof c.id === "string";
        if (plain && siblings) {
          // One sibling taken out or put in: the lists line up again one place on. The base
          // children stay matched in order, each once, so their ids stay unique.
          const next = siblings[f.i + f.shift + 1];
          if (next && next.id === c.id) {
            f.shift++;
            match = next;
          } else if (bk) {
            const after = f.kids[f.i + 1];
            if (after && typeof after === "object" && after.id === bk.id) f.shift--;
          }
        }
        if (!match && plain && siblings && siblings.length) {
          // Moved among its siblings: shared, but matched out of order, so the ids are checked.
          if (!f.near) {
            f.near = new Map();
            for (const b of siblings) if (!f.near.has(b.id)) f.near.set(b.id, b);
          }
          match = f.near.get(c.id) ?? null;
          if (match) loose = true;
        }
        if (!match) {
          if (plain && !(c.children && c.children.length)) {
            // A leaf is not worth looking up in the whole base: it gets a new record, and its id
            // is checked against the map once the walk is done.
            unplaced.push(c.id);
          } else {
            match = plain ? byId(c.id) : null;
            if (match || !plain || fresh.has(c.id)) loose = true;
            else fresh.add(c.id);
          }
        }
      }
      f.i++;
      if (reuse && match && reuse.has(match)) {
        take(f, match);
        continue;
      }
      // Most nodes are unchanged leaves: taken as they are without a frame of their own.
      if (match && c.children === undefined && match.children === undefined && sameFields(c, match)) {
        size += (match as NodeRecord)[SIZE] ?? RECORD_OVERHEAD;
        take(f, match);
        continue;
      }
      open(c, match ?? null);
      continue;
    }
    depth--;
    const b = f.base;
    const bk = b ? b.children : undefined;
    // The child records: the base's own list when every child was taken from it unchanged.
    let kids: NodeObj[] | undefined;
    let sameKids: boolean;
    if (!f.kids) {
      kids = undefined;
      sameKids = !!b && bk === undefined;
    } else if (f.out) {
      kids = f.out;
      sameKids = false;
    } else if (bk && bk.length === f.n) {
      kids = bk;
      sameKids = true;
    } else {
      kids = bk ? bk.slice(0, f.n) : [];
      sameKids = false;
    }
    let rec: NodeObj;
    if (f.same && sameKids) {
      rec = b!;
      size += (b as NodeRecord)[SIZE] ?? RECORD_OVERHEAD;
    } else {
      const [made, s] = makeRecord(f.live, kids, serial);
      rec = made;
      delta += s;
      size += s;
      if (b) replaced += (b as NodeRecord)[SIZE] ?? 0;
    }
    if (depth) take(frames[depth - 1], rec);
    else result = rec;
  }
  if (unplaced.length && !loose) {
    if (baseIndex) {
      // The index is there already: an id it lacks and no other new node repeats is unique.
      for (const id of unplaced) {
        if (fresh.has(id) || byId(id)) loose = true;
        else fresh.add(id);
      }
    } else if (!occursOnce(liveRoot, unplaced)) loose = true;
  }
  if (loose && !uniqueIds(liveRoot)) {
    // The walk matched children by id; with ids repeated it may have reused the wrong records.
    return fullCopy(liveRoot);
  }
  return { root: result!, delta, size, summed: !reuse, replaced, walkable: true };
}

/** True when each of `ids` is the id of exactly one node of the tree. */
function occursOnce(root: NodeObj, ids: readonly string[]): boolean {
  const counts = new Map<string, number>();
  for (const id of ids) {
    if (counts.has(id)) return false;
    counts.set(id, 0);
  }
  // A few ids are compared directly: cheaper than hashing every id of a large map.
  const one = ids.length === 1 ? ids[0] : null;
  let seen = 0;
  const stack: NodeObj[] = [root];
  while (stack.length) {
    const n = stack.pop()!;
    const id = n.id;
    if (one !== null) {
      if (id === one && ++seen > 1) return false;
    } else {
      const k = counts.get(id);
      if (k !== undefined) {
        if (k > 0) return false;
        counts.set(id, 1);
      }
    }
    const kids = n.children;
    if (kids) for (let i = 0; i < kids.length; i++) stack.push(kids[i]);
  }
  return true;
}

function uniqueIds(root: NodeObj): boolean {
  const ids = new Set<string>();
  const stack: NodeObj[] = [root];
  while (stack.length) {
    const n = stack.pop()!;
    if (ids.has(n.id)) return false;
    ids.add(n.id);
    if (n.children) for (const c of n.children) stack.push(c);
  }
  return true;
}

/** A whole copy through JSON text, made of this snapshot's own records. */
function fullCopy(liveRoot: NodeObj): Walk {
  const text = stringifyData(liveRoot);
  const root = JSON.parse(text) as NodeRecord;
  return { root, delta: text.length, size: text.length, summed: true, replaced: 0, walkable: false };
}

/**
 * The records of `derived` that it shares with the snapshot it was taken against, at the edge of
 * what it made itself: below them both trees are the same objects.
 */
export function sharedRecords(derived: MapSnapshot): Set<NodeObj> {
  const shared = new Set<NodeObj>();
  const stack: NodeObj[] = [derived.root];
  while (stack.length) {
    const n = stack.pop()!;
    if (!derived.isOwn(n)) {
      shared.add(n);
      continue;
    }
    if (n.children) for (const c of n.children) stack.push(c);
  }
  return shared;
}
