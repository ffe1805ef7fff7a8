//! Node operations: each edits the model, patches the page in place and announces itself.
import type { Zentrove } from "./Zentrove";
import type { NodeObj, ReshapeOptions, TopicElement } from "./types";
import { normalizeNodeArg, repairNodeFields } from "./normalize";
import { cloneWithoutParent, isExpanded, isInSubtree, linkParents, renewIds, topmostNodes } from "./model";
import { addExpander, removeExpander, removeSubLines } from "./layout";
import { mainWrapperOf } from "./branch";
import { applyStyleEntry, cssPropertyName } from "./render";
import { demote } from "./demote";
import { afterHeldEdit, editFromOutside } from "./afterEdit";
import { redrawAfter } from "./redraw";
import { linksAfterRemoval } from "./removedLinks";
import { keepSummaryRuns } from "./summaries/keepRuns";
import { wholeTree } from "./focus";
import { placementDepthFault, treeDepth } from "./depth";

function wrapperOf(tpc: TopicElement): HTMLElement {
  return tpc.parentElement!.parentElement as HTMLElement;
}

function isRootOfView(zt: Zentrove, tpc: TopicElement): boolean {
  return tpc.nodeObj === zt.nodeData;
}

function isMainNode(zt: Zentrove, tpc: TopicElement): boolean {
  return !!tpc.nodeObj.parent && tpc.nodeObj.parent === zt.nodeData;
}

function columnOf(tpc: TopicElement): HTMLElement | null {
  return (wrapperOf(tpc).parentElement as HTMLElement | null) ?? null;
}

/** Puts a moved node on the side of the root that `side` names; none lets the layout choose. */
function takeSide(node: NodeObj, side: number | undefined): void {
  if (side === undefined) delete node.direction;
  else node.direction = side;
}

function column(zt: Zentrove, cls: "lhs" | "rhs" | "down"): HTMLElement {
  return zt.nodes.querySelector(`:scope > .zt-main.${cls}`) as HTMLElement;
}

/**
 * Runs a change of the child lists of `parents` under the summary rule, so every summary over
 * those children stays on its topics in the same step as the change.
 */
function keepingRuns<T>(zt: Zentrove, parents: readonly (NodeObj | null | undefined)[], change: () => T): T {
  const kept = keepSummaryRuns(zt.summaries, parents, change);
  if (kept.changed) zt.summaries = kept.summaries;
  return kept.result;
}

/** Forgets the index entries of a removed subtree. */
function forget(zt: Zentrove, node: NodeObj): void {
  const stack = [node];
  while (stack.length) {
    const n = stack.pop()!;
    zt.nodeIndex.delete(n.id);
    if (n.children) stack.push(...n.children);
  }
}

/**
 * Attaches a wrapper under a target topic (the shared rule of addChild, copyNodes, moveNodesIn).
 * Answers the scope for the line redraw: the main wrapper that holds it (under the root, the
 * wrapper itself), or null for all lines.
 */
function attachUnder(zt: Zentrove, target: TopicElement, wrapper: HTMLElement, node: NodeObj): HTMLElement | null {
  if (!isRootOfView(zt, target)) {
    removeSubLines(wrapper);
    demote(wrapper);
    const top = target.parentElement!;
    const epd = top.children[1];
    if (epd && epd.classList.contains("zt-epd")) {
      let box = wrapperOf(target).children[1] as HTMLElement | undefined;
      if (!box || !box.classList.contains("zt-children")) {
        box = zt.createChildren([]);
        top.after(box);
      }
      box.appendChild(wrapper);
    } else {
      const box = zt.createChildren([wrapper]);
      addExpander(top, true);
      top.after(box);
    }
    return mainWrapperOf(wrapper) ?? null;
  }
  let col: HTMLElement;
  if (zt.direction === 0) col = column(zt, "lhs");
  else if (zt.direction === 3) col = column(zt, "down");
  else if (zt.direction === 2) {
    const l = column(zt, "lhs");
    const r = column(zt, "rhs");
    if (l.children.length <= r.children.length) {
      col = l;
      node.direction = 0;
    } else {
      col = r;
      node.direction = 1;
    }
  } else col = column(zt, "rhs");
  col.appendChild(wrapper);
  // A new main wrapper is its own scope: the other branches keep their lines (those whose palette
  // colour it moved are recoloured by the redraw), as for a main topic inserted beside another.
  return wrapper;
}

