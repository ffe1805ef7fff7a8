//! Changes made to the map outside the recorded steps (an agent's topic edit, a field the host
//! wrote), kept as patches so that undo and redo carry them into every state they load: a step
//! undone or redone takes back only what it recorded.
import type { Arrow, MapData, MapMeta, NodeObj, Summary } from "../types";
import { diffNodeTree, jsonEqual, type NodePatchOp } from "../diff/diffNodeTree";
import { isRecord } from "../isRecord";
import { sharedRecords, type MapSnapshot } from "./MapSnapshot";

type Listed = "arrows" | "summaries";

/** What of a list of arrows or summaries changed, by id. */
interface ListChange {
  /** Items added or changed, as they became. */
  put: { id: string }[];
  /** Ids of the items removed. */
  drop: string[];
}

/** One change made outside the steps, as found between two states of the map. */
export interface OutsideChange {
  /** The node tree's patch from the state before to the state after. */
  nodes: NodePatchOp[];
  lists: Partial<Record<Listed, ListChange>>;
  /** `meta` keys set (to the values given) and removed. */
  meta: { set: Record<string, unknown>; drop: string[] } | null;
}

function idsOf(list: unknown): Map<string, { id: string }> {
  const out = new Map<string, { id: string }>();
  if (!Array.isArray(list)) return out;
  for (const item of list) if (isRecord(item) && typeof item.id === "string" && !out.has(item.id)) out.set(item.id, item as { id: string });
  return out;
}

function listChange(before: unknown, after: unknown): ListChange | null {
  const old = idsOf(before);
  const now = idsOf(after);
  const put = [...now.values()].filter((item) => !jsonEqual(old.get(item.id), item));
  const drop = [...old.keys()].filter((id) => !now.has(id));
  return put.length || drop.length ? { put, drop } : null;
}

function metaChange(before: unknown, after: unknown): OutsideChange["meta"] {
  const old = isRecord(before) ? before : {};
  const now = isRecord(after) ? after : {};
  const set: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(now)) if (!jsonEqual(old[k], v) && !(old[k] === undefined && v === undefined)) set[k] = v;
  const drop = Object.keys(old).filter((k) => old[k] !== undefined && now[k] === undefined);
  return Object.keys(set).length || drop.length ? { set, drop } : null;
}

/**
 * The change from `before` to `after`, two snapshots of the map; null when none can be carried
 * into other states (another root, a main topic moved to the other side): then only a step of
 * its own can hold it.
 */
export function outsideChangeBetween(before: MapSnapshot, after: MapSnapshot): OutsideChange | null {
  const neighbours = after.baseSerial === before.serial && after.walkable && before.walkable;
  const shared = neighbours ? sharedRecords(after) : null;
  const nodes = diffNodeTree(before.root, after.root, shared ? { unchanged: (n) => shared.has(n) } : {});
  if (nodes.some((op) => op.type === "resync")) return null;
  const lists: OutsideChange["lists"] = {};
  for (const key of ["arrows", "summaries"] as const) {
    const change = listChange(before.part(key), after.part(key));
    if (change) lists[key] = change;
  }
  return { nodes, lists, meta: metaChange(before.part("meta"), after.part("meta")) };
}

const copy = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));

/** The nodes of a tree by id, each with the node that lists it. */
function indexTree(root: NodeObj): Map<string, { node: NodeObj; parent: NodeObj | null }> {
  const out = new Map<string, { node: NodeObj; parent: NodeObj | null }>();
  const stack: [NodeObj, NodeObj | null][] = [[root, null]];
  while (stack.length) {
    const [node, parent] = stack.pop()!;
    if (out.has(node.id)) continue;
    out.set(node.id, { node, parent });
    for (const c of node.children ?? []) stack.push([c, node]);
  }
  return out;
}

function within(idx: ReturnType<typeof indexTree>, id: string, ancestor: string): boolean {
  for (let at = idx.get(id); at; at = at.parent ? idx.get(at.parent.id) : undefined) if (at.node.id === ancestor) return true;
  return false;
}

