//! Branch drawing: the redraw of all branch lines and the default path generators. What earlier
//! drawings measured, and the redraws that reuse it, live in branchDrawings.ts.
import type { Zentrove } from "./Zentrove";
import type { BranchGeometry, ExpanderElement, TopicElement } from "./types";
import { createPath, createSvgLayer } from "./svg";
import { removeSubLines, sideOfColumn } from "./layout";
import { exactOrigin, type ExactPlace } from "./places";
import {
  box,
  boxMeasurer,
  measureExactly,
  flushDrawings,
  forgetDrawing,
  intact,
  intactDrawing,
  lookOf,
  redrawFromMemory,
  recolouredRuns,
  rememberDrawing,
  remeasureRuns,
  runsOf,
  settleDrawings,
  type Box,
  type DrawnEdge,
  type Remeasured,
  type Run,
} from "./branchDrawings";

export type { DrawnEdge } from "./branchDrawings";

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
  return sideBranchPath(gap, direction, isFirst, pT, pL, pW, pH, cT, cL, cW, cH);
}

/** `defaultSubBranch` in the two-column layouts, from the gap and the two boxes. */
function sideBranchPath(gap: number, direction: "lhs" | "rhs", isFirst: boolean | undefined, pT: number, pL: number, pW: number, pH: number, cT: number, cL: number, cW: number, cH: number): string {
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

/** How a main branch's line layer was drawn: the layer, and the branch's colour, side and look then. */
interface DrawnWith {
  layer: Element;
  color: string;
  side: string;
  gen: unknown;
  look: string;
}

// Each main wrapper's line layer as last drawn. A redraw asked for one branch still draws every
// other whose layer no longer fits it: a main branch inserted, moved or removed shifts the palette
// colours of those after it, and a branch moved to the other side draws its lines the other way.
const layerDrawnWith = new WeakMap<HTMLElement, DrawnWith>();

function drawnAsNow(zt: Zentrove, w: HTMLElement, color: string, side: string, look: string): boolean {
  const was = layerDrawnWith.get(w);
  return !!was && was.layer === w.lastElementChild && was.color === color && was.side === side && was.gen === zt.generateSubBranch && was.look === look;
}

// The path elements drawn for a list of runs. Lines taken back from an earlier drawing (undo and
// redo) come as that drawing's runs, and its elements go back in instead of parsing the paths again.
const drawnPaths = new WeakMap<Run[], SVGPathElement[]>();

function pathsOf(runs: Run[]): SVGPathElement[] {
  const kept = drawnPaths.get(runs);
  // Elements still on the page belong to a drawing in use; those in a discarded layer may move.
  if (kept && kept.every((p) => !p.isConnected)) return kept;
  const paths = runs.map((run) => createPath(run.d, run.color || "#666", "2"));
  drawnPaths.set(runs, paths);
  return paths;
}

// Each main topic's offsets inside its wrapper (along its offset parents up to the wrapper), by
// the drawing of the branch they were read with, and the sizes they were read at: the layout inside
// a main wrapper depends on its content alone, so while that drawing stands untouched (no topic
// re-rendered) and the wrapper and topic keep their sizes (wrappers added, moved or removed leave the
// drawing's token as it is), the offsets hold.
const mainTopicPlaces = new WeakMap<object, { tpc: TopicElement; T: number; L: number; wW: number; wH: number; W: number; H: number }>();

/**
 * `box(tpc, nodes)` for a main topic: its offsets inside its wrapper as kept while the branch stands
 * as drawn (`drawing`), plus the wrapper's offsets. The same sums: the wrapper is on the topic's
 * chain of offset parents. Reading the whole chain cost about a quarter of a millisecond a topic.
 */
function mainTopicBox(w: HTMLElement, tpc: TopicElement, nodes: HTMLElement, drawing: object | undefined): Box {
  if (w.offsetParent !== nodes) return box(tpc, nodes);
  const wW = w.offsetWidth;
  const wH = w.offsetHeight;
  const W = tpc.offsetWidth;
  const H = tpc.offsetHeight;
  const kept = drawing ? mainTopicPlaces.get(drawing) : undefined;
  let T: number;
  let L: number;
  if (kept && kept.tpc === tpc && kept.wW === wW && kept.wH === wH && kept.W === W && kept.H === H) ({ T, L } = kept);
  else {
    ({ T, L } = box(tpc, w));
    if (drawing) mainTopicPlaces.set(drawing, { tpc, T, L, wW, wH, W, H });
  }
  return { T: T + w.offsetTop, L: L + w.offsetLeft, W, H };
}

/** Whether two lists of runs draw the same path data in the same order. */
function sameRunShapes(a: readonly Run[], b: readonly Run[]): boolean {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) if (a[k].d !== b[k].d) return false;
  return true;
}

