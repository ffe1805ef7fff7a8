//! Applying patch operations to the engine's live tree and to the page.
import type { Zentrove } from "../Zentrove";
import type { NodeObj, TopicElement } from "../types";
import { linkParents, setParent } from "../model";
import { addExpander, removeExpander, removeSubLines } from "../layout";
import { demote } from "../demote";
import { type NodePatchOp, renderFields } from "./diffNodeTree";
import { redrawAfter } from "../redraw";

/** Counts of what one patch touched in the page, for tests and the benchmark. */
export interface PatchStats {
  ops: number;
  built: number;
  moved: number;
  removed: number;
  rendered: number;
}

/** The stats of the last `applyNodePatch` call. */
export const lastPatchStats: PatchStats = { ops: 0, built: 0, moved: 0, removed: 0, rendered: 0 };

function copy<T>(v: T): T {
  return v === undefined ? v : JSON.parse(JSON.stringify(v));
}

/** True when no ancestor of the node is collapsed (its own flag does not count). */
export function isDisplayed(node: NodeObj): boolean {
  for (let p = node.parent; p; p = p.parent) if (p.expanded === false) return false;
  return true;
}

function wrapperOf(tpc: TopicElement): HTMLElement {
  return tpc.parentElement!.parentElement as HTMLElement;
}

/** The main column that takes a main topic. */
export function mainColumnFor(zt: Zentrove, node: NodeObj): HTMLElement | null {
  let cls: string;
  if (zt.direction === 2) cls = node.direction === 0 ? "lhs" : "rhs";
  else if (zt.direction === 3) cls = "down";
  else if (zt.direction === 0) cls = "lhs";
  else cls = "rhs";
  return zt.nodes.querySelector(`:scope > .zt-main.${cls}`) as HTMLElement | null;
}

/** The children box after a parent's box, made (with an expand button) when missing. */
export function childrenBoxFor(zt: Zentrove, parentTopic: TopicElement, parentNode: NodeObj): HTMLElement | null {
  const top = parentTopic.parentElement as HTMLElement;
  const hasButton = !!top.querySelector(":scope > .zt-epd");
  if (!hasButton) {
    addExpander(top, parentNode.expanded);
    const box = zt.createChildren([]);
    top.after(box);
    return box;
  }
  const next = top.nextElementSibling as HTMLElement | null;
  return next && next.classList.contains("zt-children") ? next : null;
}

/** The wrapper of the first following sibling that is shown directly in `container`. */
function nextDisplayedWrapper(els: Map<string, TopicElement>, container: HTMLElement, node: NodeObj, parentNode: NodeObj, at?: number): HTMLElement | null {
  const kids = parentNode.children ?? [];
  // The caller that just placed the node knows its index: no search through long sibling lists.
  const from = at !== undefined && kids[at] === node ? at : kids.indexOf(node);
  for (let i = from + 1; i < kids.length; i++) {
    const tpc = els.get(kids[i].id);
    if (!tpc) continue;
    const w = wrapperOf(tpc);
    if (w.parentElement === container) return w;
  }
  return null;
}

function placeWrapper(container: HTMLElement, wrapper: HTMLElement, before: HTMLElement | null): boolean {
  if (wrapper.parentElement === container && wrapper.nextElementSibling === before) return false;
  container.insertBefore(wrapper, before);
  return true;
}

function indexTopics(els: Map<string, TopicElement>, root: Element): void {
  if ((root as TopicElement).nodeObj && root.classList.contains("zt-tpc")) els.set((root as TopicElement).nodeObj.id, root as TopicElement);
  for (const t of Array.from(root.querySelectorAll(".zt-tpc")) as TopicElement[]) if (t.nodeObj) els.set(t.nodeObj.id, t);
}

function dropTopics(zt: Zentrove, els: Map<string, TopicElement>, root: Element): void {
  for (const t of Array.from(root.querySelectorAll(".zt-tpc")) as TopicElement[]) {
    if (!t.nodeObj) continue;
    els.delete(t.nodeObj.id);
    zt.nodeIndex.delete(t.nodeObj.id);
  }
}

/** Removes a parent's children box and its expand button. */
function dropChildrenBox(zt: Zentrove, els: Map<string, TopicElement>, parentTopic: TopicElement): void {
  const top = parentTopic.parentElement as HTMLElement;
  const next = top.nextElementSibling;
  if (next && next.classList.contains("zt-children")) {
    dropTopics(zt, els, next);
    next.remove();
  }
  removeExpander(top);
}

