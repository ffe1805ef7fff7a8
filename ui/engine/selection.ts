//! The selection methods the core needs, working with or without a box-selection component.
import type { Zentrove } from "./Zentrove";
import type { TopicElement } from "./types";
import { isTopic } from "./dom";
import { takeScrollPlace } from "./scrollPlace";
import { glideLeft, panWithin } from "./view";

function asList(els: TopicElement | TopicElement[] | null | undefined): TopicElement[] {
  if (!els) return [];
  const list = Array.isArray(els) ? els : [els];
  return list.filter((e) => e instanceof Element && isTopic(e));
}

/**
 * Applies a change of the topic selection: the additions first, then the removals, each
 * with at most one bus event. The box-selection component reports its changes through this.
 */
export function applySelectionChange(zt: Zentrove, added: TopicElement[], removed: TopicElement[]): void {
  if (added.length) {
    // Sets keep a frame of a large box selection linear in the number of topics.
    const have = new Set(zt.currentNodes);
    const fresh = added.filter((e) => !have.has(e) && (have.add(e), true));
    if (fresh.length) {
      for (const e of fresh) e.classList.add("selected");
      zt.currentNodes = [...zt.currentNodes, ...fresh];
      zt.bus.fire("selectNodes", fresh.map((e) => e.nodeObj));
    }
  }
  if (removed.length) {
    const have = new Set(zt.currentNodes);
    const gone = removed.filter((e) => have.has(e) && (have.delete(e), true));
    if (gone.length) {
      const out = new Set(gone);
      for (const e of gone) e.classList.remove("selected");
      zt.currentNodes = zt.currentNodes.filter((e) => !out.has(e));
      zt.bus.fire("unselectNodes", gone.map((e) => e.nodeObj));
    }
  }
}

/** Pans the map to bring an element to the middle when it is outside or near an edge. */
export function scrollIntoView(this: Zentrove, el: Element): void {
  if (!el || !this.container) return;
  // An operation that added `el` read the boxes before its line redraw wrote.
  const noted = takeScrollPlace(this, el);
  const C = noted ? noted.container : this.container.getBoundingClientRect();
  const seen = noted ? noted.el : el.getBoundingClientRect();
  // Judged where a running glide leaves the map: a topic in view now may be off screen at its end.
  const ahead = glideLeft(this);
  const E = { left: seen.left + ahead.dx, right: seen.right + ahead.dx, top: seen.top + ahead.dy, bottom: seen.bottom + ahead.dy, width: seen.width, height: seen.height };
  const out = E.top > C.bottom - 50 || E.bottom < C.top + 50 || E.left > C.right - 50 || E.right < C.left + 50;
  if (!out) return;
  const dx = E.left + E.width / 2 - (C.left + C.width / 2);
  const dy = E.top + E.height / 2 - (C.top + C.height / 2);
  if (noted) panWithin(this, -dx, -dy, true, noted.container, noted.nodes);
  else this.move(-dx, -dy, true);
}

/** Makes one topic the only selected thing; with `isNew` fires "selectNewNode". */
export function selectNode(this: Zentrove, tpc: TopicElement, isNew?: boolean): void {
  if (!tpc) return;
  this.clearSelection();
  this.scrollIntoView(tpc);
  this.selectNodes(tpc);
  if (isNew) this.bus.fire("selectNewNode", tpc.nodeObj);
}

/** Adds topics to the selection. */
export function selectNodes(this: Zentrove, els: TopicElement | TopicElement[]): void {
  const list = asList(els);
  if (!list.length) return;
  if (this.selection) this.selection.select(list);
  else applySelectionChange(this, list, []);
}

/** Takes topics out of the selection. */
export function unselectNodes(this: Zentrove, els: TopicElement | TopicElement[]): void {
  const list = asList(els);
  if (!list.length) return;
  if (this.selection) this.selection.deselect(list);
  else applySelectionChange(this, [], list);
}

/** Takes all topics, the summary and the arrow out of the selection. */
export function clearSelection(this: Zentrove): void {
  this.unselectNodes(this.currentNodes);
  this.unselectSummary();
  this.unselectArrow();
}