/** A children box being walked: the next wrapper, the parent's box and line. */
type Frame = { next: Element | null; p: ReturnType<typeof box>; color: string; isFirst: boolean | undefined; edge: number };

/**
 * The frame of `w`'s children box; `measured` is its parent box when already measured. Walks by
 * element siblings: the `children` list of every box would be made for the walk.
 */
function openFrame(w: HTMLElement, mainWrapper: HTMLElement, c: string, first: boolean | undefined, edge: number, measured?: ReturnType<typeof box>, edges?: DrawnEdge[]): Frame | null {
  const parentBox = w.firstElementChild as HTMLElement | null;
  const childBox = parentBox ? (parentBox.nextElementSibling as HTMLElement | null) : null;
  if (!parentBox || !childBox || !childBox.classList.contains("zt-children") || !childBox.firstElementChild) return null;
  // The children box's height tells a later redraw whether the box kept its place (branchDrawings.ts).
  if (edges && edge >= 0) edges[edge].kidsH = childBox.offsetHeight;
  return { next: childBox.firstElementChild, p: measured ?? box(parentBox, mainWrapper), color: c, isFirst: first, edge };
}


/** Depth-first walk of one main branch, collecting sub-branch paths in runs (see `runsOf`). */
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
  const measure = boxMeasurer(this, mainWrapper);
  // The lines walked (the remembered edges themselves when kept), joined into runs at the end.
  const lines: Pick<DrawnEdge, "parent" | "color" | "d">[] = edges ?? [];
  try {
    walkSubBranches(this, stack, lines, mainWrapper, side, measure, edges);
  } finally {
    drawingGap = outer;
  }
  for (const run of runsOf(lines)) runs.push(run);
}

