//! The memory of branch drawings: each main branch's sub-branch lines as last drawn (and the few
//! drawings before), what the page changed since, and the redraws that take from them instead of
//! measuring the whole branch again. `linkDiv` (branch.ts) asks it first and tells it what it drew.
import type { Zentrove } from "./Zentrove";
import type { BranchGeometry, ExpanderElement, TopicElement } from "./types";
import { WITH_EXPANDER } from "./layout";
import { exactOrigin, leftWithin, offsetsWithin, placeExactly, type ExactPlace, type PlaceOrigin } from "./places";

/** A measured box: top, left, width and height. */
export interface Box {
  T: number;
  L: number;
  W: number;
  H: number;
  /** Whether the offsets were read from `within` as the box's own offset parent (one step). */
  direct?: boolean;
  /** The left offset unrounded, in 64ths of a pixel, when the page placed it on that grid. */
  x64?: number;
  /**
   * The width and height unrounded, when read: a box that keeps its whole pixels may still grow by
   * a fraction, which moves the boxes after it by a fraction and so rounds some a pixel further.
   */
  w?: number;
  h?: number;
}

/** A box's width and height unrounded, in map pixels. */
export function exactSize(zt: Zentrove, el: HTMLElement): { w: number; h: number } {
  const r = el.getBoundingClientRect();
  const s = zt.scaleVal || 1;
  return { w: r.width / s, h: r.height / s };
}

// Below this a difference of unrounded sizes is the float arithmetic's, not the layout's (which
// places boxes in 64ths of a pixel).
const SAME_SIZE = 1 / 256;

/** Whether a box's unrounded size, read now, is the one `was` read (unknown counts as changed). */
function sameSize(now: { w: number; h: number }, was: { w?: number; h?: number }, side: "w" | "h"): boolean {
  const v = was[side];
  return v !== undefined && Math.abs(now[side] - v) < SAME_SIZE;
}

/** Sub-branch paths of one colour, next to each other in the branch, drawn as one path element. */
export interface Run {
  d: string;
  color: string;
}

/**
 * A box's offsets from `within` (along the offset parents, as `offsetsWithin` takes them), width
 * and height, in whole pixels.
 */
export function box(el: HTMLElement, within: Element, zt?: Zentrove): Box {
  const b = offsetsWithin(el, within) as Box;
  b.W = el.offsetWidth;
  b.H = el.offsetHeight;
  return b;
}

/**
 * Measures boxes inside `within` (a main wrapper) as `box` does, with one layout read for both
 * offsets instead of one per offset and offset parent: the box's place on the page less the
 * wrapper's, where the page places it exactly (`exactOrigin`), which is the same whole pixels as
 * one offset from the wrapper. Any other box is measured along its offset parents.
 */
export function boxMeasurer(zt: Zentrove, within: HTMLElement): (el: HTMLElement, out?: Box) => Box {
  const slow = (el: HTMLElement, out?: Box) => {
    const b = box(el, within);
    if (!out) return b;
    out.T = b.T;
    out.L = b.L;
    out.W = b.W;
    out.H = b.H;
    out.direct = b.direct;
    out.x64 = undefined;
    out.w = undefined;
    out.h = undefined;
    return out;
  };
  const o = exactOrigin(zt, within);
  if (!o) return slow;
  const at: ExactPlace = { T: 0, L: 0, x64: 0, H: null, w: 0, h: 0 };
  return (el, out) => {
    const b = out ?? ({} as Box);
    return measureExactly(o, el, b, at) ? b : slow(el, out);
  };
}

/**
 * `boxMeasurer`'s reading of a box that the page places exactly against `o` (`placeExactly`, which
 * writes into `at`), into `b`; false, with `b` untouched, for a box off the grid.
 */
export function measureExactly(o: PlaceOrigin, el: HTMLElement, b: Box, at: ExactPlace): boolean {
  if (!placeExactly(o, el, at)) return false;
  // A box of a whole number of pixels is as high as that wherever it stands; a fraction rounds
  // by its place in its wrapper, so it is read.
  b.T = at.T;
  b.L = at.L;
  b.W = el.offsetWidth;
  b.H = at.H ?? el.offsetHeight;
  b.direct = true;
  b.x64 = at.x64;
  b.w = at.w;
  b.h = at.h;
  return true;
}

/**
 * One sub-branch line as last drawn: the child's box and its measured geometry, the index of the
 * line into its parent's box (-1 for the main topic), its colour and path, and the end of its
 * subtree's lines (they follow it, depth first).
 */
export interface DrawnEdge {
  box: HTMLElement;
  parent: number;
  color: string;
  isFirst: boolean | undefined;
  T: number;
  L: number;
  W: number;
  H: number;
  d: string;
  end: number;
  /** How many elements the child's wrapper held (its children box or not). */
  kids: number;
  /** The height of the child's children box, when it has one shown. */
  kidsH?: number;
  /** Whether the main wrapper was the box's own offset parent when it was measured. */
  direct?: boolean;
  /** The box's left offset unrounded in 64ths of a pixel, when it was measured on that grid. */
  x64?: number;
  /** The box's width and height unrounded, when they were read. */
  w?: number;
  h?: number;
}

