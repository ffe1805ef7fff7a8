//! Branch drawing: the redraw of all branch lines and the default path generators.
import type { Zentrove } from "./Zentrove";
import type { BranchGeometry, ExpanderElement, TopicElement } from "./types";
import { createPath, createSvgLayer } from "./svg";
import { sideOfColumn } from "./layout";

/** Path data from commands and numbers, one space between tokens, numbers unrounded. */
export function pathData(...tokens: (string | number)[]): string {
  let out = tokens.length ? String(tokens[0]) : "";
  for (let i = 1; i < tokens.length; i++) out += " " + tokens[i];
  return out;
}

/** The rounded elbow of the top-down layout. */
export function downBranchPath(x1: number, y1: number, x2: number, y2: number, r = 8): string {
  if (x1 === x2) return pathData("M", x1, y1, "V", y2);
  const ym = (y1 + y2) / 2;
  const s = x2 > x1 ? 1 : -1;
  const k = Math.min(r, Math.abs(x2 - x1) / 2, Math.abs(ym - y1), Math.abs(y2 - ym));
  return pathData("M", x1, y1, "V", ym - k, "Q", x1, ym, x1 + s * k, ym, "H", x2 - s * k, "Q", x2, ym, x2, ym + k, "V", y2);
}

/** Default main branch: a quadratic curve from near the root's centre to the main topic. */
export function defaultMainBranch(this: unknown, g: BranchGeometry): string {
  const { pT, pL, pW, pH, cT, cL, cW, cH, direction } = g;
  if (direction === "down") return downBranchPath(pL + pW / 2, pT + pH, cL + cW / 2, cT);
  const ys = pT + pH / 2;
  const xe = direction === "lhs" ? cL + cW : cL;
  const ye = cT + cH / 2;
  const height = g.containerHeight || 1;
  const b = (1 - Math.abs(ye - ys) / height) * 0.25 * (pW / 2);
  const xs = direction === "lhs" ? pL + pW / 2 - pW / 10 - b : pL + pW / 2 + pW / 10 + b;
  return pathData("M", xs, ys, "Q", xs, ye, xe, ye);
}

/** Default sub-branch: a short curve to the child's bottom, then an underline. */
export function defaultSubBranch(this: Zentrove, g: BranchGeometry): string {
  const { pT, pL, pW, pH, cT, cL, cW, cH, direction, isFirst } = g;
  if (direction === "down") return downBranchPath(pL + pW / 2, pT + pH, cL + cW / 2, cT);
  const gap = this && drawingGap && drawingGap.zt === this ? drawingGap.gap : nodeGapOf(this);
  const y0 = isFirst ? pT + pH / 2 : pT + pH;
  const y1 = cT + cH;
  const w = Math.min((Math.abs(y0 - y1) / 300) * gap, gap);
  if (direction === "lhs") {
    const e = pL;
    return `M ${e + gap} ${y0} C ${e - w} ${y0} ${e + w} ${y1} ${e - gap} ${y1} H ${cL + gap}`;
  }
  const e = pL + pW;
  return `M ${e - gap} ${y0} C ${e + w} ${y0} ${e - w} ${y1} ${e + gap} ${y1} H ${cL + cW - gap}`;
}

/** The horizontal node gap the engine's container sets (30 without one). */
function nodeGapOf(zt: Zentrove | null | undefined): number {
  const raw = zt && zt.container ? zt.container.style.getPropertyValue("--node-gap-x") : "";
  const parsed = parseInt(raw, 10);
  return Number.isFinite(parsed) ? parsed : 30;
}

// The gap read once per drawing: thousands of lines would each read the container's style.
let drawingGap: { zt: Zentrove; gap: number } | null = null;

// The branch colour last written on each main topic.
const borderSet = new WeakMap<HTMLElement, { color: string; css: string }>();

interface Run {
  d: string;
  color: string;
}

function box(el: HTMLElement, within: Element) {
  let L = 0;
  let T = 0;
  for (let cur: HTMLElement | null = el; cur && cur !== within; cur = cur.offsetParent as HTMLElement | null) {
    L += cur.offsetLeft;
    T += cur.offsetTop;
  }
  return { T, L, W: el.offsetWidth, H: el.offsetHeight };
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
}

