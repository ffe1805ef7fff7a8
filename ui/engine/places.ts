//! Offsets of boxes inside the node area, as the lines, arrows and summaries measure them.
//!
//! Second-level wrappers are laid out contained (style.css), so that an edit inside one moves no
//! box outside it in the browser's paint walk. That makes each of them an offset parent, as no
//! wrapper below the main level was, and offsets summed through one would be rounded once more
//! than before. So a step into such a wrapper is taken in one step from the wrapper's own offset
//! parent instead: read from the boxes' places on the page where those are exact, otherwise with
//! that wrapper laid out uncontained for the while, so that the offsets are the same whole pixels.
import type { Zentrove } from "./Zentrove";
import { parseTranslate } from "./dom";

/** The class that lays a second-level wrapper out uncontained while offsets are read through it. */
export const UNCONTAINED = "zt-uncontained";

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

/** Whether `el`, met as an offset parent, is a wrapper below the main level (contained). */
function isInnerWrapper(el: Element): boolean {
  return el.classList.contains("zt-wrapper") && !(el.parentElement && el.parentElement.classList.contains("zt-main"));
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

/** The exact places of boxes inside `within` (see `exactOrigin`), read by `placeExactly`. */
function exactPlacer(zt: Zentrove, within: HTMLElement): ((el: HTMLElement, out: ExactPlace) => boolean) | null {
  const o = exactOrigin(zt, within);
  return o ? (el, out) => placeExactly(o, el, out) : null;
}

/** One run of offset reads (see `measuring`). */
interface Pass {
  zt: Zentrove | null;
  /** The wrappers laid out uncontained for it, with their class attributes as they were. */
  loosened: [HTMLElement, string | null][];
  placers: Map<HTMLElement, ((el: HTMLElement, out: ExactPlace) => boolean) | null>;
  /** Where the placers write. */
  place: ExactPlace;
}

let pass: Pass | null = null;

/**
 * Runs `read`, a run of offset reads in `zt`'s map, as one pass: the exact places are read against
 * each offset parent's place taken once, and a wrapper laid out uncontained for a read stays so
 * until the pass ends (each change of its containment lays it out again; the places are the same
 * either way, so `read` may also write to the page).
 */
export function measuring<T>(zt: Zentrove | null, read: () => T): T {
  if (pass) return read();
  const own: Pass = { zt, loosened: [], placers: new Map(), place: { T: 0, L: 0, x64: 0, H: null, w: 0, h: 0 } };
  pass = own;
  try {
    return read();
  } finally {
    pass = null;
    for (const [w, cls] of own.loosened) {
      if (cls === null) w.removeAttribute("class");
      else w.setAttribute("class", cls);
    }
  }
}

/** A wrapper laid out uncontained until the pass ends. */
function loosen(p: Pass, w: HTMLElement): void {
  const cls = w.getAttribute("class");
  p.loosened.push([w, cls]);
  w.setAttribute("class", cls ? cls + " " + UNCONTAINED : UNCONTAINED);
}

/**
 * `el`'s offsets from `within` along its offset parents, in whole pixels, rounded as they were
 * while only main wrappers and positioned boxes were offset parents; `direct` when that took one
 * step (one rounding from `within`). Without the engine (and outside a pass of `measuring`) no
 * place is read from the page.
 */
export function offsetsWithin(el: HTMLElement, within: Element, zt?: Zentrove): { T: number; L: number; direct: boolean } {
  return walk(el, within, zt, true);
}

/** `offsetsWithin(el, within, zt).L` alone, reading no top offset. */
export function leftWithin(el: HTMLElement, within: Element, zt?: Zentrove): number {
  return walk(el, within, zt, false).L;
}

function walk(el: HTMLElement, within: Element, zt: Zentrove | undefined, withTop: boolean): { T: number; L: number; direct: boolean } {
  if (!pass) return measuring(zt ?? null, () => walk(el, within, zt, withTop));
  const p = pass;
  let L = 0;
  let T = 0;
  let steps = 0;
  for (let cur: HTMLElement | null = el; cur && cur !== within; ) {
    let parent = cur.offsetParent as HTMLElement | null;
    if (parent && parent !== within && isInnerWrapper(parent)) {
      const to = parent.offsetParent as HTMLElement | null;
      let placer = to ? p.placers.get(to) : null;
      if (to && placer === undefined) {
        placer = p.zt ? exactPlacer(p.zt, to) : null;
        p.placers.set(to, placer);
      }
      if (placer && placer(cur, p.place)) {
        L += p.place.L;
        T += p.place.T;
        steps++;
        cur = to;
        continue;
      }
      loosen(p, parent);
      parent = cur.offsetParent as HTMLElement | null;
    }
    L += cur.offsetLeft;
    if (withTop) T += cur.offsetTop;
    steps++;
    cur = parent;
  }
  return { T, L, direct: steps === 1 };
}
