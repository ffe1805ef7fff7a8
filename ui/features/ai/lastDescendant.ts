//! The node at the far end of a tree: where the newest lines of a growing answer land.

import type { NodeObj } from "@engine/types";

/** Follows the last child until a node has none; the node itself when it has no children. */
export function lastDescendant(node: NodeObj | null | undefined): NodeObj | undefined {
  if (!node) return undefined;
  let at = node;
  while (at.children && at.children.length > 0) at = at.children[at.children.length - 1];
  return at;
}
