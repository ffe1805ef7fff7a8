//! Tree helpers over `NodeObj` and the map's text form.
import type { NodeObj, TopicElement } from "./types";

// Ids made within one millisecond share their time part; those are remembered so none repeats
// (a large paste makes thousands in one millisecond).
let issuedAt = -1;
const issued = new Set<string>();

/** A new node id: the time in base 36, then six random base-36 digits; never one given before. */
export function generateNodeId(): string {
  const now = Date.now();
  if (now !== issuedAt) {
    issuedAt = now;
    issued.clear();
  }
  for (;;) {
    let rand = Math.random().toString(36).slice(2);
    // A fraction with few digits (rare) is padded so the id keeps its length.
    while (rand.length < 6) rand += Math.random().toString(36).slice(2);
    const id = now.toString(36) + rand.slice(0, 6);
    if (!issued.has(id)) {
      issued.add(id);
      return id;
    }
  }
}

/** The node with `id` in the subtree of `node` (first match in pre-order), or null. */
export function getObjById(id: string, node: NodeObj | null | undefined): NodeObj | null {
  if (!node) return null;
  if (node.id === id) return node;
  if (node.children) {
    for (const child of node.children) {
      const hit = getObjById(id, child);
      if (hit) return hit;
    }
  }
  return null;
}

/**
 * Links `node` to the node holding it. The link is not enumerable, so the JSON writer, spreads and
 * key walks never see it: the map's text needs no copy without the links. An existing own link
 * keeps its attributes on assignment.
 */
export function setParent(node: NodeObj, parent: NodeObj): void {
  if (Object.prototype.hasOwnProperty.call(node, "parent") && !Object.prototype.propertyIsEnumerable.call(node, "parent")) node.parent = parent;
  else Object.defineProperty(node, "parent", { value: parent, writable: true, configurable: true, enumerable: false });
}

/** Sets the runtime `parent` links of a subtree; the root of the call gets `parent`. */
export function linkParents(node: NodeObj, parent?: NodeObj): void {
  // Iterative so that very deep maps do not exhaust the stack; two stacks side by side rather
  // than a pair per node.
  const nodes: NodeObj[] = [node];
  const parents: (NodeObj | undefined)[] = [parent];
  while (nodes.length) {
    const n = nodes.pop()!;
    const p = parents.pop();
    if (p) setParent(n, p);
    else delete n.parent;
    const kids = n.children;
    if (kids) {
      for (let i = kids.length - 1; i >= 0; i--) {
        nodes.push(kids[i]);
        parents.push(n);
      }
    }
  }
}

/** Sets `expanded` on a node and `level` levels below it; deeper nodes are collapsed. */
export function setExpandedRecursive(node: NodeObj, expanded: boolean, level?: number): void {
  node.expanded = expanded;
  if (!node.children) return;
  for (const child of node.children) {
    if (level === undefined) setExpandedRecursive(child, expanded);
    else if (level > 0) setExpandedRecursive(child, expanded, level - 1);
    else setExpandedRecursive(child, false);
  }
}

/** Gives a node and all its descendants fresh ids. */
export function renewIds(node: NodeObj): void {
  const stack = [node];
  while (stack.length) {
    const n = stack.pop()!;
    n.id = generateNodeId();
    if (n.children) for (const child of n.children) stack.push(child);
  }
}

/** Deep copy in which no key named `parent` remains. */
export function cloneWithoutParent<T>(value: T): T {
  return JSON.parse(JSON.stringify(value, (key, v) => (key === "parent" ? undefined : v)));
}

/** Whether a member is an engine link to a parent object: a `parent` that is not a text (a summary's parent id stays). */
function isParentLink(key: string, v: unknown): boolean {
  return key === "parent" && typeof v !== "string";
}

const dropParentLinks = (key: string, v: unknown) => (isParentLink(key, v) ? undefined : v);

// Deeper values (or a cycle) are left to the writer with its replacer.
const PLAIN_DEPTH = 2000;