/** Expands a collapsed target of "in" silently and answers its current element. */
function openTarget(zt: Zentrove, target: TopicElement): TopicElement {
  const node = target.nodeObj;
  if (isExpanded(node)) return target;
  if (node.children && node.children.length) {
    zt.expandNode(target, true, { silent: true });
    return zt.findEle(node.id);
  }
  // A leaf marked collapsed shows its first child at once: keep the model equal to the page.
  node.expanded = true;
  return target;
}

/** Removes a node's wrapper and tidies its parent's box when that box is left empty. */
export function removeNodeWrapper(tpc: TopicElement, siblingsLeft: number): void {
  const wrapper = wrapperOf(tpc);
  const container = wrapper.parentElement;
  wrapper.remove();
  if (siblingsLeft === 0 && container && container.classList.contains("zt-children")) {
    removeExpander(container.previousElementSibling);
    container.remove();
  }
}

/** Removes a main node's sub-branch layer; nothing for other topics. */
export function rmSubline(this: Zentrove, tpc: TopicElement): void {
  if (!tpc || !tpc.parentElement) return;
  const wrapper = tpc.parentElement.parentElement;
  if (!wrapper || !wrapper.classList.contains("zt-wrapper") || !wrapper.parentElement?.classList.contains("zt-main")) return;
  removeSubLines(wrapper);
}

// Style properties that repaint a topic but never move or resize a box.
const PAINT_ONLY = new Set(["color", "background", "background-color", "text-decoration-color", "outline-color", "caret-color"]);

/** The style keys whose values differ between two style records, or null when one moves a box. */
function paintOnlyChanges(before: Record<string, unknown>, after: Record<string, unknown>): string[] | null {
  const keys: string[] = [];
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (before[key] === after[key]) continue;
    const name = cssPropertyName(key);
    if (!name || !PAINT_ONLY.has(name)) return null;
    keys.push(key);
  }
  return keys;
}

// Fields the topic does not show: a patch of these alone leaves the page as it is.
const UNSHOWN_FIELDS = new Set(["note", "metadata"]);

/**
 * Merges a patch into a node and renders its topic again. A change of colours only is written
 * onto the topic as it stands: nothing moves, so nothing is laid out or measured again; a change
 * of a note alone touches nothing on the page. `options.join` names the typing session the change
 * belongs to, which the history makes one step of.
 */
export function reshapeNode(this: Zentrove, tpc: TopicElement, patch: Partial<NodeObj>, options?: ReshapeOptions): void {
  if (!tpc || !tpc.nodeObj || !patch || typeof patch !== "object") return;
  const node = tpc.nodeObj;
  // The node's own fields before the change; its subtree is not part of it.
  const { children: _children, ...own } = node;
  const origin = cloneWithoutParent(own);
  const styleBefore: Record<string, unknown> = { ...(node.style ?? {}) };
  const merged: Record<string, unknown> = { ...patch };
  if (node.style && patch.style) merged.style = { ...node.style, ...patch.style };
  const target = node as unknown as Record<string, unknown>;
  for (const key of Object.keys(merged)) {
    // The tree's shape and the node's identity are not fields: other operations change them.
    if (key === "parent" || key === "children" || key === "id") continue;
    if (merged[key] === undefined) delete target[key];
    else target[key] = merged[key];
  }
  repairNodeFields(node);
  const keys = Object.keys(patch);
  const painted = keys.every((k) => k === "style") ? paintOnlyChanges(styleBefore, { ...(node.style ?? {}) }) : null;
  if (painted && tpc.isConnected) restyleTopic(this, tpc, painted, (node.style ?? {}) as Record<string, unknown>);
  else if (!keys.length || !keys.every((k) => UNSHOWN_FIELDS.has(k))) {
    this.renderTopic(tpc, node);
    redrawAfter(this, "reshapeNode", [tpc]);
  }
  const join = options && typeof options.join === "string" && options.join !== "" ? options.join : undefined;
  this.bus.fire("operation", join ? { name: "reshapeNode", target: node, origin, join } : { name: "reshapeNode", target: node, origin });
}

