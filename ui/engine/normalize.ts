//! The one check of map data from outside (files, imports, agents, the cloud): every entry point
//! runs it before it changes any state, so what the engine holds is always a map it can draw and save.
import type { Arrow, MapData, MapMeta, NodeObj, Summary, Theme } from "./types";
import { generateNodeId, stringifyData } from "./model";
import { unsafeCssValue } from "./sanitize";
import { isRecord } from "./isRecord";
import { MAX_DATA_NESTING, MAX_MAP_DEPTH, dataTooDeep, mapTooDeep, nestingDepth, treeDepth } from "./depth";

/** The answer of `normalizeMapData`: a private, repaired copy, or why the data was refused. */
export type NormalizedMap = { ok: true; data: MapData } | { ok: false; error: Error };

type Rec = Record<string, unknown>;

function text(v: unknown): string | undefined {
  if (typeof v === "string") return v;
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return undefined;
}

/**
 * A style record keeps only entries whose value is a text or a finite number. Values that load a
 * resource go too, unless `keepLoading`: colours of arrows, summaries and themes become SVG strokes
 * and variables as they are, where `url(…)` fetches, while a topic's and a tag's style reach the
 * page only through the inline-style check, which never applies them, so the map keeps them.
 */
function styleRecord(v: unknown, own = false, keepLoading = false): Record<string, string> | undefined {
  if (!isRecord(v)) return undefined;
  // A record of a private copy that needs no repair is kept rather than copied again.
  if (own && plainStyle(v, keepLoading)) return v as Record<string, string>;
  const out: Record<string, string> = {};
  for (const key of Object.keys(v)) {
    const t = text(v[key]);
    if (t !== undefined && (keepLoading || !unsafeCssValue(t))) out[key] = t;
  }
  return out;
}

/** Whether a style record holds texts only (none of which loads anything, unless allowed): it stays as it is. */
function plainStyle(v: Rec, keepLoading: boolean): boolean {
  for (const key in v) {
    if (!Object.prototype.hasOwnProperty.call(v, key) || key === "__proto__") return false;
    const t = v[key];
    if (typeof t !== "string" || (!keepLoading && unsafeCssValue(t))) return false;
  }
  return Object.getPrototypeOf(v) === Object.prototype;
}

/** A colour text that loads nothing, or undefined. */
function colour(v: unknown): string | undefined {
  const t = text(v);
  return t === undefined || unsafeCssValue(t) ? undefined : t;
}

function finite(v: unknown): number | undefined {
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
}

function point(v: unknown): { x: number; y: number } | undefined {
  if (!isRecord(v)) return undefined;
  const x = finite(v.x);
  const y = finite(v.y);
  return x === undefined || y === undefined ? undefined : { x, y };
}

function setOrDelete(target: Rec, key: string, value: unknown): void {
  if (value === undefined) delete target[key];
  else target[key] = value;
}

/**
 * Repairs one node record in place (not its children): fields of the wrong type go, an id that
 * is not a text is made one. Answers the record's child list, already cleaned of non-records.
 */
function repairNode(n: Rec, own: boolean): Rec[] {
  if (typeof n.id !== "string" || n.id === "") {
    const id = text(n.id);
    n.id = id !== undefined && id !== "" ? id : generateNodeId();
  }
  // A parent link is left for the caller to set again: deleting it from every node of a live tree
  // (a refresh) left each one an object of slow properties, and every walk of the map paid for it.
  if (n.parent !== undefined && !isRecord(n.parent)) delete n.parent;
  repairFields(n, own);
  if (!("children" in n)) return [];
  if (!Array.isArray(n.children)) {
    delete n.children;
    return [];
  }
  const list = n.children as unknown[];
  for (let i = 0; i < list.length; i++) {
    if (isRecord(list[i])) continue;
    const kids = list.filter(isRecord);
    n.children = kids;
    return kids;
  }
  return list as Rec[];
}

/** Repairs the fields of a live node in place (not its id, links or children). */
export function repairNodeFields(node: NodeObj): void {
  repairFields(node as unknown as Rec);
}

const TEXT_FIELDS = ["hyperLink", "note", "dangerouslySetInnerHTML"];

// The fields `repairFields` checks beyond the topic.
const CHECKED_FIELDS = new Set(["style", "tags", "icons", ...TEXT_FIELDS, "branchColor", "expanded", "direction", "metadata", "image"]);

/** Whether a record of a private copy (own enumerable fields only) has a field to check. */
function hasCheckedField(n: Rec): boolean {
  for (const key in n) if (CHECKED_FIELDS.has(key)) return true;
  return false;
}