/** What one drawing of a main branch measured: its lines, the main topic's box, the wrapper's size. */
interface Measured {
  edges: DrawnEdge[];
  at: Map<HTMLElement, number>;
  top: HTMLElement;
  mainBox: Box;
  W: number;
  H: number;
  /** The height of the main topic's children box (-1 without one) and the wrapper's unrounded size. */
  kidsH: number;
  exactW: number;
  exactH: number;
  /** The lines in colour runs, as drawn from `edges`; kept so that lines taken back need no joining. */
  runs: Run[];
}

/** An earlier drawing and what the page changed since it measured. */
type Past = Measured & { since: Set<Element>; unsure: boolean };

// How many earlier drawings of a branch are kept: as many structure steps undone in a row come
// back without measuring.
const PAST_DRAWINGS = 4;

/** A main branch's sub-branch lines as last drawn, so that a later redraw can redo only some. */
export interface Drawing extends Measured {
  layer: SVGSVGElement;
  /** The path generator and the look (theme variables, branch style) it was drawn with. */
  gen: unknown;
  look: string;
  side: "lhs" | "rhs" | "down";
  color: string;
  /** Boxes whose content changed since this drawing measured them (`unsure`: something else did). */
  since: Set<Element>;
  unsure: boolean;
  /**
   * The drawings before this one, newest first, each with what changed since it measured: undo
   * and redo go back to pages they measured, so their lines can be taken again.
   */
  past: Past[];
}

const drawings = new WeakMap<HTMLElement, Drawing>();

const watchers = new WeakMap<HTMLElement, MutationObserver>();

/**
 * Whether two class lists differ in nothing but the selection outline, the mark of a box that
 * holds an expander (neither moves a box).
 */
function onlySelection(before: string | null, now: string): boolean {
  const strip = (v: string) => v.split(/\s+/).filter((c) => c && c !== "selected" && c !== WITH_EXPANDER).sort().join(" ");
  return strip(before ?? "") === strip(now);
}

function isExpander(n: Node): boolean {
  return n.nodeType === 1 && (n as Element).classList.contains("zt-epd");
}

/** Notes in `dr` (and the drawing before it) which boxes the page changes since touched. */
function absorb(dr: Drawing, w: HTMLElement, records: MutationRecord[]): void {
  for (const r of records) {
    const t = r.target;
    if (dr.layer.contains(t)) continue;
    const el = t.nodeType === 1 ? (t as Element) : t.parentElement;
    // Wrappers and children boxes gaining or losing elements: the walk compares that shape.
    if (r.type === "childList" && el && (el.classList.contains("zt-children") || el.classList.contains("zt-wrapper"))) continue;
    if (r.type === "attributes" && r.attributeName === "class" && el && onlySelection(r.oldValue, el.getAttribute("class") ?? "")) continue;
    // The expander is placed absolutely: adding, removing or switching it moves no box.
    if (el && el.classList.contains("zt-epd")) continue;
    if (r.type === "childList" && [...Array.from(r.addedNodes), ...Array.from(r.removedNodes)].every(isExpander)) continue;
    const boxEl = el ? el.closest(".zt-parent") : null;
    if (boxEl && w.contains(boxEl)) {
      dr.since.add(boxEl);
      for (const p of dr.past) p.since.add(boxEl);
    } else {
      dr.unsure = true;
      for (const p of dr.past) p.unsure = true;
    }
  }
}

/** Whether a new measurement found every box where `dr` has it, nothing changed since. */
function sameDrawing(dr: Drawing, edges: DrawnEdge[], top: HTMLElement, mainBox: Measured["mainBox"]): boolean {
  if (dr.unsure || dr.since.size || dr.top !== top || edges.length !== dr.edges.length) return false;
  if (mainBox.T !== dr.mainBox.T || mainBox.L !== dr.mainBox.L || mainBox.W !== dr.mainBox.W || mainBox.H !== dr.mainBox.H) return false;
  for (let k = 0; k < edges.length; k++) {
    const a = edges[k];
    const b = dr.edges[k];
    if (a.box !== b.box || a.d !== b.d || a.color !== b.color || a.parent !== b.parent || a.end !== b.end || a.kids !== b.kids) return false;
  }
  return true;
}

/** Brings `dr` up to date with the page changes not yet noted. */
function flush(dr: Drawing, w: HTMLElement): void {
  const mo = watchers.get(w);
  if (mo) absorb(dr, w, mo.takeRecords());
}

/** Starts noting the page changes inside a main wrapper (once per wrapper). */
function watch(w: HTMLElement): MutationObserver {
  let mo = watchers.get(w);
  if (!mo) {
    mo = new MutationObserver((records) => {
      const dr = drawings.get(w);
      if (dr) absorb(dr, w, records);
    });
    mo.observe(w, { subtree: true, childList: true, attributes: true, attributeOldValue: true, characterData: true });
    watchers.set(w, mo);
  }
  return mo;
}