/**
 * Writes changed colours onto a topic in place. The branch's remembered drawing does not count
 * the writes as a change (they move no box), and the redraw event still tells views that picture
 * the map that its look changed.
 */
function restyleTopic(zt: Zentrove, tpc: TopicElement, keys: readonly string[], style: Record<string, unknown>): void {
  redrawAfter(zt, "repaintTopic", [tpc, () => keys.forEach((key) => applyStyleEntry(tpc, key, style[key] ?? ""))]);
}

/**
 * Whether putting subtrees `depth` levels deep at `target` (as children, or in its place or beside
 * it) would take the map past the depth limit. Such an edit is refused before anything changes;
 * the engine says why on its bus ("tooDeep").
 */
export function refusedForDepth(zt: Zentrove, target: NodeObj, depth: number, asChild: boolean): boolean {
  const fault = placementDepthFault(zt, target, depth, asChild);
  if (!fault) return false;
  console.warn(`Zentrove: ${fault.message}`);
  zt.bus.fire("tooDeep", fault);
  return true;
}

/** The levels of the deepest of the subtrees (records only count). */
export const deepestOf = (nodes: unknown[]) => nodes.reduce<number>((d, n) => Math.max(d, treeDepth(n)), 0);

/** A node record handed in from outside is repaired before use; one that is no record is refused. */
function acceptNodeArg(zt: Zentrove, nodeObj: unknown): boolean {
  if (nodeObj == null || normalizeNodeArg(nodeObj, wholeTree(zt))) return true;
  console.warn("Zentrove: the node to insert is not a node record");
  return false;
}

/** Inserts a new node before or after a reference node. */
export async function insertSibling(
  this: Zentrove,
  position: "before" | "after",
  el?: TopicElement,
  nodeObj?: NodeObj,
): Promise<void> {
  if (!acceptNodeArg(this, nodeObj)) return;
  const ref = el ?? this.currentNode;
  if (!ref || !ref.nodeObj) return;
  if (isRootOfView(this, ref)) return this.addChild(ref, nodeObj);
  if (this.direction === 2 && isMainNode(this, ref)) {
    const l = column(this, "lhs");
    const r = column(this, "rhs");
    if (!l.children.length || !r.children.length) return this.addChild(this.findEle(this.nodeData.id), nodeObj);
  }
  if (refusedForDepth(this, ref.nodeObj, nodeObj ? treeDepth(nodeObj) : 1, false)) return;
  const node = nodeObj ?? this.generateNewObj();
  if (isMainNode(this, ref)) node.direction = columnOf(ref)?.classList.contains("lhs") ? 0 : 1;
  const parent = ref.nodeObj.parent!;
  const siblings = parent.children;
  const at = siblings ? siblings.indexOf(ref.nodeObj) : -1;
  if (!siblings || at < 0) {
    console.warn("Zentrove: the topic is no longer in the map");
    return;
  }
  keepingRuns(this, [parent], () => {
    siblings.splice(position === "before" ? at : at + 1, 0, node);
    // Only the new subtree needs links: a walk of the whole tree per step grows with the map.
    linkParents(node, parent);
  });
  const { grp, tpc } = this.createWrapper(node);
  const refWrapper = wrapperOf(ref);
  if (position === "before") refWrapper.before(grp);
  else refWrapper.after(grp);
  // A new main wrapper is its own scope, so it gets its (empty) sub-branch layer like a layout gives it.
  redrawAfter(this, "insertSibling", [mainWrapperOf(grp)], { edit: nodeObj ? null : tpc, added: tpc });
  if (!nodeObj) this.editTopic(tpc);
  this.bus.fire("operation", { name: "insertSibling", position, target: node });
  this.selectNode(tpc, true);
}