function repairFields(n: Rec, own = false): void {
  if (typeof n.topic !== "string") n.topic = text(n.topic) ?? "";
  // Most nodes of a map have an id, a topic and children only: one look at their keys.
  if (own && !hasCheckedField(n)) return;
  if ("style" in n) setOrDelete(n, "style", styleRecord(n.style, own, true));
  if ("tags" in n) {
    const tags = Array.isArray(n.tags)
      ? n.tags
          .map((t) => {
            const s = text(t);
            if (s !== undefined) return s;
            if (!isRecord(t)) return undefined;
            const tag: Rec = { text: text(t.text) ?? "" };
            const cls = text(t.className);
            if (cls !== undefined) tag.className = cls;
            const style = styleRecord(t.style, false, true);
            if (style) tag.style = style;
            return tag;
          })
          .filter((t) => t !== undefined)
      : undefined;
    setOrDelete(n, "tags", tags);
  }
  if ("icons" in n) setOrDelete(n, "icons", Array.isArray(n.icons) ? n.icons.map(text).filter((t) => t !== undefined) : undefined);
  for (const key of TEXT_FIELDS) if (key in n) setOrDelete(n, key, text(n[key]));
  if ("branchColor" in n) setOrDelete(n, "branchColor", colour(n.branchColor));
  if ("expanded" in n) setOrDelete(n, "expanded", typeof n.expanded === "boolean" ? n.expanded : undefined);
  if ("direction" in n) setOrDelete(n, "direction", n.direction === 0 || n.direction === 1 ? n.direction : undefined);
  if ("metadata" in n) setOrDelete(n, "metadata", isRecord(n.metadata) ? n.metadata : undefined);
  if ("image" in n) {
    const img = n.image;
    let image: Rec | undefined;
    if (isRecord(img)) {
      // An image without its address or size stays with the map: drawing skips it with a warning.
      image = {};
      const url = text(img.url);
      const width = finite(img.width);
      const height = finite(img.height);
      if (url !== undefined) image.url = url;
      if (width !== undefined) image.width = width;
      if (height !== undefined) image.height = height;
      if (img.fit === "fill" || img.fit === "contain" || img.fit === "cover") image.fit = img.fit;
    }
    setOrDelete(n, "image", image);
  }
}

/** The ids a tree repair must not give out again (a `Set` is one). */
export interface IdSet {
  has(id: string): boolean;
  add(id: string): unknown;
}

/**
 * Repairs a node tree in place, iteratively (deep chains do not exhaust the stack). A record met
 * a second time (one object under two parents, or a cycle) is dropped there, so it stays a tree;
 * ids already in `taken` (or met before in the tree) are renewed.
 */
export function normalizeNodeTree(root: NodeObj, taken: IdSet = new Set<string>()): void {
  repairTree(root, taken, false);
}

/** `normalizeNodeTree`; a tree just read from JSON text (`fresh`) cannot meet a record twice. */
function repairTree(root: NodeObj, taken: IdSet, fresh: boolean): void {
  const seen = fresh ? null : new Set<Rec>([root as unknown as Rec]);
  const stack: Rec[] = [root as unknown as Rec];
  while (stack.length) {
    const n = stack.pop()!;
    const kids = repairNode(n, fresh);
    // Ids name nodes for arrows, summaries, the page and history: a repeated one (in pre-order,
    // the first keeps it) gets a fresh id.
    if (taken.has(n.id as string)) n.id = generateNodeId();
    taken.add(n.id as string);
    // Children go on the stack last first, so the walk is in pre-order.
    if (!seen) {
      for (let i = kids.length - 1; i >= 0; i--) stack.push(kids[i]);
      continue;
    }
    let kept: Rec[] | null = null;
    for (let i = 0; i < kids.length; i++) {
      const k = kids[i];
      if (seen.has(k)) {
        kept ??= kids.slice(0, i);
        continue;
      }
      seen.add(k);
      if (kept) kept.push(k);
    }
    if (kept) n.children = kept;
    const next = kept ?? kids;
    for (let i = next.length - 1; i >= 0; i--) stack.push(next[i]);
  }
}

// Records are repaired in place on the private copy, so their keys keep their order and
// fields the engine does not know stay with the map.
function arrowRecord(v: unknown): Arrow | null {
  if (!isRecord(v)) return null;
  const from = text(v.from);
  const to = text(v.to);
  if (from === undefined || to === undefined) return null;
  v.id = text(v.id) || generateNodeId();
  v.label = text(v.label) ?? "";
  v.from = from;
  v.to = to;
  if ("bidirectional" in v) setOrDelete(v, "bidirectional", typeof v.bidirectional === "boolean" ? v.bidirectional : undefined);
  if ("delta1" in v) setOrDelete(v, "delta1", point(v.delta1));
  if ("delta2" in v) setOrDelete(v, "delta2", point(v.delta2));
  if ("style" in v) setOrDelete(v, "style", styleRecord(v.style));
  if ("metadata" in v) setOrDelete(v, "metadata", isRecord(v.metadata) ? v.metadata : undefined);
  return v as unknown as Arrow;
}

function summaryRecord(v: unknown): Summary | null {
  if (!isRecord(v)) return null;
  const parent = text(v.parent);
  const start = finite(v.start);
  const end = finite(v.end);
  if (parent === undefined || start === undefined || end === undefined) return null;
  if (!Number.isInteger(start) || !Number.isInteger(end) || start < 0 || end < 0) return null;
  v.id = text(v.id) || generateNodeId();
  v.label = text(v.label) ?? "";
  v.parent = parent;
  if ("style" in v) setOrDelete(v, "style", styleRecord(v.style));
  return v as unknown as Summary;
}

