//! A topic leaving the main level of the map.

import type { TopicElement } from "./types";
import { applyStyleEntry } from "./render";

/**
 * A main wrapper moving below the main level loses the border colour its main branch gave it; its
 * own style is applied again, so a border colour of its own stays.
 */
export function demote(wrapper: HTMLElement): void {
  if (!wrapper.parentElement?.classList.contains("zt-main")) return;
  const tpc = wrapper.firstElementChild?.firstElementChild as TopicElement | null;
  if (!tpc || !tpc.nodeObj) return;
  tpc.style.removeProperty("border-color");
  const style = tpc.nodeObj.style;
  if (style) for (const key of Object.keys(style)) applyStyleEntry(tpc, key, style[key]);
}
