//! Depth-first searches of a node tree, each node before its children.

import type { NodeObj } from "./types";

/** The first result the matcher gives, visiting the node, then its children in order. */
export function findInTree<R>(node: NodeObj, query: string, matcher: (node: NodeObj, query: string) => R | undefined): R | undefined {
  const own = matcher(node, query);
  if (own !== undefined) return own;
  if (!Array.isArray(node.children)) return undefined;
  for (const child of node.children) {
    const found = findInTree(child, query, matcher);
    if (found !== undefined) return found;
  }
  return undefined;
}

/** The first topic that contains the text (case-sensitive). */
export function findTopicContaining(tree: NodeObj, text: string): string | undefined {
  return findInTree(tree, text, (n, q) => (typeof n.topic === "string" && n.topic.includes(q) ? n.topic : undefined));
}

/** The tag when some node carries it as a plain-text tag. */
export function findNodeTag(tree: NodeObj, tag: string): string | undefined {
  return findInTree(tree, tag, (n, q) => (Array.isArray(n.tags) && n.tags.some((t) => t === q) ? q : undefined));
}

/** The node with that id. */
export function findNodeById(tree: NodeObj, id: string): NodeObj | undefined {
  return findInTree(tree, id, (n, q) => (n.id === q ? n : undefined));
}