/** Shows or hides a node's children in place. */
function toggleChildrenBox(zt: Zentrove, els: Map<string, TopicElement>, topic: TopicElement, node: NodeObj, expand: boolean): void {
  const top = topic.parentElement as HTMLElement;
  const wrapper = top.parentElement as HTMLElement;
  const epd = top.querySelector(":scope > .zt-epd") as (HTMLElement & { expanded?: boolean }) | null;
  if (epd) {
    epd.expanded = expand;
    epd.className = expand ? "zt-epd minus" : "zt-epd";
  }
  removeSubLines(wrapper);
  const existing = top.nextElementSibling;
  if (expand) {
    if (existing && existing.classList.contains("zt-children")) return;
    const box = zt.createChildren((node.children ?? []).map((c) => zt.createWrapper(c).grp));
    // Right after the parent box, as a fresh layout has it: a host's mark may follow.
    top.after(box);
    indexTopics(els, box);
  } else if (existing && existing.classList.contains("zt-children")) {
    dropTopics(zt, els, existing);
    existing.remove();
  }
}

/** Where a node shows under `parent`: the container to put its wrapper in, or null. */
function displayedContainer(zt: Zentrove, els: Map<string, TopicElement>, node: NodeObj, parent: NodeObj): HTMLElement | null {
  if (parent === zt.nodeData) return mainColumnFor(zt, node);
  const ptpc = els.get(parent.id);
  if (!ptpc || parent.expanded === false || !isDisplayed(parent)) return null;
  return childrenBoxFor(zt, ptpc, parent);
}

/** The engine's id index seen through a check that each entry is still in the page. */
function liveIndex(zt: Zentrove): Map<string, TopicElement> {
  const index = zt.nodeIndex;
  const get = (id: string): TopicElement | undefined => {
    const el = index.get(id);
    if (!el) return undefined;
    if (el.isConnected && el.nodeObj && el.nodeObj.id === id && zt.nodes.contains(el)) return el;
    index.delete(id);
    return undefined;
  };
  return {
    get,
    has: (id: string) => get(id) !== undefined,
    set: (id: string, el: TopicElement) => index.set(id, el),
    delete: (id: string) => index.delete(id),
  } as unknown as Map<string, TopicElement>;
}

/** The wrapper of a main branch, when it is drawn. */
function mainWrapperFor(zt: Zentrove, main: NodeObj | null): HTMLElement | null {
  if (!main) return null;
  const tpc = zt.nodeIndex.get(main.id);
  if (!tpc || !tpc.isConnected || tpc.nodeObj !== main) return null;
  const w = tpc.parentElement?.parentElement ?? null;
  return w && w.parentElement?.classList.contains("zt-main") ? w : null;
}

/** The model's nodes by id, as the operations look them up and change them. */
interface NodeLookup {
  get(id: string): NodeObj | undefined;
  set(id: string, node: NodeObj): void;
  delete(id: string): void;
}

/** What one patch carries from operation to operation. */
interface PatchRun {
  zt: Zentrove;
  /** The model's nodes by id (the first of an id in pre-order). */
  nodes: NodeLookup;
  /** The shown topics by id. */
  els: Map<string, TopicElement>;
  stats: PatchStats;
  /** Topics only re-rendered in place (no box built, moved, dropped or toggled). */
  rendered: TopicElement[];
  /** Whether boxes were built, moved, dropped or toggled. */
  reshaped: boolean;
  /** Notes that the patch reaches `n`'s main branch (or the root, which scopes it to all). */
  within(n: NodeObj | undefined): void;
  /** Forgets a removed subtree's nodes and topics. */
  forgetSubtree(n: NodeObj): void;
}

function applyInsert(run: PatchRun, op: Extract<NodePatchOp, { type: "insert" }>): void {
  const { zt } = run;
  const parent = run.nodes.get(op.parentId);
  if (!parent) return;
  run.within(parent);
  run.reshaped = true;
  const node = copy(op.node);
  const list = (parent.children ??= []);
  const at = Math.max(0, Math.min(op.index, list.length));
  list.splice(at, 0, node);
  linkParents(node, parent);
  const s = [node];
  while (s.length) {
    const x = s.pop()!;
    run.nodes.set(x.id, x);
    if (x.children) s.push(...x.children);
  }
  const container = displayedContainer(zt, run.els, node, parent);
  if (container) {
    const { grp } = zt.createWrapper(node);
    container.insertBefore(grp, nextDisplayedWrapper(run.els, container, node, parent, at));
    indexTopics(run.els, grp);
    run.stats.built++;
  }
}