function detach(idx: ReturnType<typeof indexTree>, id: string): NodeObj | null {
  const at = idx.get(id);
  if (!at || !at.parent) return null;
  const kids = at.parent.children ?? [];
  const i = kids.indexOf(at.node);
  if (i >= 0) kids.splice(i, 1);
  return at.node;
}

function forget(idx: ReturnType<typeof indexTree>, node: NodeObj): void {
  const stack = [node];
  while (stack.length) {
    const n = stack.pop()!;
    idx.delete(n.id);
    stack.push(...(n.children ?? []));
  }
}

/**
 * Carries changes, oldest first, into a state of the map (a private copy, changed in place). What
 * a change touched and the state lacks is left out: a new topic of the change under a parent the
 * state does not have, a rename of a topic it does not hold. The change's values win over the
 * state's. Carrying a change twice leaves the state as carrying it once.
 */
export function carryOutsideChanges(data: MapData, changes: readonly OutsideChange[]): void {
  const idx = indexTree(data.nodeData);
  for (const change of changes) carryInto(data, idx, change);
}

function carryInto(data: MapData, idx: ReturnType<typeof indexTree>, change: OutsideChange): void {
  for (const op of change.nodes) {
    switch (op.type) {
      case "update": {
        const at = idx.get(op.id);
        if (!at) break;
        const node = at.node as unknown as Record<string, unknown>;
        for (const [k, v] of Object.entries(op.patch)) {
          if (v === undefined) delete node[k];
          else node[k] = copy(v);
        }
        break;
      }
      case "insert": {
        const parent = idx.get(op.parentId);
        const fresh = copy(op.node);
        if (!parent || [...indexTree(fresh).keys()].some((id) => idx.has(id))) break;
        const kids = (parent.node.children ??= []);
        kids.splice(Math.min(op.index, kids.length), 0, fresh);
        for (const [id, at] of indexTree(fresh)) idx.set(id, { node: at.node, parent: at.parent ?? parent.node });
        break;
      }
      case "remove": {
        const node = detach(idx, op.id);
        if (node) forget(idx, node);
        break;
      }
      case "move": {
        const at = idx.get(op.id);
        const parent = idx.get(op.parentId);
        if (!at || !at.parent || !parent || within(idx, op.parentId, op.id)) break;
        detach(idx, op.id);
        const kids = (parent.node.children ??= []);
        const before = op.before === null ? -1 : kids.findIndex((c) => c.id === op.before);
        if (before < 0) kids.push(at.node);
        else kids.splice(before, 0, at.node);
        idx.set(op.id, { node: at.node, parent: parent.node });
        break;
      }
      case "children": {
        const at = idx.get(op.id);
        if (!at) break;
        if (op.present) at.node.children ??= [];
        else if (at.node.children && !at.node.children.length) delete at.node.children;
        break;
      }
      case "resync":
        break;
    }
  }
  for (const key of ["arrows", "summaries"] as const) {
    const listed = change.lists[key];
    if (!listed) continue;
    const list = (Array.isArray(data[key]) ? data[key] : []) as { id: string }[];
    const kept = list.filter((item) => !listed.drop.includes(item.id));
    for (const item of listed.put) {
      // An arrow or summary whose topics this state lacks is not drawn here: it is left out.
      if (!endsPresent(idx, key, item)) continue;
      const i = kept.findIndex((x) => x.id === item.id);
      if (i >= 0) kept[i] = copy(item);
      else kept.push(copy(item));
    }
    (data as unknown as Record<Listed, unknown>)[key] = kept;
  }
  if (change.meta) {
    const meta: Record<string, unknown> = { ...(isRecord(data.meta) ? data.meta : {}) };
    for (const k of change.meta.drop) delete meta[k];
    for (const [k, v] of Object.entries(change.meta.set)) meta[k] = copy(v);
    data.meta = meta as MapMeta;
  }
}

function endsPresent(idx: ReturnType<typeof indexTree>, key: Listed, item: { id: string }): boolean {
  if (key === "arrows") {
    const a = item as Arrow;
    return idx.has(a.from) && idx.has(a.to);
  }
  return idx.has((item as Summary).parent);
}
