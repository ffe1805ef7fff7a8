//! Comparing two node trees into a short list of patch operations.
import type { NodeObj } from "../types";

/** One patch operation of a node tree. */
export type NodePatchOp =
  | { type: "resync" }
  | { type: "insert"; parentId: string; index: number; node: NodeObj }
  | { type: "move"; id: string; parentId: string; before: string | null }
  | { type: "remove"; id: string }
  | { type: "children"; id: string; present: boolean }
  | { type: "update"; id: string; patch: Partial<Record<DiffField, unknown>> };

/** The node fields compared and patched, in order. */
export const diffFields = [
  "topic",
  "style",
  "tags",
  "icons",
  "hyperLink",
  "expanded",
  "image",
  "branchColor",
  "dangerouslySetInnerHTML",
  "note",
  "metadata",
  "direction",
] as const;
export type DiffField = (typeof diffFields)[number];

/** The fields whose change re-renders a topic element. */
export const renderFields: readonly DiffField[] = diffFields.slice(0, 9);

/** Identity, or the same JSON text; anything unserialisable compares as different. */
export function jsonEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || a === undefined || b === null || b === undefined) return false;
  if (typeof a !== "object" || typeof b !== "object") return false;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

function deepCopy<T>(v: T): T {
  return v === undefined ? v : JSON.parse(JSON.stringify(v, (k, x) => (k === "parent" && typeof x !== "string" ? undefined : x)));
}

interface Entry {
  node: NodeObj;
  parent: string | null;
  index: number;
}

/** Options of `diffNodeTree`. */
export interface DiffOptions {
  /** The engine lays out in the SIDE direction. */
  sideLayout?: boolean;
  /**
   * Nodes that are the very same object, with the very same subtree, in both trees (snapshots
   * that share records). They are compared as nodes but never walked into, so the cost follows
   * the size of the change. Ids must be unique in both trees.
   */
  unchanged?: (node: NodeObj) => boolean;
}

type Skip = ((node: NodeObj) => boolean) | undefined;

function index(root: NodeObj, skip: Skip): Map<string, Entry> {
  const map = new Map<string, Entry>();
  const stack: Entry[] = [{ node: root, parent: null, index: 0 }];
  while (stack.length) {
    const e = stack.pop()!;
    // The first occurrence in pre-order wins, as a lookup by id would find it.
    if (map.has(e.node.id)) continue;
    map.set(e.node.id, e);
    const kids = e.node.children;
    if (kids && !(skip && skip(e.node))) for (let i = kids.length - 1; i >= 0; i--) stack.push({ node: kids[i], parent: e.node.id, index: i });
  }
  return map;
}

function preorder(root: NodeObj, skip: Skip, visit: (n: NodeObj, parent: NodeObj | null) => void): void {
  const stack: [NodeObj, NodeObj | null][] = [[root, null]];
  while (stack.length) {
    const [n, p] = stack.pop()!;
    visit(n, p);
    const kids = n.children;
    if (kids && !(skip && skip(n))) for (let i = kids.length - 1; i >= 0; i--) stack.push([kids[i], n]);
  }
}

/**
 * The child lists as the live tree will have them while the operations are applied. Lists are
 * taken from the old tree only when first touched, so an unchanged map costs nothing here.
 */
class Simulation {
  kids = new Map<string, string[]>();
  parent = new Map<string, string | null>();

  constructor(private old: Map<string, Entry>) {}

  parentOf(id: string): string | null | undefined {
    if (this.parent.has(id)) return this.parent.get(id);
    const e = this.old.get(id);
    return e ? e.parent : undefined;
  }

  touched(id: string): boolean {
    return this.kids.has(id);
  }

  list(id: string): string[] {
    let l = this.kids.get(id);
    if (!l) {
      const e = this.old.get(id);
      l = e && e.node.children ? e.node.children.map((c) => c.id) : [];
      this.kids.set(id, l);
    }
    return l;
  }

  detach(id: string): void {
    const p = this.parentOf(id);
    if (p === undefined || p === null) return;
    const l = this.list(p);
    const at = l.indexOf(id);
    if (at >= 0) l.splice(at, 1);
  }

  put(id: string, parentId: string, before: string | null): void {
    this.detach(id);
    const l = this.list(parentId);
    const at = before === null ? -1 : l.indexOf(before);
    if (at < 0) l.push(id);
    else l.splice(at, 0, id);
    this.parent.set(id, parentId);
  }
}

/** Copy of a new node with only its new descendants; old ones arrive by "move". */
function insertCopy(node: NodeObj, added: Set<string>, sim: Simulation, parentId: string): NodeObj {
  const copy: Record<string, unknown> = {};
  for (const key of Object.keys(node)) {
    if (key === "children" || key === "parent") continue;
    copy[key] = deepCopy((node as unknown as Record<string, unknown>)[key]);
  }
  sim.parent.set(node.id, parentId);
  sim.kids.set(node.id, []);
  if (node.children) {
    const kids: NodeObj[] = [];
    for (const c of node.children) {
      if (!added.has(c.id)) continue;
      kids.push(insertCopy(c, added, sim, node.id));
      sim.list(node.id).push(c.id);
    }
    copy.children = kids;
  }
  return copy as unknown as NodeObj;
}