function applyMove(run: PatchRun, op: Extract<NodePatchOp, { type: "move" }>): void {
  const { zt } = run;
  const node = run.nodes.get(op.id);
  const parent = run.nodes.get(op.parentId);
  if (!node || !parent) return;
  const oldParent = node.parent;
  run.within(oldParent);
  run.within(parent);
  run.reshaped = true;
  if (oldParent && oldParent.children) {
    const at = oldParent.children.indexOf(node);
    if (at >= 0) oldParent.children.splice(at, 1);
  }
  const list = (parent.children ??= []);
  const beforeNode = op.before === null ? null : run.nodes.get(op.before);
  const at = beforeNode ? list.indexOf(beforeNode) : -1;
  if (at < 0) list.push(node);
  else list.splice(at, 0, node);
  setParent(node, parent);
  const tpc = run.els.get(node.id);
  const container = displayedContainer(zt, run.els, node, parent);
  if (container) {
    const before = nextDisplayedWrapper(run.els, container, node, parent);
    if (tpc) {
      const w = wrapperOf(tpc);
      // A wrapper leaving the main level loses its sub-branch layer; linkDiv draws lines anew.
      removeSubLines(w);
      if (!container.classList.contains("zt-main")) demote(w);
      if (placeWrapper(container, w, before)) run.stats.moved++;
    } else {
      const { grp } = zt.createWrapper(node);
      container.insertBefore(grp, before);
      indexTopics(run.els, grp);
      run.stats.built++;
    }
  } else if (tpc) {
    const w = wrapperOf(tpc);
    dropTopics(zt, run.els, w);
    w.remove();
    run.stats.removed++;
  }
  if (oldParent && oldParent !== zt.nodeData && isDisplayed(oldParent) && run.els.has(oldParent.id) && !(oldParent.children ?? []).length) {
    dropChildrenBox(zt, run.els, run.els.get(oldParent.id)!);
  }
}

function applyRemove(run: PatchRun, op: Extract<NodePatchOp, { type: "remove" }>): void {
  const { zt } = run;
  const node = run.nodes.get(op.id);
  if (!node || !node.parent) return;
  const parent = node.parent;
  run.within(parent);
  run.reshaped = true;
  const tpc = run.els.get(node.id);
  if (tpc && isDisplayed(node)) {
    const w = wrapperOf(tpc);
    const box = w.parentElement;
    w.remove();
    run.stats.removed++;
    if ((parent.children ?? []).length === 1 && parent !== zt.nodeData && box && box.classList.contains("zt-children")) {
      removeExpander(box.previousElementSibling);
      box.remove();
    }
  }
  const at = (parent.children ?? []).indexOf(node);
  if (at >= 0) parent.children!.splice(at, 1);
  run.forgetSubtree(node);
}

function applyChildren(run: PatchRun, op: Extract<NodePatchOp, { type: "children" }>): void {
  const node = run.nodes.get(op.id);
  if (!node) return;
  run.within(node);
  if (op.present) node.children ??= [];
  else if (node.children && !node.children.length) delete node.children;
}

function applyUpdate(run: PatchRun, op: Extract<NodePatchOp, { type: "update" }>): void {
  const { zt } = run;
  const node = run.nodes.get(op.id);
  if (!node) return;
  run.within(node);
  const target = node as unknown as Record<string, unknown>;
  let render = false;
  for (const key of Object.keys(op.patch)) {
    if (key === "children" || key === "parent" || key === "expanded") continue;
    const v = (op.patch as Record<string, unknown>)[key];
    if (v === undefined) delete target[key];
    else target[key] = copy(v);
    if ((renderFields as readonly string[]).includes(key)) render = true;
  }
  const tpc = run.els.get(node.id);
  if (render && tpc) {
    if ("style" in op.patch) tpc.removeAttribute("style");
    zt.renderTopic(tpc, node);
    run.rendered.push(tpc);
    run.stats.rendered++;
  }
  if ("expanded" in op.patch) {
    const before = node.expanded !== false;
    const v = (op.patch as Record<string, unknown>).expanded as boolean | undefined;
    if (v === undefined) delete node.expanded;
    else node.expanded = v;
    const after = node.expanded !== false;
    // The root shows its main topics whatever its flag says: it has no children box to toggle.
    if (before !== after && tpc && node !== zt.nodeData && node.children && node.children.length && isDisplayed(node)) {
      toggleChildrenBox(zt, run.els, tpc, node, after);
      run.reshaped = true;
    }
  }
}

/** Sets every parent link of the live tree and indexes its nodes (the first of an id in pre-order). */
function walkNodes(root: NodeObj, nodes: Map<string, NodeObj>, gone: ReadonlySet<string>): void {
  const stack: NodeObj[] = [root];
  while (stack.length) {
    const n = stack.pop()!;
    if (!nodes.has(n.id) && !gone.has(n.id)) nodes.set(n.id, n);
    const kids = n.children;
    if (kids) {
      for (let i = kids.length - 1; i >= 0; i--) {
        setParent(kids[i], n);
        stack.push(kids[i]);
      }
    }
  }
}