export function lookOf(zt: Zentrove): string {
  const style = zt.container.style;
  let css = "";
  // The fade-in while the map loads moves no line.
  for (let i = 0; i < style.length; i++) if (style[i] !== "opacity") css += style[i] + ":" + style.getPropertyValue(style[i]) + ";";
  return css + "|" + (zt.container.getAttribute("data-branch-style") ?? "") + "|" + zt.nodes.className;
}

/**
 * About the longest path data of a run: past it the next fan of lines goes in a path of its own.
 * The browser draws a path whole in each tile it reaches, so as one path a big branch's hundreds
 * of lines were all drawn again in every tile of the branch at each frame that moved them.
 */
export const RUN_CHARS = 4096;

/**
 * The sub-branch paths of a branch's lines (in walk order, each naming its parent line, -1 for the
 * main topic) joined into runs: each parent's lines to its children of one colour (its fan) stay
 * in one path, since lines of one path that overlap are drawn as one shape, and fans follow one
 * another in the order they start until a run has `RUN_CHARS`. Fans of different parents only
 * meet end to end.
 */
export function runsOf(edges: readonly Pick<DrawnEdge, "parent" | "color" | "d">[]): Run[] {
  const fans = new Map<string, { color: string; d: string }>();
  for (const e of edges) {
    const key = e.parent + " " + e.color;
    const fan = fans.get(key);
    if (fan) fan.d += " " + e.d;
    else fans.set(key, { color: e.color, d: e.d });
  }
  const runs: Run[] = [];
  let last: Run | undefined;
  for (const fan of fans.values()) {
    if (last && last.color === fan.color && last.d.length < RUN_CHARS) last.d += " " + fan.d;
    else runs.push((last = { d: fan.d, color: fan.color }));
  }
  return runs;
}

/**
 * The lines of a main branch after only `changed` topics were re-rendered, redrawing only the
 * lines whose boxes moved: none when every changed box kept its size, the changed box's subtree
 * when it kept its height but not its width (heights place everything else in the two-column
 * layouts). Answers null when that cannot be known, and the caller redraws the branch whole.
 */
function partialRuns(zt: Zentrove, dr: Drawing, mainWrapper: HTMLElement, color: string, changed: readonly TopicElement[]): Run[] | null | "same" {
  if (dr.side === "down" || dr.color !== color || mainWrapper.lastElementChild !== dr.layer) return null;
  // A theme or branch style applied since (even without a redraw) changes every line.
  if (dr.gen !== zt.generateSubBranch || dr.look !== lookOf(zt)) return null;
  // In the right-to-left column the wrapper's width, to the fraction of a pixel, moves the origin
  // of every offset.
  if (mainWrapper.offsetHeight !== dr.H || (dr.side === "lhs" && Math.abs(exactSize(zt, mainWrapper).w - dr.exactW) > SAME_SIZE)) return null;
  // Sizes are compared unrounded: a box a fraction taller moves the boxes below it by that much.
  const starts: number[] = [];
  const sizes = new Map<number, { w: number; h: number }>();
  let mainChanged = false;
  for (const tpc of changed) {
    const el = tpc.parentElement as HTMLElement | null;
    // The main topic places every line of its branch: it may change only what moves none.
    if (el && el === dr.top) {
      if (!el.isConnected) return null;
      const b = box(el, mainWrapper);
      if (b.T !== dr.mainBox.T || b.L !== dr.mainBox.L || b.W !== dr.mainBox.W || b.H !== dr.mainBox.H) return null;
      // The wrapper centres the main topic's box and its children box in a row: a main topic a
      // fraction wider or taller than the children moves them by that much, and the wrapper's
      // size shows it as long as no other topic changed its size.
      mainChanged = true;
      continue;
    }
    const i = el ? dr.at.get(el) : undefined;
    if (i === undefined || !el!.isConnected) return null;
    const e = dr.edges[i];
    const parentColor = e.parent >= 0 ? dr.edges[e.parent].color : dr.color;
    if (((tpc.nodeObj && tpc.nodeObj.branchColor) || parentColor) !== e.color) return null;
    const now = exactSize(zt, el!);
    if (!sameSize(now, e, "h")) return null;
    if (!sameSize(now, e, "w")) {
      starts.push(i);
      sizes.set(i, now);
    }
  }
  if (mainChanged) {
    const now = exactSize(zt, mainWrapper);
    if (starts.length || !sameSize(now, { w: dr.exactW, h: dr.exactH }, "w") || !sameSize(now, { w: dr.exactW, h: dr.exactH }, "h")) return null;
  }
  if (!starts.length) return "same";
  starts.sort((a, b) => a - b);
  const edges = dr.edges.slice();
  const main = mainWrapper.firstElementChild as HTMLElement;
  const mainBox = box(main, mainWrapper);
  let covered = 0;
  for (const start of starts) {
    if (start < covered) continue;
    const end = dr.edges[start].end;
    for (let j = start; j < end; j++) {
      const old = dr.edges[j];
      const c = box(old.box, mainWrapper);
      if (c.H !== old.H || (j !== start && c.T !== old.T) || !old.box.isConnected) return null;
      const p = old.parent >= 0 ? edges[old.parent] : mainBox;
      const geometry: BranchGeometry = {
        pT: p.T, pL: p.L, pW: p.W, pH: p.H,
        cT: c.T, cL: c.L, cW: c.W, cH: c.H,
        direction: dr.side,
      };
      if (old.isFirst) geometry.isFirst = true;
      // Measured along the offset parents, the box's place on the grid is not known any more; only
      // the re-rendered box changed its size.
      edges[j] = { ...old, ...c, d: zt.generateSubBranch.call(zt, geometry), x64: undefined, ...(sizes.get(j) ?? {}) };
    }
    covered = end;
  }
  dr.edges = edges;
  dr.mainBox = mainBox;
  dr.runs = runsOf(edges);
  return dr.runs;
}

