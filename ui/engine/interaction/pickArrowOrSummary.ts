//! Selecting or editing the arrow or summary a press landed on.
import type { Zentrove } from "../Zentrove";
import { cssString } from "../dom";

type Loose = {
  selectArrow?: (g: Element) => unknown;
  editArrowLabel?: (g: Element) => unknown;
  selectSummary?: (g: Element) => unknown;
  editSummary?: (g: Element) => unknown;
};

/** Selects (or edits) the arrow or summary under a target; false when there is none. */
export function pickArrowOrSummary(zt: Zentrove, target: Element | null, edit: boolean): boolean {
  if (!target || typeof target.closest !== "function") return false;
  if (target.closest("#input-box")) return false;
  let type: string | null = null;
  let el: Element | null = null;
  const label = target.closest(".svg-label") as HTMLElement | null;
  if (label) {
    type = label.getAttribute("data-type");
    const id = label.dataset.svgId;
    el = id ? zt.container.querySelector(`#${cssString(id)}`) : null;
  } else if (target.closest(".topiclinks")) {
    type = "arrow";
    el = target.closest("g");
  } else if (target.closest(".summary")) {
    type = "summary";
    el = target.closest("g");
  }
  if (!el || (type !== "arrow" && type !== "summary")) return false;
  const loose = zt as unknown as Loose;
  zt.clearSelection();
  if (type === "arrow") (edit ? loose.editArrowLabel : loose.selectArrow)?.call(zt, el);
  else (edit ? loose.editSummary : loose.selectSummary)?.call(zt, el);
  return true;
}
