//! Keyboard navigation through the tree as it is displayed.
import type { Zentrove } from "../Zentrove";
import type { TopicElement } from "../types";

function topicOfWrapper(w: Element | null | undefined): TopicElement | null {
  const tpc = w?.firstElementChild?.firstElementChild;
  return tpc && tpc.classList.contains("zt-tpc") ? (tpc as TopicElement) : null;
}

function wrapperOf(tpc: TopicElement): HTMLElement | null {
  const w = tpc.parentElement?.parentElement;
  return w && w.classList.contains("zt-wrapper") ? w : null;
}

function isRoot(zt: Zentrove, tpc: TopicElement): boolean {
  return tpc.nodeObj === zt.nodeData;
}

/** The main column ("lhs", "rhs" or "down") a topic stands in, or null for the root. */
export function sideOf(tpc: TopicElement): "lhs" | "rhs" | "down" | null {
  const col = tpc.closest(".zt-main");
  if (!col) return null;
  return col.classList.contains("lhs") ? "lhs" : col.classList.contains("down") ? "down" : "rhs";
}

/** The middle main topic of a column: position ceil(n/2) counting from 1. */
export function middleOf(zt: Zentrove, side: "lhs" | "rhs" | "down"): TopicElement | null {
  const col = zt.nodes.querySelector(`:scope > .zt-main.${side}`);
  if (!col || !col.children.length) return null;
  return topicOfWrapper(col.children[Math.ceil(col.children.length / 2) - 1]);
}

/** The first child topic as displayed; null when collapsed or a leaf. */
export function firstChildOf(zt: Zentrove, tpc: TopicElement): TopicElement | null {
  if (isRoot(zt, tpc)) return null;
  const box = wrapperOf(tpc)?.querySelector(":scope > .zt-children");
  return box ? topicOfWrapper(box.firstElementChild) : null;
}

/** The parent topic; the root has none. */
export function parentOf(zt: Zentrove, tpc: TopicElement): TopicElement | null {
  if (isRoot(zt, tpc)) return null;
  const p = tpc.nodeObj.parent;
  if (!p) return null;
  try {
    return zt.findEle(p.id);
  } catch {
    return null;
  }
}

/** The neighbouring topic in display order; itself when there is none; null on the root. */
export function siblingOf(zt: Zentrove, tpc: TopicElement, step: -1 | 1): TopicElement | null {
  if (isRoot(zt, tpc)) return null;
  const w = wrapperOf(tpc);
  if (!w) return null;
  const other = step < 0 ? w.previousElementSibling : w.nextElementSibling;
  return topicOfWrapper(other) ?? tpc;
}

/** Towards the left (or right) in the LEFT, RIGHT and SIDE layouts. */
export function stepSideways(zt: Zentrove, tpc: TopicElement, towards: "lhs" | "rhs"): TopicElement | null {
  if (isRoot(zt, tpc)) return middleOf(zt, towards);
  const side = sideOf(tpc);
  if (side === towards) return firstChildOf(zt, tpc);
  return parentOf(zt, tpc);
}

/** Selects a navigation target; nothing when there is none. */
export function go(zt: Zentrove, target: TopicElement | null): void {
  if (target) zt.selectNode(target);
}