/** One sub-branch line found by walking the page, before it is measured. */
interface WalkedEdge {
  box: HTMLElement;
  parent: number;
  color: string;
  isFirst: boolean | undefined;
  end: number;
  kids: number;
}

/** The lines of one main branch in drawing order, from the page's structure alone (no layout read). */
function walkEdges(mainWrapper: HTMLElement, color: string): WalkedEdge[] {
  const out: WalkedEdge[] = [];
  // Walked by element siblings, as `collectSubBranches` walks.
  type Frame = { next: Element | null; color: string; isFirst: boolean | undefined; edge: number };
  const open = (w: HTMLElement, c: string, first: boolean | undefined, edge: number): Frame | null => {
    const parentBox = w.firstElementChild;
    const childBox = parentBox ? parentBox.nextElementSibling : null;
    if (!childBox || !childBox.classList.contains("zt-children") || !childBox.firstElementChild) return null;
    return { next: childBox.firstElementChild, color: c, isFirst: first, edge };
  };
  const stack: Frame[] = [];
  const first = open(mainWrapper, color, true, -1);
  if (first) stack.push(first);
  while (stack.length) {
    const f = stack[stack.length - 1];
    const cw = f.next as HTMLElement | null;
    if (!cw) {
      stack.pop();
      if (f.edge >= 0) out[f.edge].end = out.length;
      continue;
    }
    f.next = cw.nextElementSibling;
    const cBoxEl = cw.firstElementChild as HTMLElement | null;
    if (!cBoxEl) continue;
    const tpc = cBoxEl.firstElementChild as TopicElement | null;
    const childColor = (tpc && tpc.nodeObj && tpc.nodeObj.branchColor) || f.color;
    const at = out.length;
    out.push({ box: cBoxEl, parent: f.edge, color: childColor, isFirst: f.isFirst, end: at + 1, kids: cw.childElementCount });
    const epd = tpc ? (tpc.nextElementSibling as ExpanderElement | null) : null;
    if (epd && epd.expanded === true) {
      const next = open(cw, childColor, undefined, at);
      if (next) stack.push(next);
    }
  }
  return out;
}

// Elements whose late-arriving content (a picture still loading) may size a copy differently.
const LATE = /<(img|video|iframe|object|embed|picture|canvas)\b/i;

/** What sizes a box: its own attributes and its elements but the (absolutely placed) expander. */
function contentOf(box: HTMLElement): string {
  const cls = box.classList.contains(WITH_EXPANDER) ? Array.from(box.classList).filter((c) => c !== WITH_EXPANDER).join(" ") : box.className;
  let out = cls + "|" + (box.getAttribute("style") ?? "");
  for (const c of Array.from(box.children)) if (!c.classList.contains("zt-epd")) out += "|" + c.outerHTML;
  return out;
}

/**
 * Whether `now`, a box built since `then` was measured, lays out as `then` did (the shape around
 * it, children box or not, is compared apart).
 */
function sameContent(now: HTMLElement, then: HTMLElement): boolean {
  const a = contentOf(now);
  if (a !== contentOf(then) || LATE.test(a)) return false;
  const w = now.parentElement;
  const v = then.parentElement;
  return !!w && !!v && w.className === v.className && w.getAttribute("style") === v.getAttribute("style");
}

/**
 * The lines of a main branch after wrappers were added, moved or removed inside it (and `changed`
 * topics re-rendered), when the branch holds again what one of the drawings before measured:
 * the same boxes in the same shape and colours, each untouched since or built anew with the same
 * content. The layout inside a main wrapper depends on its content alone, so every box sits where
 * it sat then, and those lines are taken as they were, measuring nothing. Undo and redo of a
 * structure change come back this way. Answers null otherwise, and the caller redraws the branch.
 */