/** The walk of `collectSubBranches`. */
function walkSubBranches(
  zt: Zentrove,
  stack: Frame[],
  lines: Pick<DrawnEdge, "parent" | "color" | "d">[],
  mainWrapper: HTMLElement,
  side: "lhs" | "rhs" | "down",
  measure: (el: HTMLElement, out?: Box) => Box,
  edges?: DrawnEdge[],
): void {
  // The built-in generator is called with numbers: a geometry record per line is a large map's
  // thousands of objects for nothing. Its gap is the one read for this drawing.
  const plain = zt.generateSubBranch === defaultSubBranch && side !== "down" && drawingGap !== null && drawingGap.zt === zt;
  const gap = plain ? drawingGap!.gap : 0;
  // Where the page places the boxes exactly, each is read here as `measure` reads it, without its
  // closures: the walk of a first paint reads thousands.
  const o = plain ? exactOrigin(zt, mainWrapper) : null;
  const place: ExactPlace = { T: 0, L: 0, x64: 0, H: null, w: 0, h: 0 };
  while (stack.length) {
    const f = stack[stack.length - 1];
    const cw = f.next as HTMLElement | null;
    if (!cw) {
      stack.pop();
      if (edges && f.edge >= 0) edges[f.edge].end = edges.length;
      continue;
    }
    f.next = cw.nextElementSibling;
    const cBoxEl = cw.firstElementChild as HTMLElement | null;
    if (!cBoxEl) continue;
    const tpc = cBoxEl.firstElementChild as TopicElement | null;
    const childColor = (tpc && tpc.nodeObj && tpc.nodeObj.branchColor) || f.color;
    const at = lines.length;
    // One record per line: measured into, then given its path.
    const e: DrawnEdge = { box: cBoxEl, parent: f.edge, color: childColor, isFirst: f.isFirst, T: 0, L: 0, W: 0, H: 0, d: "", end: at + 1, kids: 0, direct: undefined, x64: undefined, w: undefined, h: undefined };
    if (!o || !measureExactly(o, cBoxEl, e, place)) measure(cBoxEl, e);
    const p = f.p;
    if (plain) e.d = sideBranchPath(gap, side as "lhs" | "rhs", f.isFirst, p.T, p.L, p.W, p.H, e.T, e.L, e.W, e.H);
    else {
      const geometry: BranchGeometry = {
        pT: p.T, pL: p.L, pW: p.W, pH: p.H,
        cT: e.T, cL: e.L, cW: e.W, cH: e.H,
        direction: side,
      };
      if (f.isFirst) geometry.isFirst = true;
      e.d = zt.generateSubBranch.call(zt, geometry);
    }
    if (edges) {
      e.kids = cw.childElementCount;
      edges.push(e);
    } else lines.push(e);
    const epd = tpc ? (tpc.nextElementSibling as ExpanderElement | null) : null;
    if (epd && epd.expanded === true) {
      const next = openFrame(cw, mainWrapper, childColor, undefined, at, e, edges);
      if (next) stack.push(next);
    }
  }
}

