//! What removing nodes does to the arrows and summaries that name them.
import type { Arrow, NodeObj, Summary } from "./types";

/**
 * The arrows and summaries left once `removed` (with their subtrees) are gone: arrows touching a
 * removed node go, and so do summaries over a removed parent's children. Runs that lose some of
 * their children are renumbered by the summary rule (`keepSummaryRuns`) as the nodes go.
 */
export function linksAfterRemoval(arrows: Arrow[], summaries: Summary[], removed: readonly NodeObj[]): { arrows: Arrow[]; summaries: Summary[]; changed: boolean } {
  if (!removed.length || (!arrows.length && !summaries.length)) return { arrows, summaries, changed: false };
  const gone = new Set<string>();
  const stack: NodeObj[] = [...removed];
  while (stack.length) {
    const n = stack.pop()!;
    gone.add(n.id);
    if (n.children) for (const c of n.children) stack.push(c);
  }
  const keptArrows = arrows.filter((a) => !gone.has(a.from) && !gone.has(a.to));
  const keptSummaries = summaries.filter((s) => !gone.has(s.parent));
  const changed = keptArrows.length !== arrows.length || keptSummaries.length !== summaries.length;
  return { arrows: keptArrows, summaries: keptSummaries, changed };
}