function structureRuns(zt: Zentrove, dr: Drawing, mainWrapper: HTMLElement, color: string, changed: readonly TopicElement[]): Run[] | null {
  if (!dr.past.length || dr.color !== color || mainWrapper.lastElementChild !== dr.layer) return null;
  if (dr.gen !== zt.generateSubBranch || dr.look !== lookOf(zt)) return null;
  const top = mainWrapper.firstElementChild as HTMLElement | null;
  if (!top) return null;
  const walked = walkEdges(mainWrapper, color);
  const rendered = new Set<Element>();
  for (const tpc of changed) if (tpc.parentElement) rendered.add(tpc.parentElement);
  for (let m = 0; m < dr.past.length; m++) {
    const then = dr.past[m];
    const edges = takeBack(then, walked, top, rendered);
    // A cheap check that nothing unseen (a late font, a picture) resized the branch.
    if (!edges || mainWrapper.offsetWidth !== then.W || mainWrapper.offsetHeight !== then.H) continue;
    const at = new Map<HTMLElement, number>();
    edges.forEach((e, k) => at.set(e.box, k));
    const current: Past = { edges: dr.edges, at: dr.at, top: dr.top, mainBox: dr.mainBox, W: dr.W, H: dr.H, kidsH: dr.kidsH, exactW: dr.exactW, exactH: dr.exactH, runs: dr.runs, since: dr.since, unsure: dr.unsure };
    const past = [current, ...dr.past.slice(0, m), ...dr.past.slice(m + 1)].slice(0, PAST_DRAWINGS);
    // The lines taken back have the paths and colours of then, so its runs stand as they were.
    Object.assign(dr, { edges, at, top, mainBox: then.mainBox, W: then.W, H: then.H, kidsH: then.kidsH, exactW: then.exactW, exactH: then.exactH, runs: then.runs, since: new Set<Element>(), unsure: false, past });
    return then.runs;
  }
  return null;
}

/**
 * `then`'s lines for the boxes `walked` found, when each is `then`'s box untouched since (and not
 * re-rendered now) or a box built since with the same content, in the same shape and colours.
 */
function takeBack(then: Past, walked: WalkedEdge[], top: HTMLElement, rendered: Set<Element>): DrawnEdge[] | null {
  if (then.unsure || top !== then.top || then.since.has(top) || rendered.has(top)) return null;
  const old = then.edges;
  if (walked.length !== old.length) return null;
  const edges: DrawnEdge[] = new Array(old.length);
  for (let k = 0; k < old.length; k++) {
    const a = walked[k];
    const b = old[k];
    if (a.parent !== b.parent || a.end !== b.end || a.color !== b.color || a.isFirst !== b.isFirst || a.kids !== b.kids) return null;
    if (then.since.has(b.box) || rendered.has(a.box)) return null;
    if (a.box === b.box) edges[k] = b;
    else if (sameContent(a.box, b.box)) edges[k] = { ...b, box: a.box };
    else return null;
  }
  return edges;
}

/** Whether the children box `kids` was and is the tallest thing on its wrapper's line. */
function tallestOnLine(kids: HTMLElement, parentBox: HTMLElement, parentH: number, before: number | undefined): boolean {
  if (before === undefined) return false;
  const now = kids.offsetHeight;
  const cs = getComputedStyle(parentBox);
  // The parent box's margin box, and the line's strut (about a line height each side of the middle).
  const wrapperStyle = getComputedStyle(kids.parentElement!);
  const font = parseFloat(wrapperStyle.fontSize) || 16;
  const lh = parseFloat(wrapperStyle.lineHeight);
  const strut = Math.max(3 * font, Number.isFinite(lh) ? 2 * lh : 0);
  const need = Math.max(parentH + (parseFloat(cs.marginTop) || 0) + (parseFloat(cs.marginBottom) || 0) + 2, strut);
  return now >= need && before >= need;
}

/**
 * The first line after the new ones when the only change since the drawing `old` is children
 * added under the leaf at `f`, whose wrapper kept its height: then no box outside that wrapper
 * moved (heights place every box in the two-column layouts), and each later line matches a drawn
 * one, `walked.length - old.length` places earlier. Answers -1 otherwise.
 */
function grownLeaf(zt: Zentrove, walked: WalkedEdge[], old: DrawnEdge[], f: number, rendered: Set<Element>): number {
  const a = walked[f];
  const b = old[f];
  if (!a || !b || a.box !== b.box || a.parent !== b.parent || a.color !== b.color || a.isFirst !== b.isFirst || rendered.has(a.box)) return -1;
  const shift = walked.length - old.length;
  if (b.kids !== 1 || b.end !== f + 1 || a.end - shift !== f + 1 || a.end <= f + 1) return -1;
  for (let k = a.end; k < walked.length; k++) {
    const x = walked[k];
    const y = old[k - shift];
    if (x.box !== y.box || x.color !== y.color || x.isFirst !== y.isFirst || x.kids !== y.kids || x.end - y.end !== shift || rendered.has(x.box)) return -1;
    if (y.parent < f ? x.parent !== y.parent : x.parent - y.parent !== shift) return -1;
  }
  // The wrapper held the leaf's box alone: it keeps its height while the new children box is no
  // taller than that box with its margins.
  const kids = a.box.nextElementSibling as HTMLElement | null;
  if (!kids || !kids.classList.contains("zt-children") || kids.nextElementSibling) return -1;
  const cs = getComputedStyle(a.box);
  const s = zt.scaleVal || 1;
  const outer = a.box.getBoundingClientRect().height / s + (parseFloat(cs.marginTop) || 0) + (parseFloat(cs.marginBottom) || 0);
  return kids.getBoundingClientRect().height / s <= outer + 1 / 256 ? a.end : -1;
}

