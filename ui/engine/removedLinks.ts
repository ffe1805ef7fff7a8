//! What removing nodes does to the arrows and summaries that name them.
import type { Arrow, NodeObj, Summary } from "./types";

/** Where one removed node stood: its parent's id and its index among the parent's children then. */
export interface RemovedPlace {
  node: NodeObj;
  parentId: string;
  index: number;
}

/**
 * The arrows and summaries left once the nodes at `places` (with their subtrees) are gone: arrows
 * touching a removed node go, summaries of a removed parent or whose whole run was removed go, and
 * a run that keeps some children is renumbered to cover the same children as before. The summaries
 * kept are the same records, renumbered in place; `changed` says whether anything went or moved.
 */
export function linksAfterRemoval(arrows: Arrow[], summaries: Summary[], places: readonly RemovedPlace[]): { arrows: Arrow[]; summaries: Summary[]; changed: boolean } {
  if (!places.length || (!arrows.length && !summaries.length)) return { arrows, summaries, changed: false };
  const gone = new Set<string>();
  const stack: NodeObj[] = places.map((p) => p.node);
  while (stack.length) {
    const n = stack.pop()!;
    gone.add(n.id);
    if (n.children) for (const c of n.children) stack.push(c);
  }
  const removedAt = new Map<string, number[]>();
  for (const p of places) {
    const list = removedAt.get(p.parentId);
    if (list) list.push(p.index);
    else removedAt.set(p.parentId, [p.index]);
  }
  let changed = false;
  const keptArrows = arrows.filter((a) => {
    const keep = !gone.has(a.from) && !gone.has(a.to);
    if (!keep) changed = true;
    return keep;
  });
  const keptSummaries: Summary[] = [];
  for (const s of summaries) {
    if (gone.has(s.parent)) {
      changed = true;
      continue;
    }
    const removed = removedAt.get(s.parent);
    if (!removed) {
      keptSummaries.push(s);
      continue;
    }
    let before = 0;
    let inside = 0;
    for (const i of removed) {
      if (i < s.start) before++;
      else if (i <= s.end) inside++;
    }
    if (s.start <= s.end && inside > s.end - s.start) {
      changed = true;
      continue;
    }
    if (before || inside) {
      s.start -= before;
      s.end -= before + inside;
      changed = true;
    }
    keptSummaries.push(s);
  }
  return { arrows: keptArrows, summaries: keptSummaries, changed };
}