/** A children box being walked: its wrappers, the next one, the parent's box and line. */
type Frame = { kids: HTMLCollection; i: number; p: ReturnType<typeof box>; color: string; isFirst: boolean | undefined; edge: number };

function openFrame(w: HTMLElement, mainWrapper: HTMLElement, c: string, first: boolean | undefined, edge: number): Frame | null {
  const parentBox = w.firstElementChild as HTMLElement | null;
  const childBox = w.children[1] as HTMLElement | undefined;
  if (!parentBox || !childBox || !childBox.classList.contains("zt-children") || !childBox.children.length) return null;
  return { kids: childBox.children, i: 0, p: box(parentBox, mainWrapper), color: c, isFirst: first, edge };
}

/** Depth-first walk of one main branch, collecting sub-branch paths in colour runs. */
export function collectSubBranches(
  this: Zentrove,
  runs: Run[],
  color: string,
  wrapper: HTMLElement,
  mainWrapper: HTMLElement,
  side: "lhs" | "rhs" | "down",
  isFirst: boolean | undefined,
  edges?: DrawnEdge[],
): void {
  // Depth-first with an explicit stack, so deep branches stay off the call stack.
  const stack: Frame[] = [];
  const first = openFrame(wrapper, mainWrapper, color, isFirst, -1);
  if (first) stack.push(first);
  const outer = drawingGap;
  drawingGap = { zt: this, gap: nodeGapOf(this) };
  try {
    while (stack.length) {
      const f = stack[stack.length - 1];
      if (f.i >= f.kids.length) {
        stack.pop();
        if (edges && f.edge >= 0) edges[f.edge].end = edges.length;
        continue;
      }
      const cw = f.kids[f.i++] as HTMLElement;
      const cBoxEl = cw.firstElementChild as HTMLElement | null;
      if (!cBoxEl) continue;
      const c = box(cBoxEl, mainWrapper);
      const tpc = cBoxEl.firstElementChild as TopicElement | null;
      const childColor = (tpc && tpc.nodeObj && tpc.nodeObj.branchColor) || f.color;
      const p = f.p;
      const geometry: BranchGeometry = {
        pT: p.T, pL: p.L, pW: p.W, pH: p.H,
        cT: c.T, cL: c.L, cW: c.W, cH: c.H,
        direction: side,
      };
      if (f.isFirst) geometry.isFirst = true;
      const d = this.generateSubBranch.call(this, geometry);
      const last = runs[runs.length - 1];
      if (last && last.color === childColor) last.d += " " + d;
      else runs.push({ d, color: childColor });
      const at = edges ? edges.length : -1;
      if (edges) edges.push({ box: cBoxEl, parent: f.edge, color: childColor, isFirst: f.isFirst, T: c.T, L: c.L, W: c.W, H: c.H, d, end: at + 1, kids: cw.childElementCount });
      const epd = cBoxEl.children[1] as ExpanderElement | undefined;
      if (epd && epd.expanded === true) {
        const next = openFrame(cw, mainWrapper, childColor, undefined, at);
        if (next) stack.push(next);
      }
    }
  } finally {
    drawingGap = outer;
  }
}

/** What one drawing of a main branch measured: its lines, the main topic's box, the wrapper's size. */
interface Measured {
  edges: DrawnEdge[];
  at: Map<HTMLElement, number>;
  top: HTMLElement;
  mainBox: { T: number; L: number; W: number; H: number };
  W: number;
  H: number;
}

/** An earlier drawing and what the page changed since it measured. */
type Past = Measured & { since: Set<Element>; unsure: boolean };

// How many earlier drawings of a branch are kept: as many structure steps undone in a row come
// back without measuring.
const PAST_DRAWINGS = 4;

