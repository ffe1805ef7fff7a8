//! The one rule that keeps each summary on its topics while the children it covers move.
import type { NodeObj, Summary } from "../types";

/** A summary over children of a parent about to change, with the topics it covers then. */
interface HeldRun {
  summary: Summary;
  parent: NodeObj;
  covered: NodeObj[];
}

/** The runs over children of `parents`, read before their child lists change. */
function holdRuns(summaries: readonly Summary[], parents: readonly (NodeObj | null | undefined)[]): HeldRun[] {
  if (!summaries.length) return [];
  const byId = new Map<string, NodeObj>();
  for (const p of parents) if (p && p.children) byId.set(p.id, p);
  if (!byId.size) return [];
  const held: HeldRun[] = [];
  for (const s of summaries) {
    const parent = byId.get(s.parent);
    if (!parent) continue;
    const kids = parent.children!;
    // A range that names no run of children is left to the redraw, which drops or skips it.
    if (!Number.isInteger(s.start) || !Number.isInteger(s.end) || s.start < 0 || s.start > s.end || s.end >= kids.length) continue;
    held.push({ summary: s, parent, covered: kids.slice(s.start, s.end + 1) });
  }
  return held;
}

/**
 * The index of the child of `parent` whose branch holds `node` now, or -1 when the node left the
 * parent's branches (removed, or moved elsewhere). Removed nodes keep a stale `parent` link, so
 * each step checks that the parent still lists the node.
 */
function branchIndex(parent: NodeObj, node: NodeObj): number {
  let x = node;
  for (;;) {
    const up = x.parent;
    if (!up || !up.children) return -1;
    const at = up.children.indexOf(x);
    if (at < 0) return -1;
    if (up === parent) return at;
    x = up;
  }
}

/**
 * Runs `change`, a change of the child lists of `parents` (nodes put in, taken out, moved or
 * wrapped), and keeps every summary over those children on the same topics: its run goes from
 * the first to the last child whose branch still holds a topic it covered, and a summary left with
 * none is removed. Records are renumbered in place; the answer is the summary list to keep and
 * whether anything moved or went. Runtime `parent` links must be right once `change` returns.
 */
export function keepSummaryRuns<T>(
  summaries: Summary[],
  parents: readonly (NodeObj | null | undefined)[],
  change: () => T,
): { result: T; summaries: Summary[]; changed: boolean } {
  const held = holdRuns(summaries, parents);
  const result = change();
  if (!held.length) return { result, summaries, changed: false };
  let changed = false;
  const gone = new Set<Summary>();
  for (const { summary, parent, covered } of held) {
    let start = Infinity;
    let end = -1;
    for (const node of covered) {
      const at = branchIndex(parent, node);
      if (at < 0) continue;
      if (at < start) start = at;
      if (at > end) end = at;
    }
    if (end < 0) {
      gone.add(summary);
      changed = true;
    } else if (start !== summary.start || end !== summary.end) {
      summary.start = start;
      summary.end = end;
      changed = true;
    }
  }
  return { result, summaries: gone.size ? summaries.filter((s) => !gone.has(s)) : summaries, changed };
}
