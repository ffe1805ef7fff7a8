//! Offsets of boxes inside the node area, as the lines, arrows and summaries measure them, and
//! their exact places on the page where the page holds them (read in one call per box).
//!
//! No wrapper below the main level is laid out contained (style.css): in WebKit every contained
//! box is a layer of its own, so the offsets along the offset parents are those of the positioned
//! boxes and the main wrappers only.
import type { Zentrove } from "./Zentrove";
import { parseTranslate } from "./dom";

// Below this distance (in pixels) a single-precision float still holds every 1/64 pixel of layout.
const EXACT_RANGE = 2 ** 18;

/** A place read exactly: whole pixels as an offset rounds them (halves up), and the left in 64ths. */
export interface ExactPlace {
  T: number;
  L: number;
  x64: number;
  /** The box's height when it is a whole number of pixels read exactly (then as high anywhere). */
  H: number | null;
  /** The box's width and height unrounded. */
  w: number;
  h: number;
}

/** Where exact places are read from: `within`'s place on the page, and the canvas's. */
export interface PlaceOrigin {
  left: number;
  top: number;
  canvasLeft: number;
  canvasTop: number;
}

/**
 * The origin of the exact places of boxes inside `within`, an offset parent in the map: a box's
 * place on the page less `within`'s is the whole pixels of the offsets were `within` the box's
 * offset parent, while the page places boxes exactly: the map unzoomed, shifted by whole 64ths of
 * a pixel, and near enough for a browser that maps through single-precision floats. Null when the
 * page does not (the map zoomed, or scaled from outside).
 */
export function exactOrigin(zt: Zentrove, within: HTMLElement): PlaceOrigin | null {
  const shift = parseTranslate(zt.map.style.transform);
  if (zt.scaleVal !== 1 || !Number.isInteger(shift.x * 64) || !Number.isInteger(shift.y * 64)) return null;
  const origin = within.getBoundingClientRect();
  const canvas = zt.map.getBoundingClientRect();
  // Offsets count from the padding edge; a border, or a zoom outside the map, would shift them.
  if (within.clientLeft !== 0 || within.clientTop !== 0 || Math.abs(origin.width - within.offsetWidth) >= 1) return null;
  const o: PlaceOrigin = { left: origin.left, top: origin.top, canvasLeft: canvas.left, canvasTop: canvas.top };
  return nearOrigin(o, o.left, o.top) ? o : null;
}

/** Whether a point on the page lies where single-precision floats still place it exactly. */
function nearOrigin(o: PlaceOrigin, x: number, y: number): boolean {
  return Math.abs(x) < EXACT_RANGE && Math.abs(y) < EXACT_RANGE && Math.abs(x - o.canvasLeft) < EXACT_RANGE && Math.abs(y - o.canvasTop) < EXACT_RANGE;
}

/**
 * Writes `el`'s exact place against `o` into `out` (no object per box: a first paint reads
 * thousands); answers false for a box off the grid. One read of the page: a box is never of
 * negative size, so its left and top are the rectangle's x and y, and its bottom y plus height.
 */
export function placeExactly(o: PlaceOrigin, el: HTMLElement, out: ExactPlace): boolean {
  const r = el.getBoundingClientRect();
  const left = r.x;
  const top = r.y;
  if (!nearOrigin(o, left, top)) return false;
  const x = (left - o.left) * 64;
  const y = (top - o.top) * 64;
  const gx = Math.round(x);
  const gy = Math.round(y);
  if (Math.abs(x - gx) > 1 / 16 || Math.abs(y - gy) > 1 / 16) return false;
  const h = r.height;
  out.T = Math.round(gy / 64);
  out.L = Math.round(gx / 64);
  out.x64 = gx;
  out.H = Number.isInteger(h) && nearOrigin(o, left, top + h) ? h : null;
  out.w = r.width;
  out.h = h;
  return true;
}

/** `el`'s offsets from `within` along its offset parents, in whole pixels; `direct` when that took one step. */
export function offsetsWithin(el: HTMLElement, within: Element): { T: number; L: number; direct: boolean } {
  return walk(el, within, true);
}

/** `offsetsWithin(el, within).L` alone, reading no top offset. */
export function leftWithin(el: HTMLElement, within: Element): number {
  return walk(el, within, false).L;
}

function walk(el: HTMLElement, within: Element, withTop: boolean): { T: number; L: number; direct: boolean } {
  let L = 0;
  let T = 0;
  let steps = 0;
  for (let cur: HTMLElement | null = el; cur && cur !== within; cur = cur.offsetParent as HTMLElement | null) {
    L += cur.offsetLeft;
    if (withTop) T += cur.offsetTop;
    steps++;
  }
  return { T, L, direct: steps === 1 };
}
