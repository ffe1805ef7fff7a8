//! The deletion of the Delete key and of cut: the arrow, else the summary, else the topics.
import type { Zentrove } from "../Zentrove";

type Loose = {
  removeArrow?: () => unknown;
  removeSummary?: (id: string) => unknown;
};

/** Removes the selected arrow, else the selected summary, else the selected topics. */
export function deleteSelection(zt: Zentrove): void {
  const loose = zt as unknown as Loose;
  if (zt.currentArrow) {
    loose.removeArrow?.();
    // What was removed can no longer be the selection: a later Delete or F2 must not act on it.
    if (zt.currentArrow) zt.unselectArrow();
    return;
  }
  const summary = zt.currentSummary;
  if (summary) {
    const id = summary.summaryObj?.id;
    if (id) loose.removeSummary?.(id);
    if (zt.currentSummary) zt.unselectSummary();
    return;
  }
  if (zt.currentNodes.length) void zt.removeNodes(zt.currentNodes);
}