/** The measured lines of a main branch, after `remeasureRuns`, for `rememberDrawing`. */
export interface Remeasured {
  edges: DrawnEdge[];
  runs: Run[];
}

/**
 * The lines of a main branch after wrappers were added, moved or removed inside it (and `changed`
 * topics re-rendered), measuring again only the boxes that may have moved: every box from the first
 * place where the branch differs from its last drawing on, and the boxes above that place. A box
 * before it stays where it was when each children box above the place kept its own place in its
 * wrapper: so it does while it is the tallest thing on its wrapper's line (its top is the line's),
 * before and after. On the right-to-left side offsets count from the wrapper's left edge, so when
 * its width changed (to the fraction of a pixel) the kept boxes read their left offsets again.
 * Answers null when that cannot be known, and the caller draws the branch whole.
 */
export function remeasureRuns(
  zt: Zentrove,
  mainWrapper: HTMLElement,
  color: string,
  changed: readonly TopicElement[] | undefined,
  generate: (g: BranchGeometry) => string,
): Remeasured | null {
  const dr = drawings.get(mainWrapper);
  if (!dr || dr.unsure || dr.side === "down" || dr.color !== color || mainWrapper.lastElementChild !== dr.layer) return null;
  if (dr.gen !== zt.generateSubBranch || dr.look !== lookOf(zt)) return null;
  const top = mainWrapper.firstElementChild as HTMLElement | null;
  if (!top || top !== dr.top || dr.since.has(top)) return null;
  if (changed) for (const tpc of changed) if (tpc.parentElement === top) return null;
  flush(dr, mainWrapper);
  if (dr.unsure) return null;
  const walked = walkEdges(mainWrapper, color);
  const old = dr.edges;
  const rendered = new Set<Element>(dr.since);
  if (changed) for (const tpc of changed) if (tpc.parentElement) rendered.add(tpc.parentElement);
  // The first place where the branch differs from the drawing.
  let f = 0;
  const n = Math.min(walked.length, old.length);
  while (f < n) {
    const a = walked[f];
    const b = old[f];
    if (a.box !== b.box || a.parent !== b.parent || a.color !== b.color || a.isFirst !== b.isFirst || a.kids !== b.kids || rendered.has(a.box)) break;
    f++;
  }
  // A leaf that only got children, in a wrapper that kept its height, moved nothing outside it.
  const grown = grownLeaf(zt, walked, old, f, rendered);
  const shift = walked.length - old.length;
  // Lines before this one keep their boxes' places; it moves up to the first box inside a children
  // box above the difference that was or is not the tallest thing on its line (such a box is
  // centred on the line, so it moved with the line's height).
  let kept = f;
  // The drawn line whose box stands where it was measured for each line, or none to measure.
  const placeOf = (k: number): DrawnEdge | undefined => {
    if (grown >= 0) return k <= f ? old[k] : k >= grown ? old[k - shift] : undefined;
    return k < kept && walked[k].end <= f && old[k].end <= f ? old[k] : undefined;
  };
  // On the right-to-left side a wider or narrower branch moves every box sideways by the same
  // amount, which rounds differently box by box: kept boxes then read their left offset alone.
  let readLeft = false;
  // The same shift in 64ths of a pixel, when both widths lie on the layout's grid: a kept box measured
  // on it then has its new left offset without a read (offsets round halves up).
  let shift64: number | null = null;
  if (f > 0 || grown >= 0) {
    if (dr.side === "lhs") {
      const exact = exactSize(zt, mainWrapper).w;
      readLeft = Math.abs(exact - dr.exactW) > 1 / 256;
      const moved = (exact - dr.exactW) * 64;
      if (readLeft && zt.scaleVal === 1 && Math.abs(moved - Math.round(moved)) < 1 / 16) shift64 = Math.round(moved);
    }
    // The children boxes above the first difference: the main topic's, then each box's on the way
    // down. A grown leaf's wrapper kept its height, so every children box above kept its own.
    if (grown < 0) {
      const mainKids = mainWrapper.children[1] as HTMLElement | undefined;
      if (!mainKids || !mainKids.classList.contains("zt-children") || !tallestOnLine(mainKids, top, dr.mainBox.H, dr.kidsH >= 0 ? dr.kidsH : undefined)) return null;
      for (let k = 0; k < f; k++) {
        const e = old[k];
        if (e.end <= f && walked[k].end <= f) continue;
        // A box above the difference: its children box holds boxes that are kept only if it stayed.
        const w = e.box.parentElement;
        const kids = w ? (w.children[1] as HTMLElement | undefined) : undefined;
        if (!kids || !kids.classList.contains("zt-children")) return null;
        // A topic's first children grow past its height: only the boxes inside are measured again.
        if (!tallestOnLine(kids, e.box, e.H, e.kidsH)) kept = Math.min(kept, k + 1);
      }
    }
    // A picture in raw markup may have changed its box's size without a page change.
    for (let k = 0; k < walked.length; k++) {
      if (!placeOf(k)) continue;
      const tpc = walked[k].box.firstElementChild as TopicElement | null;
      const html = tpc && tpc.nodeObj ? tpc.nodeObj.dangerouslySetInnerHTML : undefined;
      if (typeof html === "string" && LATE.test(html)) return null;
    }
  }
  const mainBox = grown >= 0 && !readLeft ? dr.mainBox : box(top, mainWrapper);
  if (mainBox.W !== dr.mainBox.W || mainBox.H !== dr.mainBox.H) return null;
  const edges: DrawnEdge[] = new Array(walked.length);
  for (let k = 0; k < walked.length; k++) {
    const a = walked[k];
    const o = placeOf(k);
    const was = o ? k - (grown >= 0 && k >= grown ? shift : 0) : dr.at.get(a.box);
    const b = was !== undefined ? old[was] : undefined;
    // A kept box stands where it was measured; its line still moves with its parent. Its offset
    // parent is the one it had then (a change of an ancestor's attributes rules the drawing out).
    // A box drawn before and untouched since has its size of then, wherever it went in the
    // branch: only its offsets are read again.
    let c: Box;
    if (o) {
      if (!readLeft) c = o;
      else if (shift64 !== null && o.x64 !== undefined && o.direct) c = { T: o.T, L: Math.round((o.x64 + shift64) / 64), W: o.W, H: o.H, direct: true, x64: o.x64 + shift64, w: o.w, h: o.h };
      else c = { T: o.T, L: leftWithin(a.box, mainWrapper), W: o.W, H: o.H, direct: o.direct, w: o.w, h: o.h };
    } else if (b && !rendered.has(a.box)) {
      c = offsetsWithin(a.box, mainWrapper) as Box;
      c.W = b.W;
      c.H = b.H;
      c.w = b.w;
      c.h = b.h;
    } else c = box(a.box, mainWrapper);
    const p = a.parent >= 0 ? edges[a.parent] : mainBox;
    const pb = b ? (b.parent >= 0 ? old[b.parent] : dr.mainBox) : undefined;
    let d: string;
    if (b && pb && b.isFirst === a.isFirst && (a.parent >= 0 ? edges[a.parent].box : null) === (b.parent >= 0 ? old[b.parent].box : null) &&
      b.T === c.T && b.L === c.L && b.W === c.W && b.H === c.H && pb.T === p.T && pb.L === p.L && pb.W === p.W && pb.H === p.H) {
      d = b.d;
    } else {
      const geometry: BranchGeometry = {
        pT: p.T, pL: p.L, pW: p.W, pH: p.H,
        cT: c.T, cL: c.L, cW: c.W, cH: c.H,
        direction: dr.side,
      };
      if (a.isFirst) geometry.isFirst = true;
      d = generate(geometry);
    }
    if (o && d === o.d && a.end === o.end && a.parent === o.parent && a.kids === o.kids && c.x64 === o.x64) {
      edges[k] = o;
      continue;
    }
    // Kept where it was measured (or moved by the branch's exact shift), the box keeps its grid place.
    const x64 = o && (!readLeft || shift64 !== null) ? c.x64 : undefined;
    const e: DrawnEdge = { box: a.box, parent: a.parent, color: a.color, isFirst: a.isFirst, T: c.T, L: c.L, W: c.W, H: c.H, d, end: a.end, kids: a.kids, direct: c.direct, x64, w: c.w, h: c.h };
    const kidsBox = a.box.parentElement?.children[1] as HTMLElement | undefined;
    // A kept box's children box kept its height, but the grown leaf's is new.
    if (o && a.kids === o.kids) {
      if (o.kidsH !== undefined) e.kidsH = o.kidsH;
    } else if (a.end > k + 1 && kidsBox) e.kidsH = kidsBox.offsetHeight;
    edges[k] = e;
  }
  return { edges, runs: runsOf(edges) };
}