/**
 * The live node of `id` through its shown topic, when its parent links lead to the root and each
 * parent lists it; otherwise undefined.
 */
function shownNode(zt: Zentrove, id: string): NodeObj | undefined {
  const tpc = zt.nodeIndex.get(id);
  const node = tpc && tpc.isConnected && zt.nodes.contains(tpc) ? tpc.nodeObj : undefined;
  if (!node || node.id !== id) return undefined;
  let depth = 0;
  for (let n = node; n !== zt.nodeData; n = n.parent!) {
    const p = n.parent;
    if (!p || !Array.isArray(p.children) || !p.children.includes(n) || ++depth > 100000) return undefined;
  }
  return node;
}

/**
 * The nodes by id as the operations look them up. By default one walk of the live tree indexes
 * them and sets every parent link first. With `indexed` the caller knows that no id repeats in the
 * live tree and that the engine's own links stand (history, having just compared the map with its
 * baseline): nodes are found through their topics, and the tree is walked only for one that is not
 * shown, so a patch of a few nodes costs no walk of a large map.
 */
function nodeLookup(zt: Zentrove, indexed: boolean): NodeLookup {
  const nodes = new Map<string, NodeObj>();
  const gone = new Set<string>();
  let walked = false;
  const walk = () => {
    walked = true;
    walkNodes(zt.nodeData, nodes, gone);
  };
  if (!indexed) {
    walk();
    return nodes;
  }
  const get = (id: string): NodeObj | undefined => {
    const hit = nodes.get(id);
    if (hit || walked || gone.has(id)) return hit;
    const shown = shownNode(zt, id);
    if (shown) {
      nodes.set(id, shown);
      return shown;
    }
    walk();
    return nodes.get(id);
  };
  return {
    get,
    set: (id, n) => {
      gone.delete(id);
      nodes.set(id, n);
    },
    delete: (id) => {
      gone.add(id);
      nodes.delete(id);
    },
  };
}

/**
 * Applies the operations in order; answers false, having changed nothing, on "resync". With
 * `indexed`, see `nodeLookup`.
 */
export function applyNodePatch(zt: Zentrove, ops: NodePatchOp[], linesChanged = false, indexed = false): boolean {
  const stats: PatchStats = { ops: ops.length, built: 0, moved: 0, removed: 0, rendered: 0 };
  Object.assign(lastPatchStats, stats);
  if (!zt.nodeData || ops.some((o) => o.type === "resync")) return false;
  delete zt.nodeData.parent;
  const nodes = nodeLookup(zt, indexed);
  const els = liveIndex(zt);
  // The one main branch every operation stays inside, if there is one: only its lines and the
  // main lines need drawing again (other branches draw relative to their own wrappers).
  let scopeMain: NodeObj | null = null;
  let scopeAll = false;
  const run: PatchRun = {
    zt,
    nodes,
    els,
    stats,
    // Topics only re-rendered in place: their lines can be redrawn alone.
    rendered: [],
    reshaped: false,
    within(n) {
      if (scopeAll) return;
      if (!n || n === zt.nodeData) {
        scopeAll = true;
        return;
      }
      let m = n;
      while (m.parent && m.parent !== zt.nodeData) m = m.parent;
      if (m.parent !== zt.nodeData || (scopeMain && scopeMain !== m)) scopeAll = true;
      else scopeMain = m;
    },
    forgetSubtree(n) {
      const s = [n];
      while (s.length) {
        const x = s.pop()!;
        nodes.delete(x.id);
        els.delete(x.id);
        zt.nodeIndex.delete(x.id);
        if (x.children) s.push(...x.children);
      }
    },
  };

  for (const op of ops) {
    switch (op.type) {
      case "insert":
        applyInsert(run, op);
        break;
      case "move":
        applyMove(run, op);
        break;
      case "remove":
        applyRemove(run, op);
        break;
      case "children":
        applyChildren(run, op);
        break;
      case "update":
        applyUpdate(run, op);
        break;
    }
  }
  // No walk of the whole tree again here: the walk above set every link, and each operation sets
  // the links it changes (an insert its subtree's, a move its node's; a removal leaves the others).
  Object.assign(lastPatchStats, stats);
  if (ops.length || linesChanged) {
    // Anything that reaches the root (a main branch added, moved or removed shifts the colours
    // of the others) redraws every branch.
    const scope = scopeAll ? null : mainWrapperFor(zt, scopeMain);
    redrawAfter(zt, "patch", [scope, run.rendered, run.reshaped]);
  }
  return true;
}