/** Inserts a new node between a node and its parent. */
export function insertParent(this: Zentrove, el?: TopicElement, nodeObj?: NodeObj): void {
  if (!acceptNodeArg(this, nodeObj)) return;
  const ref = el ?? this.currentNode;
  if (!ref || !ref.nodeObj || isRootOfView(this, ref) || !ref.nodeObj.parent) return;
  // The branch moves one level down under the new node.
  if (refusedForDepth(this, ref.nodeObj, treeDepth(ref.nodeObj) + 1, false)) return;
  const refWrapper = wrapperOf(ref);
  removeSubLines(refWrapper);
  demote(refWrapper);
  const node = nodeObj ?? this.generateNewObj();
  if (isMainNode(this, ref)) node.direction = columnOf(ref)?.classList.contains("lhs") ? 0 : 1;
  const parent = ref.nodeObj.parent;
  const siblings = parent.children!;
  keepingRuns(this, [parent], () => {
    siblings[siblings.indexOf(ref.nodeObj)] = node;
    node.children = [ref.nodeObj];
    if (node.expanded === false) delete node.expanded;
    linkParents(node, parent);
  });
  const { grp, top, tpc } = this.createWrapper(node, true);
  addExpander(top, true);
  refWrapper.after(grp);
  const box = this.createChildren([refWrapper]);
  top.after(box);
  redrawAfter(this, "insertParent", [], { edit: nodeObj ? null : tpc });
  if (!nodeObj) this.editTopic(tpc);
  this.bus.fire("operation", { name: "insertParent", target: node });
  this.selectNode(tpc, true);
}

/** Appends a new child to a node. */
export function addChild(this: Zentrove, el?: TopicElement, nodeObj?: NodeObj): void {
  if (!acceptNodeArg(this, nodeObj)) return;
  let target = el ?? this.currentNode;
  if (!target || !target.nodeObj) return;
  if (refusedForDepth(this, target.nodeObj, nodeObj ? treeDepth(nodeObj) : 1, true)) return;
  target = openTarget(this, target);
  const node = nodeObj ?? this.generateNewObj();
  const parent = target.nodeObj;
  (parent.children ??= []).push(node);
  linkParents(node, parent);
  const { grp, tpc } = this.createWrapper(node);
  const scope = attachUnder(this, target, grp, node);
  // The editor's place and the scroll check's are read with the lines' measures, before their writes.
  redrawAfter(this, "addChild", [scope], { edit: nodeObj ? null : tpc, added: tpc });
  // The history, the editor and the selection follow the change; a caller holding the engine (the
  // agent bridge) answers before them. A child added from outside leaves the user's selection.
  const select = !editFromOutside(this);
  afterHeldEdit(this, () => {
    this.bus.fire("operation", { name: "addChild", target: node });
    if (!nodeObj) this.editTopic(tpc);
    if (select) this.selectNode(tpc, true);
  });
}

/** Appends copies (fresh ids) of the sources' nodes to a target's children. */
export function copyNodes(this: Zentrove, sources: { nodeObj: NodeObj }[], el: TopicElement): void {
  if (!el || !el.nodeObj || !sources) return;
  if (refusedForDepth(this, el.nodeObj, deepestOf(sources.filter((src) => src && src.nodeObj).map((src) => src.nodeObj)), true)) return;
  let target = el;
  const copies: NodeObj[] = [];
  const topics: TopicElement[] = [];
  let scopeAll = false;
  let scope: HTMLElement | null = null;
  for (const source of sources) {
    if (!source || !source.nodeObj) continue;
    if (!copies.length) target = openTarget(this, target);
    let copy: NodeObj;
    try {
      copy = cloneWithoutParent(source.nodeObj);
    } catch {
      continue; // a record that cannot be copied (a cycle) is no node to paste
    }
    if (!normalizeNodeArg(copy)) continue;
    renewIds(copy);
    (target.nodeObj.children ??= []).push(copy);
    // Only the copy needs links: the rest of the tree keeps its own.
    linkParents(copy, target.nodeObj);
    const { grp, tpc } = this.createWrapper(copy);
    const s = attachUnder(this, target, grp, copy);
    // Copies under the root are main branches of their own: more than one, and the map is the scope.
    if (s === null || (scope && s !== scope)) scopeAll = true;
    scope = s;
    copies.push(copy);
    topics.push(tpc);
  }
  if (!copies.length) return;
  redrawAfter(this, "copyNodes", [scopeAll ? null : scope]);
  this.bus.fire("operation", { name: "copyNodes", target: copies });
  this.unselectNodes(this.currentNodes);
  this.selectNodes(topics);
}

/**
 * Removes the nodes of the given topics (topmost ones only; the root of the view is never removed,
 * and a selected root does not keep its selected descendants), with the arrows that touch them and
 * the summaries they leave without children, in the same step.
 */
