//! How deep a map may go. The map's drawing, the outline and the writers of its JSON go once per
//! level, and a file's two-space indentation grows with the level, so its size grows with the
//! square of the depth: a map deeper than the limit is refused wherever it comes in, and an edit
//! that would make one is refused before it changes anything. The measures here use no recursion,
//! so data of any depth is measured without exhausting the stack.

import type { NodeObj } from "./types";
import { isRecord } from "./isRecord";
import { wholeTree, type FocusState } from "./focus";

/** Deepest map there may be: levels of topics, the root being the first. */
export const MAX_MAP_DEPTH = 100;

/**
 * Deepest nesting of records and lists in a map's data: two per level of topics (a topic and its
 * `children` list) and room for a topic's own fields (tags with styles, metadata).
 */
export const MAX_DATA_NESTING = 2 * MAX_MAP_DEPTH + 56;

/** A map, or an edit of one, refused because it goes deeper than the limits allow. */
export class MapTooDeepError extends Error {
  /** The levels of topics the map has (or would have after the edit); 0 when its data is nested too deep. */
  readonly depth: number;

  constructor(message: string, depth: number) {
    super(message);
    this.name = "MapTooDeepError";
    this.depth = depth;
  }
}

/** The refusal of a map with `depth` levels of topics. */
export function mapTooDeep(depth: number): MapTooDeepError {
  return new MapTooDeepError(`The map is ${depth} levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`, depth);
}

/** The refusal of an edit after which the map would have `depth` levels of topics. */
export function editTooDeep(depth: number): MapTooDeepError {
  return new MapTooDeepError(`The map would be ${depth} levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`, depth);
}

/** The refusal of map data whose records and lists nest deeper than `MAX_DATA_NESTING`. */
export function dataTooDeep(): MapTooDeepError {
  return new MapTooDeepError(`The map's data is nested more than ${MAX_DATA_NESTING} levels deep; at most ${MAX_DATA_NESTING} are supported.`, 0);
}

/** Whether an error is a refusal for depth. */
export function isTooDeep(error: unknown): error is MapTooDeepError {
  return error instanceof MapTooDeepError;
}

/**
 * Levels of a node tree: 1 for a lone topic, 0 for no record. Only records in a `children` list
 * count as topics, as every reader of a map takes them. Counting stops once it passes `limit`,
 * which is then answered plus one, so a tree built by hand with a cycle ends too.
 */
export function treeDepth(root: unknown, limit = 1_000_000): number {
  if (!isRecord(root)) return 0;
  const nodes: unknown[] = [root];
  const levels: number[] = [1];
  let deepest = 0;
  while (nodes.length) {
    const n = nodes.pop() as Record<string, unknown>;
    const level = levels.pop()!;
    if (level > deepest) {
      deepest = level;
      if (deepest > limit) return limit + 1;
    }
    const kids = n.children;
    if (!Array.isArray(kids)) continue;
    for (let i = 0; i < kids.length; i++) {
      if (!isRecord(kids[i])) continue;
      nodes.push(kids[i]);
      levels.push(level + 1);
    }
  }
  return deepest;
}

/**
 * How deep records and lists nest in a value as its JSON text writes it (0 for a scalar, 1 for a
 * record of scalars). Counting stops once it passes `limit`, which is then answered plus one, so
 * a cycle ends too.
 */
export function nestingDepth(value: unknown, limit = Number.MAX_SAFE_INTEGER): number {
  if (!value || typeof value !== "object") return 0;
  const values: object[] = [value];
  const levels: number[] = [1];
  let deepest = 0;
  while (values.length) {
    const v = values.pop()!;
    const level = levels.pop()!;
    if (level > deepest) {
      deepest = level;
      if (deepest > limit) return limit + 1;
    }
    if (Array.isArray(v)) {
      for (let i = 0; i < v.length; i++) {
        const item: unknown = v[i];
        if (item && typeof item === "object") {
          values.push(item);
          levels.push(level + 1);
        }
      }
    } else {
      // Own enumerable keys, as the JSON writer takes them: the engine's parent links are not.
      for (const key in v) {
        if (!Object.prototype.hasOwnProperty.call(v, key)) continue;
        const item: unknown = (v as Record<string, unknown>)[key];
        if (item && typeof item === "object") {
          values.push(item);
          levels.push(level + 1);
        }
      }
    }
  }
  return deepest;
}

/**
 * Why map data (a record with `nodeData`) is too deep to take, or null: more levels of topics than
 * `MAX_MAP_DEPTH`, or records and lists nested deeper than `MAX_DATA_NESTING` anywhere in it.
 * `holder`, when given, is the record that holds the map data as its `content` (a map file): its
 * other fields count too, one level further out.
 */
export function mapDepthFault(data: unknown, holder?: unknown): MapTooDeepError | null {
  const depth = isRecord(data) ? treeDepth(data.nodeData) : 0;
  if (depth > MAX_MAP_DEPTH) return mapTooDeep(depth);
  const limit = holder === undefined ? MAX_DATA_NESTING : MAX_DATA_NESTING + 1;
  if (nestingDepth(holder === undefined ? data : holder, limit) > limit) return dataTooDeep();
  return null;
}

/** What `levelInMap` reads of an engine: the tree shown and what focus mode set aside. */
export type MapLevels = Pick<FocusState, "nodeData" | "isFocusMode" | "nodeDataBackup">;

/** The level of `node` in `tree` (1 for its root), or 0 when it is not in it. */
function levelInTree(tree: NodeObj, node: NodeObj): number {
  const nodes: NodeObj[] = [tree];
  const levels: number[] = [1];
  while (nodes.length) {
    const n = nodes.pop()!;
    const level = levels.pop()!;
    if (n === node) return level;
    const kids = n.children;
    if (!kids) continue;
    for (let i = 0; i < kids.length; i++) {
      nodes.push(kids[i]);
      levels.push(level + 1);
    }
  }
  return 0;
}

/**
 * The level of a live node in the whole map (1 for the root), by its parent links. While a branch
 * is focused its root has no parent link, so the branch's own level in the whole map is added.
 */
export function levelInMap(map: MapLevels, node: NodeObj): number {
  let level = 0;
  let top: NodeObj = node;
  for (let p: NodeObj | undefined = node; p; p = p.parent) {
    level++;
    top = p;
  }
  const whole = wholeTree(map);
  if (top !== whole) {
    const above = levelInTree(whole, top);
    if (above > 1) level += above - 1;
  }
  return level;
}

/**
 * Why putting subtrees `depth` levels deep at `target` would make the map too deep, or null: as
 * children of `target` (`asChild`), else in its place or beside it.
 */
export function placementDepthFault(map: MapLevels, target: NodeObj, depth: number, asChild: boolean): MapTooDeepError | null {
  if (depth <= 0) return null;
  const deepest = levelInMap(map, target) - (asChild ? 0 : 1) + depth;
  return deepest > MAX_MAP_DEPTH ? editTooDeep(deepest) : null;
}