/** The patch operations that turn `oldRoot` into `newRoot`; neither tree is changed. */
export function diffNodeTree(oldRoot: NodeObj, newRoot: NodeObj, options: DiffOptions = {}): NodePatchOp[] {
  if (oldRoot === newRoot) return [];
  if (!oldRoot || !newRoot || oldRoot.id !== newRoot.id) return [{ type: "resync" }];
  const skip = options.unchanged;
  const oldIdx = index(oldRoot, skip);
  const newIdx = index(newRoot, skip);
  for (const [id, ne] of newIdx) {
    const oe = oldIdx.get(id);
    if (!oe) continue;
    if (oe.node.direction !== ne.node.direction && (oe.parent === oldRoot.id || ne.parent === newRoot.id)) return [{ type: "resync" }];
  }
  if (options.sideLayout) {
    for (const root of [oldRoot, newRoot]) {
      for (const c of root.children ?? []) if (c.direction !== 0 && c.direction !== 1) return [{ type: "resync" }];
    }
  }
  const added = new Set<string>();
  for (const id of newIdx.keys()) if (!oldIdx.has(id)) added.add(id);

  const sim = new Simulation(oldIdx);
  const inserts: NodePatchOp[] = [];
  const moves: NodePatchOp[] = [];
  const removes: NodePatchOp[] = [];
  const rest: NodePatchOp[] = [];

  // Inserts: the top of every added subtree. The added children of one parent are placed in one
  // pass, each before the next following sibling the parent already holds (or at the end), and
  // announced left to right, so each index is its final place: linear in the siblings.
  const placed = new Set<string>();
  preorder(newRoot, skip, (n, p) => {
    if (!p || !added.has(n.id) || added.has(p.id) || placed.has(p.id)) return;
    if (newIdx.get(n.id)?.node !== n) return;
    placed.add(p.id);
    const simList = sim.list(p.id);
    const held = new Set(simList);
    const groups = new Map<string | null, NodeObj[]>();
    let pending: NodeObj[] = [];
    for (const c of p.children!) {
      if (added.has(c.id)) {
        if (newIdx.get(c.id)?.node === c) pending.push(c);
      } else if (held.has(c.id) && pending.length) {
        const g = groups.get(c.id);
        if (g) g.push(...pending);
        else groups.set(c.id, pending);
        pending = [];
      }
    }
    if (pending.length) groups.set(null, pending);
    const next: string[] = [];
    const emit = (list: NodeObj[] | undefined) => {
      if (!list) return;
      for (const c of list) {
        const copy = insertCopy(c, added, sim, p.id);
        inserts.push({ type: "insert", parentId: p.id, index: next.length, node: copy });
        next.push(c.id);
      }
    };
    for (const id of simList) {
      emit(groups.get(id));
      next.push(id);
    }
    emit(groups.get(null));
    sim.kids.set(p.id, next);
  });

  // Moves: only children that are out of place.
  preorder(newRoot, skip, (n) => {
    if (!n.children || !n.children.length) return;
    if (newIdx.get(n.id)?.node !== n) return;
    if (!sim.touched(n.id)) {
      // Untouched list: in place when the old node had the same children in the same order.
      const old = oldIdx.get(n.id)?.node.children;
      if (old && old.length === n.children.length && old.every((c, i) => c.id === n.children![i].id)) return;
    }
    const want = n.children.map((c) => c.id);
    const wantSet = new Set(want);
    const current = sim.list(n.id).filter((id) => wantSet.has(id));
    if (current.length === want.length && current.every((id, i) => id === want[i])) return;
    let anchor: string | null = null;
    for (let i = want.length - 1; i >= 0; i--) {
      const id = want[i];
      let inPlace = false;
      if (sim.parentOf(id) === n.id) {
        const l = sim.list(n.id);
        let next: string | null = null;
        for (let j = l.indexOf(id) + 1; j < l.length; j++) {
          if (wantSet.has(l[j])) {
            next = l[j];
            break;
          }
        }
        inPlace = next === anchor;
      }
      if (!inPlace) {
        moves.push({ type: "move", id, parentId: n.id, before: anchor });
        sim.put(id, n.id, anchor);
      }
      anchor = id;
    }
  });

  // Removes: the top of every removed subtree, in pre-order of the old tree.
  preorder(oldRoot, skip, (n, p) => {
    if (!p || newIdx.has(n.id) || !newIdx.has(p.id)) return;
    if (oldIdx.get(n.id)?.node !== n) return;
    removes.push({ type: "remove", id: n.id });
  });

  // Children keys and field updates of the nodes kept.
  preorder(newRoot, skip, (n) => {
    const oe = oldIdx.get(n.id);
    if (!oe || newIdx.get(n.id)?.node !== n) return;
    const o = oe.node;
    const hadKids = "children" in o && o.children !== undefined;
    const hasKids = "children" in n && n.children !== undefined;
    if (hadKids !== hasKids) rest.push({ type: "children", id: n.id, present: hasKids });
    let patch: Record<string, unknown> | null = null;
    for (const f of diffFields) {
      const a = (o as unknown as Record<string, unknown>)[f];
      const b = (n as unknown as Record<string, unknown>)[f];
      if (jsonEqual(a, b)) continue;
      if (a === undefined && b === undefined) continue;
      (patch ??= {})[f] = deepCopy(b);
    }
    if (patch) rest.push({ type: "update", id: n.id, patch });
  });

  return [...inserts, ...moves, ...removes, ...rest];
}