/** A main branch's sub-branch lines as last drawn, so that a later redraw can redo only some. */
interface Drawing extends Measured {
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

/** Whether two class lists differ in nothing but the selection outline (which moves no box). */
function onlySelection(before: string | null, now: string): boolean {
  const strip = (v: string) => v.split(/\s+/).filter((c) => c && c !== "selected").sort().join(" ");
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

function lookOf(zt: Zentrove): string {
  const style = zt.container.style;
  let css = "";
  // The fade-in while the map loads moves no line.
  for (let i = 0; i < style.length; i++) if (style[i] !== "opacity") css += style[i] + ":" + style.getPropertyValue(style[i]) + ";";
  return css + "|" + (zt.container.getAttribute("data-branch-style") ?? "") + "|" + zt.nodes.className;
}

function runsOf(edges: DrawnEdge[]): Run[] {
  const runs: Run[] = [];
  let last: Run | undefined;
  for (const e of edges) {
    if (last && last.color === e.color) last.d += " " + e.d;
    else runs.push((last = { d: e.d, color: e.color }));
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
  // In the right-to-left column the wrapper's width moves the origin of every offset.
  if (mainWrapper.offsetHeight !== dr.H || (dr.side === "lhs" && mainWrapper.offsetWidth !== dr.W)) return null;
  const starts: number[] = [];
  for (const tpc of changed) {
    const el = tpc.parentElement as HTMLElement | null;
    // The main topic places every line of its branch: it may change only what moves none.
    if (el && el === dr.top) {
      if (!el.isConnected || el.offsetWidth !== dr.mainBox.W || el.offsetHeight !== dr.mainBox.H) return null;
      continue;
    }
    const i = el ? dr.at.get(el) : undefined;
    if (i === undefined || !el!.isConnected) return null;
    const e = dr.edges[i];
    const parentColor = e.parent >= 0 ? dr.edges[e.parent].color : dr.color;
    if (((tpc.nodeObj && tpc.nodeObj.branchColor) || parentColor) !== e.color) return null;
    if (el!.offsetHeight !== e.H) return null;
    if (el!.offsetWidth !== e.W) starts.push(i);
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
      edges[j] = { ...old, ...c, d: zt.generateSubBranch.call(zt, geometry) };
    }
    covered = end;
  }
  dr.edges = edges;
  dr.mainBox = mainBox;
  return runsOf(edges);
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
  type Frame = { kids: HTMLCollection; i: number; color: string; isFirst: boolean | undefined; edge: number };
  const open = (w: HTMLElement, c: string, first: boolean | undefined, edge: number): Frame | null => {
    const childBox = w.children[1] as HTMLElement | undefined;
    if (!w.firstElementChild || !childBox || !childBox.classList.contains("zt-children") || !childBox.children.length) return null;
    return { kids: childBox.children, i: 0, color: c, isFirst: first, edge };
  };
  const stack: Frame[] = [];
  const first = open(mainWrapper, color, true, -1);
  if (first) stack.push(first);
  while (stack.length) {
    const f = stack[stack.length - 1];
    if (f.i >= f.kids.length) {
      stack.pop();
      if (f.edge >= 0) out[f.edge].end = out.length;
      continue;
    }
    const cw = f.kids[f.i++] as HTMLElement;
    const cBoxEl = cw.firstElementChild as HTMLElement | null;
    if (!cBoxEl) continue;
    const tpc = cBoxEl.firstElementChild as TopicElement | null;
    const childColor = (tpc && tpc.nodeObj && tpc.nodeObj.branchColor) || f.color;
    const at = out.length;
    out.push({ box: cBoxEl, parent: f.edge, color: childColor, isFirst: f.isFirst, end: at + 1, kids: cw.childElementCount });
    const epd = cBoxEl.children[1] as ExpanderElement | undefined;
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
  let out = box.className + "|" + (box.getAttribute("style") ?? "");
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
    const current: Past = { edges: dr.edges, at: dr.at, top: dr.top, mainBox: dr.mainBox, W: dr.W, H: dr.H, since: dr.since, unsure: dr.unsure };
    const past = [current, ...dr.past.slice(0, m), ...dr.past.slice(m + 1)].slice(0, PAST_DRAWINGS);
    Object.assign(dr, { edges, at, top, mainBox: then.mainBox, W: then.W, H: then.H, since: new Set<Element>(), unsure: false, past });
    return runsOf(edges);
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

/** Whether a main branch's lines stand as drawn: nothing inside changed since, same look. */
function intact(zt: Zentrove, w: HTMLElement, color: string): boolean {
  const dr = drawings.get(w);
  return !!dr && !dr.unsure && !dr.since.size && w.lastElementChild === dr.layer && dr.color === color && dr.gen === zt.generateSubBranch && dr.look === lookOf(zt);
}

function isRootTopic(zt: Zentrove, tpc: TopicElement): boolean {
  const box = tpc.parentElement;
  return tpc.nodeObj === zt.nodeData && !!box && box.classList.contains("zt-root") && box.parentElement === zt.nodes;
}

/**
 * Redraws the lines after `tpc` alone was rendered again, as little as its new size allows: inside
 * a main branch only the lines it moved, for the root only the main lines.
 */
export function linkAfterRender(zt: Zentrove, tpc: TopicElement): void {
  const mw = mainWrapperOf(tpc);
  if (mw) zt.linkDiv(mw, [tpc]);
  else if (isRootTopic(zt, tpc)) zt.linkDiv(null, [tpc]);
  else zt.linkDiv();
}

/** The main-branch wrapper (a `zt-wrapper` directly inside a `zt-main`) holding `el`. */
export function mainWrapperOf(el: Element | null | undefined): HTMLElement | null {
  for (let cur: Element | null | undefined = el; cur; cur = cur.parentElement) {
    if (cur.classList.contains("zt-wrapper") && cur.parentElement?.classList.contains("zt-main")) return cur as HTMLElement;
  }
  return null;
}

/**
 * Redraws every branch (or one main branch's sub-branches), then arrows and summaries. With
 * `changed`, the topics of `mainWrapper` that were only re-rendered since its last drawing,
 * only the sub-branch lines those changes moved are drawn again; with `reshaped`, wrappers inside
 * `mainWrapper` may also have been added, moved or removed since.
 */
export function linkDiv(this: Zentrove, mainWrapper?: HTMLElement | null, changed?: readonly TopicElement[], reshaped = false): void {
  const nodes = this.nodes;
  // Only the root re-rendered: the main branches keep their inner layout, so only main lines move.
  const rootOnly = !mainWrapper && !reshaped && !!changed && changed.length > 0 && changed.every((t) => isRootTopic(this, t));
  const rootBox = nodes.querySelector(":scope > .zt-root") as HTMLElement | null;
  const root = rootBox ? { T: rootBox.offsetTop, L: rootBox.offsetLeft, W: rootBox.offsetWidth, H: rootBox.offsetHeight } : null;
  const containerHeight = nodes.offsetHeight;
  const containerWidth = nodes.offsetWidth;
  // The main wrappers in page order, found without a selector match over the whole tree.
  const wrappers: HTMLElement[] = [];
  for (const col of Array.from(nodes.children)) {
    if (!col.classList.contains("zt-main")) continue;
    for (const w of Array.from(col.children)) if (w.classList.contains("zt-wrapper")) wrappers.push(w as HTMLElement);
  }

  // Lines are remembered (and partly redrawn) only with the built-in walk.
  const remember = this.collectSubBranches === collectSubBranches;
  let partial: Run[] | null | "same" = null;
  const palette = Array.isArray(this.theme?.palette) ? this.theme.palette : [];
  const colorOf = (w: HTMLElement, i: number) => {
    const tpc = w.querySelector(".zt-tpc") as TopicElement | null;
    return (tpc && tpc.nodeObj && tpc.nodeObj.branchColor) || (palette.length ? palette[i % palette.length] : "");
  };
  for (const w of wrappers) {
    const dr = drawings.get(w);
    if (dr) flush(dr, w);
  }
  if (mainWrapper && changed && remember) {
    const dr = drawings.get(mainWrapper);
    const i = wrappers.indexOf(mainWrapper);
    if (dr && i >= 0) {
      partial = reshaped
        ? structureRuns(this, dr, mainWrapper, colorOf(mainWrapper, i), changed)
        : partialRuns(this, dr, mainWrapper, colorOf(mainWrapper, i), changed);
      // The re-rendered boxes are measured again (or found the same) by the partial redraw.
      if (partial && !reshaped) for (const tpc of changed) if (tpc.parentElement) dr.since.delete(tpc.parentElement);
    }
  }

  this.lines.textContent = "";

  // 1. Swap the sub-branch layers first, so that measuring below happens in one layout pass.
  const fresh = new Map<HTMLElement, SVGSVGElement>();
  for (let i = 0; i < wrappers.length; i++) {
    const w = wrappers[i];
    if (mainWrapper && w !== mainWrapper) continue;
    if (partial || (rootOnly && intact(this, w, colorOf(w, i)))) continue;
    const last = w.lastElementChild;
    if (last && last.tagName.toLowerCase() === "svg") last.remove();
    const layer = createSvgLayer("subLines");
    w.appendChild(layer);
    fresh.set(w, layer);
  }

  // 2. Measure and compute everything.
  const look = remember ? lookOf(this) : "";
  const plans: { tpc: TopicElement | null; color: string; main: string | null; runs: Run[] | null; layer?: SVGSVGElement; clear: boolean }[] = [];
  wrappers.forEach((w, i) => {
    const tpc = w.querySelector(".zt-tpc") as TopicElement | null;
    const column = w.parentElement!;
    const side = sideOfColumn(column);
    const color = colorOf(w, i);
    let main: string | null = null;
    if (tpc && root) {
      const c = box(tpc, nodes);
      main = this.generateMainBranch.call(this, {
        pT: root.T, pL: root.L, pW: root.W, pH: root.H,
        cT: c.T, cL: c.L, cW: c.W, cH: c.H,
        direction: side,
        containerHeight,
        containerWidth,
      });
    }
    let runs: Run[] | null = null;
    let layer = fresh.get(w);
    if (layer) {
      runs = [];
      const edges: DrawnEdge[] | undefined = remember ? [] : undefined;
      this.collectSubBranches(runs, color, w, w, side, true, edges);
      if (edges) {
        const at = new Map<HTMLElement, number>();
        edges.forEach((e, k) => at.set(e.box, k));
        const top = (w.firstElementChild as HTMLElement | null) ?? w;
        const mainBox = box(top, w);
        const last = drawings.get(w);
        const gen = this.generateSubBranch;
        // The drawing replaced is kept for undo and redo when it was drawn the same way.
        const alike = !!last && last.gen === gen && last.look === look && last.side === side && last.color === color;
        // Drawn again as it was, the branch still comes from the drawings before.
        const past: Past[] = !alike
          ? []
          : sameDrawing(last, edges, top, mainBox)
            ? last.past
            : [{ edges: last.edges, at: last.at, top: last.top, mainBox: last.mainBox, W: last.W, H: last.H, since: last.since, unsure: last.unsure }, ...last.past].slice(0, PAST_DRAWINGS);
        drawings.set(w, { layer, gen, look, side, color, W: w.offsetWidth, H: w.offsetHeight, edges, at, top, mainBox, since: new Set(), unsure: false, past });
        watch(w);
      } else drawings.delete(w);
    } else if (w === mainWrapper && Array.isArray(partial)) {
      runs = partial;
      layer = w.lastElementChild as SVGSVGElement;
    }
    plans.push({ tpc, color, main, runs, layer, clear: !fresh.has(w) && runs !== null });
  });

  // 3. Write.
  const mainFrag = document.createDocumentFragment();
  for (const plan of plans) {
    if (plan.tpc && plan.color) {
      // Rewriting an unchanged colour would still invalidate the topic's style.
      const last = borderSet.get(plan.tpc);
      if (!last || last.color !== plan.color || plan.tpc.style.borderColor !== last.css) {
        plan.tpc.style.borderColor = plan.color;
        borderSet.set(plan.tpc, { color: plan.color, css: plan.tpc.style.borderColor });
      }
    }
    if (plan.main !== null) mainFrag.appendChild(createPath(plan.main, plan.color || "#666", "3"));
    if (plan.clear && plan.layer) plan.layer.textContent = "";
    if (plan.runs && plan.runs.length && plan.layer) {
      const frag = document.createDocumentFragment();
      for (const run of plan.runs) frag.appendChild(createPath(run.d, run.color || "#666", "2"));
      plan.layer.appendChild(frag);
    }
  }
  this.lines.appendChild(mainFrag);
  // The writes above (layers, main topics' border colours) are this drawing's own.
  if (remember) for (const w of wrappers) watchers.get(w)?.takeRecords();

  this.labelContainer.textContent = "";
  this.renderArrow();
  this.renderSummary();
  this.bus.fire("linkDiv");
}