/**
 * True when the JSON writer would write `value` the same with and without leaving out `parent`
 * links: no own enumerable `parent` that is not a text at any depth, only plain records and lists,
 * nothing with a JSON form of its own. Links set by `setParent` are not enumerable and pass.
 */
export function freeOfParentLinks(value: unknown, depth = 0): boolean {
  if (typeof value !== "object" || value === null) return true;
  if (depth > PLAIN_DEPTH) return false;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) if (!freeOfParentLinks(value[i], depth + 1)) return false;
    return true;
  }
  const proto = Object.getPrototypeOf(value);
  if (proto !== Object.prototype && proto !== null) return false;
  if (typeof (value as { toJSON?: unknown }).toJSON === "function") return false;
  const record = value as Record<string, unknown>;
  for (const key in record) {
    const v = record[key];
    if (v !== undefined && isParentLink(key, v)) return false;
    if (typeof v === "object" && v !== null && !freeOfParentLinks(v, depth + 1)) return false;
  }
  return true;
}

/**
 * A copy of a JSON value without the engine's links to parent objects, as `stringifyData` writes it:
 * a `parent` that is not a text is left out at any depth, lists and records are copied, and an
 * object with a JSON form of its own is left to the writer.
 */
export function withoutParentLinks(value: unknown): unknown {
  if (typeof value !== "object" || value === null) return value;
  if (Array.isArray(value)) return value.map(withoutParentLinks);
  if (typeof (value as { toJSON?: unknown }).toJSON === "function") return value;
  const source = value as Record<string, unknown>;
  const copy: Record<string, unknown> = {};
  for (const key of Object.keys(source)) {
    const item = source[key];
    if (!isParentLink(key, item)) copy[key] = withoutParentLinks(item);
  }
  return copy;
}

/** JSON text; `parent` goes unless it is a text (a summary's parent id). */
export function stringifyData(value: unknown): string {
  // The plain writer, without a call into the page's code for every key, when no link is in sight.
  return freeOfParentLinks(value) ? JSON.stringify(value) : JSON.stringify(value, dropParentLinks);
}

/** The elements an operation on a set of nodes acts on: no root, no node below another. */
export function topmostNodes<T extends { nodeObj: NodeObj }>(elements: T[]): T[] {
  const set = new Set(elements.map((e) => e.nodeObj));
  return elements.filter((e) => {
    const node = e.nodeObj;
    if (!node.parent) return false;
    for (let p: NodeObj | undefined = node.parent; p; p = p.parent) if (set.has(p)) return false;
    return true;
  });
}

/** True when the node counts as expanded (anything but an explicit false). */
export function isExpanded(node: NodeObj): boolean {
  return node.expanded !== false;
}

/** True when `node` is `ancestor` or lies in its subtree (by `parent` links). */
export function isInSubtree(node: NodeObj, ancestor: NodeObj): boolean {
  for (let p: NodeObj | undefined = node; p; p = p.parent) if (p === ancestor) return true;
  return false;
}

export type { TopicElement };

/**
 * Repairs what outside map data can get wrong in a way that would stop drawing:
 * a `children` that is not a list of records, an id that is not a text. Answers whether
 * anything was changed.
 */
export function normalizeTree(root: NodeObj): boolean {
  let changed = false;
  const stack: NodeObj[] = [root];
  while (stack.length) {
    const n = stack.pop()!;
    if (typeof n.id !== "string") {
      n.id = n.id == null ? generateNodeId() : String(n.id);
      changed = true;
    }
    const kids = (n as { children?: unknown }).children;
    if (kids === undefined) continue;
    if (!Array.isArray(kids)) {
      delete n.children;
      changed = true;
      continue;
    }
    const clean = kids.filter((k) => k && typeof k === "object" && !Array.isArray(k)) as NodeObj[];
    if (clean.length !== kids.length) {
      n.children = clean;
      changed = true;
    }
    for (const k of clean) stack.push(k);
  }
  return changed;
}