/** Whether a main branch's lines stand as drawn: nothing inside changed since, same look. */
export function intact(zt: Zentrove, w: HTMLElement, color: string, look = lookOf(zt)): boolean {
  return intactDrawing(zt, w, color, look) !== undefined;
}

/**
 * While a main branch stands as drawn (`intact`), a token naming the layout inside it that its
 * drawing measured, else undefined: things read inside the branch with one token hold while it is
 * answered. (The drawing's measured lines; a drawing taken back from memory, or partly measured
 * again, gets new ones, though the drawing's record stays.)
 */
export function intactDrawing(zt: Zentrove, w: HTMLElement, color: string, look = lookOf(zt)): object | undefined {
  const dr = drawings.get(w);
  return dr && !dr.unsure && !dr.since.size && w.lastElementChild === dr.layer && dr.color === color && dr.gen === zt.generateSubBranch && dr.look === look ? dr.edges : undefined;
}


/**
 * Keeps the drawing just made of a main branch (its measured lines `edges` in `layer`, joined into
 * `runs`), with the drawings before it when they were made the same way, and starts noting page
 * changes inside it.
 */
export function rememberDrawing(zt: Zentrove, w: HTMLElement, layer: SVGSVGElement, side: Drawing["side"], color: string, look: string, edges: DrawnEdge[], runs: Run[] = runsOf(edges)): void {
  const at = new Map<HTMLElement, number>();
  edges.forEach((e, k) => at.set(e.box, k));
  const top = (w.firstElementChild as HTMLElement | null) ?? w;
  const mainBox = box(top, w);
  const last = drawings.get(w);
  const gen = zt.generateSubBranch;
  // The drawing replaced is kept for undo and redo when it was drawn the same way.
  const alike = !!last && last.gen === gen && last.look === look && last.side === side && last.color === color;
  // Drawn again as it was, the branch still comes from the drawings before.
  const past: Past[] = !alike
    ? []
    : sameDrawing(last, edges, top, mainBox)
      ? last.past
      : [{ edges: last.edges, at: last.at, top: last.top, mainBox: last.mainBox, W: last.W, H: last.H, kidsH: last.kidsH, exactW: last.exactW, exactH: last.exactH, runs: last.runs, since: last.since, unsure: last.unsure }, ...last.past].slice(0, PAST_DRAWINGS);
  const kidsBox = w.children[1] as HTMLElement | undefined;
  const kidsH = kidsBox && kidsBox.classList.contains("zt-children") ? kidsBox.offsetHeight : -1;
  const exact = exactSize(zt, w);
  drawings.set(w, { layer, gen, look, side, color, W: w.offsetWidth, H: w.offsetHeight, kidsH, exactW: exact.w, exactH: exact.h, edges, at, top, mainBox, runs, since: new Set(), unsure: false, past });
  watch(w);
}