/** A theme record: name, type, a palette of texts and variables of text values; else none. */
export function themeRecord(v: unknown): Theme | undefined {
  if (!isRecord(v)) return undefined;
  const theme: Rec = { ...v };
  theme.name = text(v.name) ?? "";
  theme.palette = Array.isArray(v.palette) ? v.palette.map(colour).filter((t): t is string => t !== undefined && t !== "") : [];
  theme.cssVar = styleRecord(v.cssVar) ?? {};
  if ("type" in v) setOrDelete(theme, "type", text(v.type));
  // Generators are functions: data copied from outside never carries them, a live theme may.
  for (const key of ["generateMainBranch", "generateSubBranch"]) if (key in v && typeof v[key] !== "function") delete theme[key];
  return theme as unknown as Theme;
}

/** Repairs a list of arrows in place of a copy: entries that are not arrows go. */
export function normalizeArrows(v: unknown): Arrow[] {
  return Array.isArray(v) ? v.map(arrowRecord).filter((a): a is Arrow => !!a) : [];
}

/** Repairs a list of summaries: entries that are not summaries go. */
export function normalizeSummaries(v: unknown): Summary[] {
  return Array.isArray(v) ? v.map(summaryRecord).filter((s): s is Summary => !!s) : [];
}

/**
 * Checks and repairs map data from outside into a private copy the engine can hold. Refused
 * whole (nothing to change) when it is not a record with a `nodeData` record, cannot be copied
 * (cycles, values JSON cannot hold), or goes deeper than the depth limits (`MapTooDeepError`).
 * Parts of the wrong type are dropped or repaired.
 */
export function normalizeMapData(data: unknown): NormalizedMap {
  // Measured before the copy, whose writer goes down once per level and may give up first.
  const depth = isRecord(data) ? treeDepth(data.nodeData) : 0;
  if (depth > MAX_MAP_DEPTH) return { ok: false, error: mapTooDeep(depth) };
  let copy: unknown;
  try {
    copy = JSON.parse(stringifyData(data));
  } catch {
    return { ok: false, error: new Error("Zentrove: `data` is required") };
  }
  if (!isRecord(copy) || !isRecord(copy.nodeData)) return { ok: false, error: new Error("Zentrove: `data` is required") };
  if (nestingDepth(copy, MAX_DATA_NESTING) > MAX_DATA_NESTING) return { ok: false, error: dataTooDeep() };
  const nodeData = copy.nodeData as unknown as NodeObj;
  repairTree(nodeData, new Set<string>(), true);
  const out: MapData = { nodeData, arrows: normalizeArrows(copy.arrows), summaries: normalizeSummaries(copy.summaries) };
  const d = copy.direction;
  if (d === 0 || d === 1 || d === 2 || d === 3) out.direction = d;
  if (typeof copy.compact === "boolean") out.compact = copy.compact;
  const theme = themeRecord(copy.theme);
  if (theme) out.theme = theme;
  if (isRecord(copy.meta)) out.meta = copy.meta as MapMeta;
  return { ok: true, data: out };
}

/**
 * The ids of a live tree as `normalizeNodeTree` asks for them. The first few questions are answered
 * by a walk that stops at the id, so inserting one node does not build a set of every id in the map;
 * later ones from a set made once.
 */
class LiveIds implements IdSet {
  private added = new Set<string>();
  private all: Set<string> | null = null;
  private asked = 0;
  constructor(private live: NodeObj) {}

  has(id: string): boolean {
    if (this.added.has(id)) return true;
    if (this.all) return this.all.has(id);
    if (++this.asked > 4) {
      const all = new Set<string>();
      this.walk(null, all);
      this.all = all;
      return all.has(id);
    }
    return this.walk(id, null);
  }

  add(id: string): this {
    this.added.add(id);
    return this;
  }

  /**
   * Walks the live tree until a node with the id `find` (answers true), putting every id into
   * `into` on the way. One plain loop: a visitor called per node made the walk of a large map,
   * which every insert with a node record of its own makes, several times slower.
   */
  private walk(find: string | null, into: Set<string> | null): boolean {
    const stack: NodeObj[] = [this.live];
    while (stack.length) {
      const n = stack.pop()!;
      if (find !== null && n.id === find) return true;
      if (into) into.add(n.id);
      const kids = n.children;
      if (kids) for (let i = 0; i < kids.length; i++) stack.push(kids[i]);
    }
    return false;
  }
}

/** Repairs a node record handed to an operation in place; answers false when it is no record. */
export function normalizeNodeArg(node: unknown, live?: NodeObj): node is NodeObj {
  if (!isRecord(node)) return false;
  normalizeNodeTree(node as unknown as NodeObj, live ? new LiveIds(live) : new Set<string>());
  return true;
}