export function removeNodes(this: Zentrove, elements: TopicElement[]): void {
  const kept = topmostNodes((elements ?? []).filter((e) => e && e.nodeObj && e.nodeObj !== this.nodeData));
  if (!kept.length) return;
  const removed: NodeObj[] = [];
  // Removals inside one main branch redraw that branch alone; a main topic removed shifts the
  // colours of the others, so that redraws every branch.
  let scope: HTMLElement | null | undefined;
  for (const tpc of kept) {
    const mw = isMainNode(this, tpc) ? null : mainWrapperOf(tpc);
    scope = scope === undefined || scope === mw ? mw : null;
  }
  keepingRuns(
    this,
    kept.map((tpc) => tpc.nodeObj.parent),
    () => {
      for (const tpc of kept) {
        const node = tpc.nodeObj;
        const siblings = node.parent!.children!;
        const at = siblings.indexOf(node);
        if (at >= 0) siblings.splice(at, 1);
        removeNodeWrapper(tpc, siblings.length);
        forget(this, node);
        removed.push(node);
      }
    },
  );
  const links = linksAfterRemoval(this.arrows, this.summaries, removed);
  if (links.changed) {
    this.arrows = links.arrows;
    this.summaries = links.summaries;
  }
  const last = removed[removed.length - 1].parent!;
  try {
    this.selectNode(this.findEle(last.id));
  } catch {
    // The parent can be gone too when an ancestor of it was removed in the same call.
  }
  redrawAfter(this, "removeNodes", [scope && scope.isConnected ? scope : null]);
  this.bus.fire("operation", { name: "removeNodes", target: removed });
}

type MoveKind = "in" | "before" | "after";

/** Whether a move of `nodes` to `target` keeps every subtree in the tree. */
function moveAllowed(zt: Zentrove, kind: MoveKind, nodes: NodeObj[], target: NodeObj): boolean {
  if ((kind === "before" || kind === "after") && target === zt.nodeData) return false;
  // A node moved into its own subtree would detach the whole branch from the tree.
  return !nodes.some((n) => isInSubtree(target, n));
}

function moveNodes(zt: Zentrove, kind: MoveKind, elements: TopicElement[], el: TopicElement): void {
  if (!el || !el.nodeObj) return;
  let list = topmostNodes((elements ?? []).filter((e) => e && e.nodeObj));
  if (!list.length) return;
  if (!moveAllowed(zt, kind, list.map((e) => e.nodeObj), el.nodeObj)) {
    console.warn("Zentrove: a node cannot be moved into its own branch");
    return;
  }
  if (refusedForDepth(zt, el.nodeObj, deepestOf(list.map((e) => e.nodeObj)), kind === "in")) return;
  let target = el;
  if (kind === "in") target = openTarget(zt, target);
  if (kind === "after") list = list.slice().reverse();
  const tNode = target.nodeObj;
  const tMainLevel = tNode === zt.nodeData || tNode.parent === zt.nodeData;
  const left: HTMLElement[] = [];
  const parents = list.map((e) => e.nodeObj.parent);
  parents.push(kind === "in" ? tNode : tNode.parent);
  keepingRuns(zt, parents, () => {
    for (const tpc of list) {
      const node = tpc.nodeObj;
      const from = node.parent!.children!;
      from.splice(from.indexOf(node), 1);
      if (tMainLevel) takeSide(node, tNode.direction);
      const wrapper = wrapperOf(tpc);
      const container = wrapper.parentElement as HTMLElement;
      if (kind === "in") {
        (tNode.children ??= []).push(node);
        attachUnder(zt, target, wrapper, node);
      } else {
        if (node.direction !== undefined) takeSide(node, tNode.direction);
        const siblings = tNode.parent!.children!;
        const at = siblings.indexOf(tNode);
        siblings.splice(kind === "before" ? at : at + 1, 0, node);
        removeSubLines(wrapper);
        if (tNode.parent !== zt.nodeData) demote(wrapper);
        const tw = wrapperOf(target);
        if (kind === "before") tw.before(wrapper);
        else tw.after(wrapper);
      }
      if (container && !left.includes(container)) left.push(container);
    }
    linkParents(zt.nodeData);
  });
  for (const container of left) {
    if (container.children.length || !container.classList.contains("zt-children")) continue;
    removeExpander(container.previousElementSibling);
    container.remove();
  }
  const name = kind === "in" ? "moveNodesIn" : kind === "before" ? "moveNodesBefore" : "moveNodesAfter";
  redrawAfter(zt, name, []);
  zt.scrollIntoView(list[list.length - 1]);
  zt.bus.fire("operation", { name, target: list.map((e) => e.nodeObj), destination: tNode });
}