/** Runs `fn` with the sub-branch generator bound to the engine and its gap read once. */
function withDrawingGap<T>(zt: Zentrove, fn: (generate: (g: BranchGeometry) => string) => T): T {
  const outer = drawingGap;
  drawingGap = { zt, gap: nodeGapOf(zt) };
  try {
    return fn((g) => zt.generateSubBranch.call(zt, g));
  } finally {
    drawingGap = outer;
  }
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
  const tpcs = wrappers.map((w) => w.querySelector(".zt-tpc") as TopicElement | null);
  const colors = tpcs.map((tpc, i) => (tpc && tpc.nodeObj && tpc.nodeObj.branchColor) || (palette.length ? palette[i % palette.length] : ""));
  const sides = wrappers.map((w) => sideOfColumn(w.parentElement!));
  const look = lookOf(this);
  flushDrawings(wrappers);
  // Lines of the one branch measured again where its boxes may have moved, when the memory has none.
  let remeasured: Remeasured | null = null;
  const at = mainWrapper ? wrappers.indexOf(mainWrapper) : -1;
  if (mainWrapper && remember && at >= 0 && drawnAsNow(this, mainWrapper, colors[at], sides[at], look)) {
    if (changed) partial = redrawFromMemory(this, mainWrapper, colors[at], changed, reshaped);
    if (!partial) remeasured = withDrawingGap(this, (generate) => remeasureRuns(this, mainWrapper, colors[at], changed, generate));
  }

  // 1. Swap the sub-branch layers first, so that measuring below happens in one layout pass.
  const fresh = new Map<HTMLElement, SVGSVGElement>();
  // Other branches that only took another palette colour keep their measured lines, recoloured.
  const recoloured = new Map<HTMLElement, NonNullable<ReturnType<typeof recolouredRuns>>>();
  for (let i = 0; i < wrappers.length; i++) {
    const w = wrappers[i];
    if (mainWrapper && w !== mainWrapper) {
      if (drawnAsNow(this, w, colors[i], sides[i], look)) continue;
      const again = remember ? recolouredRuns(this, w, colors[i], sides[i], look) : null;
      if (again) {
        recoloured.set(w, again);
        continue;
      }
    } else if (partial || remeasured || (rootOnly && intact(this, w, colors[i], look))) continue;
    removeSubLines(w);
    const layer = createSvgLayer("subLines");
    w.appendChild(layer);
    fresh.set(w, layer);
  }

  // 2. Measure and compute everything.
  const plans: { tpc: TopicElement | null; color: string; main: string | null; runs: Run[] | null; layer?: SVGSVGElement; clear: boolean; swap?: Element; restroke?: boolean }[] = [];
  wrappers.forEach((w, i) => {
    const tpc = tpcs[i];
    const side = sides[i];
    const color = colors[i];
    let main: string | null = null;
    if (tpc && root) {
      // The branch being redrawn may have changed its structure, which its drawing's token misses.
      // A recoloured branch's layout is the one its drawing measured (its token, the edges, stays).
      const token = recoloured.get(w)?.edges ?? (w === mainWrapper ? undefined : intactDrawing(this, w, color, look));
      const c = remember ? mainTopicBox(w, tpc, nodes, token) : box(tpc, nodes);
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
    let swap: Element | undefined;
    let restroke = false;
    const again = recoloured.get(w);
    if (again) {
      runs = again.runs;
      layer = w.lastElementChild as SVGSVGElement;
      // The same paths in the same order: only their stroke changes, which moves nothing.
      restroke = sameRunShapes(again.old, runs) && layer.childElementCount === runs.length;
      rememberDrawing(this, w, layer, side, color, look, again.edges, runs);
    } else if (layer) {
      runs = [];
      const edges: DrawnEdge[] | undefined = remember ? [] : undefined;
      this.collectSubBranches(runs, color, w, w, side, true, edges);
      if (edges) rememberDrawing(this, w, layer, side, color, look, edges, runs);
      else forgetDrawing(w);
    } else if (w === mainWrapper && Array.isArray(partial)) {
      runs = partial;
      layer = w.lastElementChild as SVGSVGElement;
    } else if (w === mainWrapper && remeasured) {
      // The layer on screen takes the new paths: swapping in a new one makes the engine lay the
      // whole layer out again, which costs WebKit tens of milliseconds on a large branch.
      const old = w.lastElementChild;
      runs = remeasured.runs;
      if (old instanceof SVGSVGElement && old.getAttribute("class") === "subLines") layer = old;
      else {
        swap = old ?? undefined;
        layer = createSvgLayer("subLines");
      }
      rememberDrawing(this, w, layer, side, color, look, remeasured.edges, runs);
    }
    if (layer) layerDrawnWith.set(w, { layer, color, side, gen: this.generateSubBranch, look });
    plans.push({ tpc, color, main, runs, layer, clear: !fresh.has(w) && !swap && !restroke && runs !== null, swap, restroke });
  });

  // 3. Write. The main lines go only now: emptied before the measuring above, their layer made
  // the browser lay the map out again at the first read.
  this.lines.textContent = "";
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
    if (plan.swap && plan.layer) plan.swap.replaceWith(plan.layer);
    if (plan.restroke && plan.runs && plan.layer) {
      const paths = plan.layer.children;
      for (let k = 0; k < plan.runs.length; k++) paths[k].setAttribute("stroke", plan.runs[k].color || "#666");
      drawnPaths.set(plan.runs, Array.from(paths) as SVGPathElement[]);
    } else if (plan.runs && plan.runs.length && plan.layer) {
      const frag = document.createDocumentFragment();
      for (const path of pathsOf(plan.runs)) frag.appendChild(path);
      plan.layer.appendChild(frag);
    }
  }
  this.lines.appendChild(mainFrag);
  // The writes above (layers, main topics' border colours) are this drawing's own.
  if (remember) settleDrawings(wrappers);

  this.labelContainer.textContent = "";
  this.renderArrow();
  this.renderSummary();
  this.bus.fire("linkDiv");
}
