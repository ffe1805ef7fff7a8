//! Small document helpers used by layout, drawing and interaction.
import type { Point } from "./types";

/** Escapes "&", "<" and the double quote. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
}

/** Offsets of `el` relative to `ancestor`, summed along the offset-parent chain. */
export function getOffsetWithin(ancestor: Element | null, el: HTMLElement): { offsetLeft: number; offsetTop: number } {
  let offsetLeft = 0;
  let offsetTop = 0;
  let cur: HTMLElement | null = el;
  while (cur && cur !== ancestor) {
    offsetLeft += cur.offsetLeft;
    offsetTop += cur.offsetTop;
    cur = cur.offsetParent as HTMLElement | null;
  }
  return { offsetLeft, offsetTop };
}

/** Sets each key of the record as an attribute. */
export function setAttributes(el: Element, attrs: Record<string, string>): void {
  for (const key of Object.keys(attrs)) el.setAttribute(key, attrs[key]);
}

/** True for a topic element. */
export function isTopic(el: Element | null | undefined): boolean {
  return !!el && !!el.classList && el.classList.contains("zt-tpc");
}

/** The first two arguments of a `translate3d(` as numbers; 0 and 0 without one. */
export function parseTranslate(transform: string | null | undefined): Point {
  const m = /translate3d\(\s*([^,)]*),\s*([^,)]*)/.exec(transform ?? "");
  if (!m) return { x: 0, y: 0 };
  return { x: parseFloat(m[1]) || 0, y: parseFloat(m[2]) || 0 };
}

/** One listener to add. */
export interface ListenerSpec {
  dom: EventTarget;
  evt: string;
  func: EventListenerOrEventListenerObject;
  options?: AddEventListenerOptions | boolean;
}

/** Adds every listener and answers a function that removes them all. */
export function addListeners(list: ListenerSpec[]): () => void {
  for (const l of list) l.dom.addEventListener(l.evt, l.func, l.options);
  return () => {
    for (const l of list) l.dom.removeEventListener(l.evt, l.func, l.options);
  };
}

/** Euclidean distance. */
export function pointDistance(a: Point, b: Point): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/** Outer points of a 12 px arrow head with its tip at (x2, y2). */
export function arrowHeadPoints(x1: number, y1: number, x2: number, y2: number) {
  const angle = (Math.atan2(y2 - y1, x2 - x1) * 180) / Math.PI;
  const len = 12;
  const a1 = ((angle + 180 - 30) * Math.PI) / 180;
  const a2 = ((angle + 180 + 30) * Math.PI) / 180;
  return {
    x1: x2 + Math.cos(a1) * len,
    y1: y2 + Math.sin(a1) * len,
    x2: x2 + Math.cos(a2) * len,
    y2: y2 + Math.sin(a2) * len,
  };
}

/** Replaces the document's selection by the whole contents of `el`. */
export function selectText(el: Element): void {
  const sel = typeof window !== "undefined" ? window.getSelection() : null;
  if (!sel) return;
  const range = document.createRange();
  range.selectNodeContents(el);
  sel.removeAllRanges();
  sel.addRange(range);
}

/** Quotes a text for use inside a double-quoted attribute selector. */
export function cssString(value: string): string {
  if (typeof CSS !== "undefined" && typeof CSS.escape === "function") return CSS.escape(value);
  return value.replace(/[^a-zA-Z0-9_\u00a0-\uffff-]/g, (c) => "\\" + c.codePointAt(0)!.toString(16) + " ");
}