/** Moves nodes in as the target's last children. */
export function moveNodesIn(this: Zentrove, elements: TopicElement[], target: TopicElement): void {
  moveNodes(this, "in", elements, target);
}
/** Moves nodes just before the target. */
export function moveNodesBefore(this: Zentrove, elements: TopicElement[], target: TopicElement): void {
  moveNodes(this, "before", elements, target);
}
/** Moves nodes just after the target, in their given order. */
export function moveNodesAfter(this: Zentrove, elements: TopicElement[], target: TopicElement): void {
  moveNodes(this, "after", elements, target);
}

function neighbour(zt: Zentrove, tpc: TopicElement, step: -1 | 1): TopicElement | null {
  const node = tpc.nodeObj;
  const siblings = node.parent!.children!;
  const sameSideOnly = zt.direction === 2 && node.parent === zt.nodeData;
  for (let i = siblings.indexOf(node) + step; i >= 0 && i < siblings.length; i += step) {
    const s = siblings[i];
    if (sameSideOnly && s.direction !== node.direction) continue;
    return zt.findEle(s.id);
  }
  return null;
}

/** Moves a node one place up among its (same-side) siblings. */
export function moveUpNode(this: Zentrove, el?: TopicElement): void {
  const tpc = el ?? this.currentNode;
  if (!tpc || !tpc.nodeObj || !tpc.nodeObj.parent) return;
  const other = neighbour(this, tpc, -1);
  if (other) moveNodes(this, "before", [tpc], other);
}

/** Moves a node one place down among its (same-side) siblings. */
export function moveDownNode(this: Zentrove, el?: TopicElement): void {
  const tpc = el ?? this.currentNode;
  if (!tpc || !tpc.nodeObj || !tpc.nodeObj.parent) return;
  const other = neighbour(this, tpc, 1);
  if (other) moveNodes(this, "after", [tpc], other);
}

/** Starts inline editing of a topic, unless it shows raw HTML. */
export function beginEdit(this: Zentrove, el?: TopicElement): void {
  const tpc = el ?? this.currentNode;
  if (!tpc || !tpc.nodeObj) return;
  if (tpc.nodeObj.dangerouslySetInnerHTML) return;
  this.editTopic(tpc);
}

/** Sets a topic's text as plain text, without an operation: no undo step records it. */
export function setNodeTopic(this: Zentrove, tpc: TopicElement, text: string): void {
  if (!tpc || !tpc.nodeObj) return;
  text = text == null ? "" : String(text);
  if (tpc.text) tpc.text.textContent = text;
  tpc.nodeObj.topic = text;
  redrawAfter(this, "setNodeTopic", [tpc]);
  // Undo and redo keep this change wherever they go; a caller holding the engine answers first.
  afterHeldEdit(this, () => this.bus.fire("unrecordedChange"));
}

/** How `changeRecords` records its change. */
export interface ChangeRecordsOptions {
  /** The step's name in the history (default "changeRecords"). */
  name?: string;
  /** Whether the map is drawn anew after the change (default true); false when nothing shown changed. */
  redraw?: boolean;
}

/**
 * A change of the map's records that no operation makes (the host's insert of pasted topics):
 * runs `change`, draws the map anew and announces the change as an undo step of its own, which
 * touched `nodes`. Without the announcement the history could not tell the change from the next
 * step's, and an undo before that step would take it away unrecorded.
 */
export function changeRecords(this: Zentrove, nodes: NodeObj[], change: () => void, options: ChangeRecordsOptions = {}): void {
  const selected = (this.currentNodes ?? []).map((t) => t.nodeObj.id);
  change();
  if (options.redraw !== false) this.refresh();
  const step = { name: options.name ?? "changeRecords", nodes: nodes.map((n) => n.id), selected };
  afterHeldEdit(this, () => this.bus.fire("unrecordedChange", { step }));
}
