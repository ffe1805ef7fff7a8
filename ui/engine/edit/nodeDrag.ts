//! Node drag and drop: ghost, edge pan, insert preview, and the drop into the move operations.
import type { Zentrove } from "../Zentrove";
import type { TopicElement } from "../types";
import { EdgeMoveController } from "./EdgeMoveController";

/** Distance in pixels a mouse press must travel before the drag shows. */
export const DRAG_START_PX = 5;
/** Width of the band along the container's edges that pans the map during a drag. */
export const EDGE_BAND_PX = 50;

/** Where dragged topics land relative to `meet`. */
export type InsertType = "before" | "in" | "after";

/** The drag state of one engine. */
export interface DragState {
  isDragging: boolean;
  insertType: InsertType | null;
  meet: TopicElement | null;
  ghost: HTMLElement;
  edgeMoveController: EdgeMoveController;
  startX: number;
  startY: number;
  pointerId: number | null;
}

/** The ghost element, hidden until a drag shows. */
export function createGhost(zt: Zentrove): HTMLElement {
  const ghost = document.createElement("div");
  ghost.className = "zentrove-ghost";
  zt.container.appendChild(ghost);
  return ghost;
}

/** A new drag state with its ghost and edge controller. */
export function createDragState(zt: Zentrove): DragState {
  return {
    isDragging: false,
    insertType: null,
    meet: null,
    ghost: createGhost(zt),
    edgeMoveController: new EdgeMoveController(zt),
    startX: 0,
    startY: 0,
    pointerId: null,
  };
}

function wrapperOf(tpc: TopicElement): HTMLElement | null {
  return (tpc.parentElement?.parentElement as HTMLElement | null) ?? null;
}

/** Places the ghost at a client point. */
export function placeGhost(zt: Zentrove, st: DragState, clientX: number, clientY: number): void {
  const r = zt.container.getBoundingClientRect();
  st.ghost.style.transform = `translate(${clientX - r.left - 10}px, ${clientY - r.top - 10}px)`;
  st.ghost.style.display = "block";
}

/**
 * The class of a topic that holds a preview bar: the bar is placed on the topic's box, so the topic
 * is positioned while it shows one (a class costs the browser far less on every topic than a rule
 * that looks at each topic's children).
 */
export const WITH_PREVIEW = "with-preview";

/** Shows the preview bar of an insert type in a topic, reusing its preview element. */
export function showInsertPreview(tpc: TopicElement, type: InsertType): void {
  let el = tpc.querySelector(":scope > .insert-preview") as HTMLElement | null;
  if (!el) {
    el = document.createElement("div");
    tpc.appendChild(el);
  }
  tpc.classList.add(WITH_PREVIEW);
  el.className = `insert-preview ${type} show`;
}

/** Removes a topic's preview bar. */
export function clearInsertPreview(tpc: TopicElement | null): void {
  if (!tpc) return;
  tpc.querySelector(":scope > .insert-preview")?.remove();
  tpc.classList.remove(WITH_PREVIEW);
}

/** Whether an element can receive the dragged topics. */
export function isDropTarget(el: Element | null, dragged: TopicElement[]): el is TopicElement {
  if (!el || !el.classList.contains("zt-tpc")) return false;
  const t = el as TopicElement;
  if (!t.nodeObj || !t.nodeObj.parent) return false;
  // Only a topic of the same map: another engine on the page holds other records.
  const home = dragged[0]?.closest(".zt-nodes");
  if (!home || el.closest(".zt-nodes") !== home) return false;
  for (const d of dragged) {
    // For the root the place of a wrapper is the whole node area, so nothing is ever outside it.
    const w = d.nodeObj && !d.nodeObj.parent ? d.closest(".zt-nodes") : wrapperOf(d);
    if (!w || w.contains(el)) return false;
  }
  return true;
}

/** Prepares a drag at a press on a topic; with `immediate` it shows at once. */
export function prepareNodeDrag(zt: Zentrove, st: DragState, e: PointerEvent, immediate = false): boolean {
  if (zt.spacePressed) return false;
  const tpc = (e.target as Element | null)?.closest?.(".zt-tpc") as TopicElement | null;
  if (!tpc || !tpc.nodeObj || !tpc.nodeObj.parent) return false;
  st.startX = e.clientX;
  st.startY = e.clientY;
  st.pointerId = e.pointerId;
  zt.dragged = zt.currentNodes.slice();
  if (immediate) {
    beginNodeDrag(zt, st);
    placeGhost(zt, st, e.clientX, e.clientY);
  }
  return true;
}