/**
 * The lines of a main branch that stands as drawn but for its branch colour (a main topic added or
 * removed before it moved it along the palette): its remembered lines in `color`, each line whose
 * colour came down from the main topic taking the new one, with no box measured again. The layout
 * inside a main wrapper depends on its content alone, so the geometry holds. Answers null when
 * anything else changed since the drawing (the caller draws the branch whole); the edges are
 * recoloured in place only once it answers.
 */
export function recolouredRuns(zt: Zentrove, w: HTMLElement, color: string, side: Drawing["side"], look: string): { edges: DrawnEdge[]; runs: Run[]; old: Run[] } | null {
  const dr = drawings.get(w);
  if (!dr || dr.color === color) return null;
  flush(dr, w);
  if (dr.unsure || dr.since.size || w.lastElementChild !== dr.layer || dr.gen !== zt.generateSubBranch || dr.look !== look || dr.side !== side) return null;
  const colours: string[] = [];
  for (let k = 0; k < dr.edges.length; k++) {
    const e = dr.edges[k];
    const tpc = e.box.firstElementChild as TopicElement | null;
    const own = tpc && tpc.nodeObj ? tpc.nodeObj.branchColor : undefined;
    colours.push(own || (e.parent < 0 ? color : colours[e.parent]));
  }
  dr.edges.forEach((e, k) => (e.color = colours[k]));
  return { edges: dr.edges, runs: runsOf(dr.edges), old: dr.runs };
}

/** Forgets a main branch's drawing (drawn by a walk whose lines are not remembered). */
export function forgetDrawing(w: HTMLElement): void {
  drawings.delete(w);
}

/** Takes the page changes made by a drawing itself, so that they count as none. */
export function settleDrawings(wrappers: readonly HTMLElement[]): void {
  for (const w of wrappers) watchers.get(w)?.takeRecords();
}

/** Brings every remembered drawing of these main branches up to date with the page changes. */
export function flushDrawings(wrappers: readonly HTMLElement[]): void {
  for (const w of wrappers) {
    const dr = drawings.get(w);
    if (dr) flush(dr, w);
  }
}

/**
 * The lines of `mainWrapper` taken from its remembered drawings after only `changed` topics were
 * re-rendered (or, `reshaped`, wrappers were also added, moved or removed), redrawing only what
 * moved: "same" when every line stands, null when the branch must be drawn whole.
 */
export function redrawFromMemory(zt: Zentrove, mainWrapper: HTMLElement, color: string, changed: readonly TopicElement[], reshaped: boolean): Run[] | null | "same" {
  const dr = drawings.get(mainWrapper);
  if (!dr) return null;
  const runs = reshaped ? structureRuns(zt, dr, mainWrapper, color, changed) : partialRuns(zt, dr, mainWrapper, color, changed);
  // The re-rendered boxes are measured again (or found the same) by the partial redraw.
  if (runs && !reshaped) {
    for (const tpc of changed) if (tpc.parentElement) dr.since.delete(tpc.parentElement);
    const exact = exactSize(zt, mainWrapper);
    dr.exactW = exact.w;
    dr.exactH = exact.h;
  }
  return runs;
}
