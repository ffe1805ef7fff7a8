//! Searching the open map by topic text or tag, and showing a hit.

import type { Zentrove } from "@engine/Zentrove";
import type { NodeObj } from "@engine/types";
import { findNodeById } from "@app/library/tree";

/**
 * The ids of the nodes that match, in pre-order. A query starting with "#" looks at string tags
 * only; any other query at topics. Neither needle is trimmed.
 */
export function searchNodes(root: NodeObj | undefined | null, query: string): string[] {
  if (!root || query.trim() === "") return [];
  const tagQuery = query.startsWith("#");
  const needle = (tagQuery ? query.slice(1) : query).toLowerCase();
  const hits: string[] = [];
  const visit = (node: NodeObj) => {
    const match = tagQuery
      ? Array.isArray(node.tags) && node.tags.some((tag) => typeof tag === "string" && tag.toLowerCase().includes(needle))
      : typeof node.topic === "string" && node.topic !== "" && node.topic.toLowerCase().includes(needle);
    if (match) hits.push(node.id);
    if (Array.isArray(node.children)) for (const child of node.children) visit(child);
  };
  visit(root);
  return hits;
}

/**
 * Selects a hit, expanding every collapsed branch above it first. The expansion is written into
 * the nodes directly: no operation, no unsaved mark, no history entry.
 */
export function showHit(zt: Zentrove, id: string): void {
  if (!zt.nodeData) return;
  const node = findNodeById(zt.nodeData, id);
  if (!node) return;
  let changed = false;
  for (let up = node.parent; up; up = up.parent) {
    if (up.expanded !== true) {
      up.expanded = true;
      changed = true;
    }
  }
  if (changed) zt.refresh();
  try {
    zt.selectNode(zt.findEle(id));
  } catch (error) {
    console.warn("Search hit is not shown", error);
  }
}