/** Makes a prepared drag visible. */
export function beginNodeDrag(zt: Zentrove, st: DragState): void {
  const dragged = zt.dragged;
  if (!dragged) return;
  const active = document.activeElement as HTMLElement | null;
  // An open editor commits its text before the topics move.
  if (active && active.isContentEditable) active.blur();
  st.isDragging = true;
  // Text only: topic content may carry markup from the map, which must not run again in the ghost.
  st.ghost.textContent = dragged.length >= 2 ? String(dragged.length) : ((dragged[0]?.text ?? dragged[0])?.textContent ?? "");
  for (const d of dragged) {
    const w = wrapperOf(d);
    if (w) w.style.opacity = "0.5";
  }
  (zt.panHelper as { clear?: () => void } | null)?.clear?.();
}

function hit(x: number, y: number): Element | null {
  const el = document.elementFromPoint(x, y);
  return el ? (el.closest(".zt-tpc") ?? el) : null;
}

/** Follows a pointer move of the drag. */
export function moveNodeDrag(zt: Zentrove, st: DragState, e: PointerEvent): void {
  const dragged = zt.dragged;
  if (!dragged || e.pointerId !== st.pointerId) return;
  if (!st.isDragging) {
    if (Math.hypot(e.clientX - st.startX, e.clientY - st.startY) <= DRAG_START_PX) return;
    beginNodeDrag(zt, st);
  }
  const x = e.clientX;
  const y = e.clientY;
  placeGhost(zt, st, x, y);
  const R = zt.container.getBoundingClientRect();
  const edge = st.edgeMoveController;
  if (x < R.left + EDGE_BAND_PX) edge.move(1, 0);
  else if (x > R.right - EDGE_BAND_PX) edge.move(-1, 0);
  else if (y < R.top + EDGE_BAND_PX) edge.move(0, 1);
  else if (y > R.bottom - EDGE_BAND_PX) edge.move(0, -1);
  else edge.stop();
  clearInsertPreview(st.meet);
  const p = 12 * zt.scaleVal;
  const downLayout = zt.direction === 3;
  const a = downLayout ? hit(x - p, y) : hit(x, y - p);
  st.meet = null;
  st.insertType = null;
  if (isDropTarget(a, dragged)) {
    const r = a.getBoundingClientRect();
    st.meet = a;
    st.insertType = (downLayout ? x > r.right : y > r.bottom) ? "after" : "in";
  } else {
    const b = downLayout ? hit(x + p, y) : hit(x, y + p);
    if (isDropTarget(b, dragged)) {
      const r = b.getBoundingClientRect();
      st.meet = b;
      st.insertType = (downLayout ? x < r.left : y < r.top) ? "before" : "in";
    }
  }
  if (st.meet && st.insertType) showInsertPreview(st.meet, st.insertType);
}

function reset(zt: Zentrove, st: DragState): void {
  st.edgeMoveController.stop();
  for (const d of zt.dragged ?? []) {
    const w = wrapperOf(d);
    if (w) w.style.opacity = "1";
  }
  st.ghost.style.display = "none";
  st.ghost.textContent = "";
}

function forget(zt: Zentrove, st: DragState): void {
  zt.dragged = null;
  st.isDragging = false;
  st.insertType = null;
  st.meet = null;
  st.pointerId = null;
}

/** Ends the drag at a release of its pointer, moving the topics when there is a target. */
export function dropNodeDrag(zt: Zentrove, st: DragState, e: PointerEvent): void {
  const dragged = zt.dragged;
  if (!dragged || e.pointerId !== st.pointerId) return;
  reset(zt, st);
  const meet = st.meet;
  const type = st.insertType;
  const visible = st.isDragging;
  forget(zt, st);
  if (!visible || !meet || !type) return;
  clearInsertPreview(meet);
  if (type === "before") void zt.moveNodesBefore(dragged, meet);
  else if (type === "after") void zt.moveNodesAfter(dragged, meet);
  else void zt.moveNodesIn(dragged, meet);
}

/** Ends a prepared or visible drag without moving anything. */
export function cancelNodeDrag(zt: Zentrove, st: DragState): void {
  if (!zt.dragged) return;
  reset(zt, st);
  clearInsertPreview(st.meet);
  forget(zt, st);
}
