//! Arrows: the list of free links, their drawing, selection, handles, restyling and removal.
import { Zentrove } from "../Zentrove";
import type { Arrow, Point, TopicElement } from "../types";
import { generateNodeId, getObjById, cloneWithoutParent } from "../model";
import { afterHeldEdit } from "../afterEdit";
import { offsetsWithin } from "../places";
import { SVG_NS, createLabel, placeLast, positionLabel } from "../svg";
import { sanitizeTopicHtml } from "../sanitize";
import {
  type ArrowPoints,
  type EndGeometry,
  type TopicBox,
  arrowPoints,
  autoControlDeltas,
  curveMiddle,
  curvePath,
  endGeometry,
  headPath,
  topicBorderPoint,
} from "./geometry";
import { ControlPointDrag } from "./ControlPointDrag";
import { editLabelText } from "./labelEditor";

/** An arrow's group in the arrow layer. */
export interface ArrowGroup extends SVGGElement {
  line: SVGPathElement;
  arrow1: SVGPathElement;
  arrow2: SVGPathElement;
  labelEl: HTMLDivElement;
  arrowObj: Arrow;
}

declare module "../Zentrove" {
  interface Zentrove {
    createArrow(from: TopicElement, to: TopicElement, options?: Partial<Arrow>): void;
    createArrowFrom(record: Partial<Arrow> & { from: string; to: string }): void;
    removeArrow(group?: ArrowGroup | null): void;
    selectArrow(group: ArrowGroup): void;
    editArrowLabel(group: ArrowGroup): void;
    reshapeArrow(record: Arrow, patch: Partial<Arrow>): void;
  }
}

export const DEFAULT_STROKE = "rgb(227, 125, 116)";
export const DEFAULT_LABEL_COLOR = "rgb(235, 95, 82)";
export const DEFAULT_DASH = "8,2";
const HIGHLIGHT = "#4dc4ff";

function boxOf(zt: Zentrove, el: HTMLElement): TopicBox {
  const { L, T } = offsetsWithin(el, zt.nodes);
  return { L, T, w: el.offsetWidth, h: el.offsetHeight };
}

function sideOf(el: HTMLElement): "lhs" | "other" | "none" {
  const column = el.closest(".zt-main");
  if (!column) return "none";
  return column.classList.contains("lhs") ? "lhs" : "other";
}

function strokeWidth(a: Arrow): string {
  const w = a.style?.strokeWidth;
  return w === undefined || w === null || w === "" || Number(w) === 0 ? "2" : String(w);
}

function hasOpacity(a: Arrow): boolean {
  const o = a.style?.opacity;
  return o !== undefined && o !== null && o !== "";
}

function styleVisible(path: SVGPathElement, a: Arrow, dashed: boolean): void {
  path.setAttribute("stroke", a.style?.stroke || DEFAULT_STROKE);
  path.setAttribute("stroke-width", strokeWidth(a));
  if (dashed) path.setAttribute("stroke-dasharray", a.style?.strokeDasharray || DEFAULT_DASH);
  if (hasOpacity(a)) path.setAttribute("opacity", String(a.style!.opacity));
  else path.removeAttribute("opacity");
}

function svgPath(d: string): SVGPathElement {
  const p = document.createElementNS(SVG_NS, "path");
  p.setAttribute("d", d);
  p.setAttribute("fill", "none");
  return p;
}

function hitTwin(d: string): SVGPathElement {
  const p = svgPath(d);
  p.setAttribute("stroke", "transparent");
  p.setAttribute("stroke-width", "15");
  return p;
}

function endsOf(zt: Zentrove, a: Arrow, from: TopicElement, to: TopicElement): { g1: EndGeometry; g2: EndGeometry } {
  const A = boxOf(zt, from);
  const B = boxOf(zt, to);
  if (!a.delta1 || !a.delta2) {
    const d = autoControlDeltas(A, B, sideOf(from));
    a.delta1 ??= d.delta1;
    a.delta2 ??= d.delta2;
  }
  return { g1: endGeometry(A, a.delta1), g2: endGeometry(B, a.delta2) };
}

function startHead(a: Arrow, p: ArrowPoints): string {
  return a.bidirectional ? headPath(p.C1, p.S) : "";
}

function buildGroup(a: Arrow, p: ArrowPoints): ArrowGroup {
  const g = document.createElementNS(SVG_NS, "g") as ArrowGroup;
  g.id = "a-" + a.id;
  g.setAttribute("data-linkid", a.id);
  const curve = curvePath(p);
  const end = headPath(p.C2, p.T);
  const start = startHead(a, p);
  const line = svgPath(curve);
  styleVisible(line, a, true);
  const arrow1 = svgPath(end);
  styleVisible(arrow1, a, false);
  const arrow2 = svgPath(start);
  styleVisible(arrow2, a, false);
  g.append(hitTwin(curve), line, hitTwin(end), arrow1, hitTwin(start), arrow2);
  g.line = line;
  g.arrow1 = arrow1;
  g.arrow2 = arrow2;
  g.arrowObj = a;
  return g;
}

/** Draws one arrow; without the redraw flag it is appended, made current and given handles. */
export function drawArrow(zt: Zentrove, from: TopicElement | null, to: TopicElement | null, a: Arrow, isRedraw: boolean): ArrowGroup | null {
  if (!from || !to) return null;
  const { g1, g2 } = endsOf(zt, a, from, to);
  const p = arrowPoints(g1, g2);
  const group = buildGroup(a, p);
  const mid = curveMiddle(p);
  const label = createLabel(zt.markdown ? zt.markdown(a.label, a) : a.label, mid.x, mid.y, {
    anchor: "middle",
    color: a.style?.labelColor || DEFAULT_LABEL_COLOR,
    dataType: "arrow",
    svgId: group.id,
  });
  group.labelEl = label;
  zt.labelContainer.appendChild(label);
  zt.arrowSvg.appendChild(group);
  positionLabel(label);
  if (!isRedraw) {
    zt.arrows.push(a);
    zt.currentArrow = group;
    showControlPoints(zt, a, g1, g2);
  }
  return group;
}

function highlightOf(group: SVGGElement): SVGGElement | null {
  const first = group.firstElementChild;
  return first && first.getAttribute("class") === "arrow-highlight" ? (first as SVGGElement) : null;
}

function highlightCopy(d: string): SVGPathElement {
  const p = svgPath(d);
  p.setAttribute("stroke", HIGHLIGHT);
  p.setAttribute("stroke-width", "6");
  p.setAttribute("stroke-linecap", "round");
  p.setAttribute("stroke-linejoin", "round");
  return p;
}

/** Puts the highlight under the visible paths of a group. */
export function highlightArrow(group: ArrowGroup): void {
  highlightOf(group)?.remove();
  const hl = document.createElementNS(SVG_NS, "g");
  hl.setAttribute("class", "arrow-highlight");
  hl.setAttribute("opacity", "0.45");
  hl.appendChild(highlightCopy(group.line.getAttribute("d") ?? ""));
  hl.appendChild(highlightCopy(group.arrow1.getAttribute("d") ?? ""));
  const start = group.arrow2.getAttribute("d") ?? "";
  if (start) hl.appendChild(highlightCopy(start));
  group.insertBefore(hl, group.firstChild);
}

function unhighlight(group: SVGGElement | null | undefined): void {
  if (group) highlightOf(group)?.remove();
}

/** Moves an existing group's paths, label and highlight to new points. */
export function redrawArrowPaths(zt: Zentrove, group: ArrowGroup, p: ArrowPoints, a: Arrow): void {
  const hl = highlightOf(group);
  const paths = Array.from(group.children).filter((c) => c !== hl) as SVGPathElement[];
  const [curveTwin, line, endTwin, arrow1, startTwin, arrow2] = paths;
  const curve = curvePath(p);
  line.setAttribute("d", curve);
  styleVisible(line, a, true);
  curveTwin.setAttribute("d", curve);
  const end = headPath(p.C2, p.T);
  arrow1.setAttribute("d", end);
  endTwin.setAttribute("d", end);
  styleVisible(arrow1, a, false);
  const start = startHead(a, p);
  arrow2.setAttribute("d", start);
  startTwin.setAttribute("d", start);
  styleVisible(arrow2, a, false);
  const mid = curveMiddle(p);
  const label = group.labelEl;
  if (label) {
    label.dataset.x = String(mid.x);
    label.dataset.y = String(mid.y);
    label.style.color = a.style?.labelColor || DEFAULT_LABEL_COLOR;
    positionLabel(label);
  }
  if (hl) {
    const copies = Array.from(hl.children) as SVGPathElement[];
    copies[0]?.setAttribute("d", curve);
    copies[1]?.setAttribute("d", end);
    if (start) {
      if (copies[2]) copies[2].setAttribute("d", start);
      else hl.appendChild(highlightCopy(start));
    } else copies[2]?.remove();
  }
  void zt;
}

function place(el: HTMLElement, pt: Point): void {
  el.style.left = pt.x + "px";
  el.style.top = pt.y + "px";
}

function setLine(line: SVGLineElement, a: Point, b: Point): void {
  line.setAttribute("x1", String(a.x));
  line.setAttribute("y1", String(a.y));
  line.setAttribute("x2", String(b.x));
  line.setAttribute("y2", String(b.y));
}

/** Shows the guide lines and the two handles of the current arrow and arms their drags. */
export function showControlPoints(zt: Zentrove, a: Arrow, g1: EndGeometry, g2: EndGeometry): void {
  const group = zt.currentArrow as ArrowGroup | null;
  if (!group) return;
  zt.linkController.style.display = "initial";
  zt.P2.style.display = "initial";
  zt.P3.style.display = "initial";
  zt.nodes.append(zt.linkController, zt.P2, zt.P3);
  highlightArrow(group);
  const p = arrowPoints(g1, g2);
  place(zt.P2, p.C1);
  place(zt.P3, p.C2);
  setLine(zt.line1, p.S, p.C1);
  setLine(zt.line2, p.C2, p.T);
  zt.helper1?.destroy?.();
  zt.helper2?.destroy?.();
  const h1 = new ControlPointDrag(zt.P2);
  const h2 = new ControlPointDrag(zt.P3);
  zt.helper1 = h1;
  zt.helper2 = h2;
  let origin = cloneWithoutParent(a);
  const onEnd = () => {
    zt.bus.fire("operation", { name: "reshapeArrow", target: a, origin });
    origin = cloneWithoutParent(a);
  };
  const pts = { ...p };
  // Each handle moves its control point; the arrow's end on that side follows it round its topic.
  const handles = [
    { drag: h1, ctrl: "C1", end: "S", g: g1, el: zt.P2, delta: "delta1" },
    { drag: h2, ctrl: "C2", end: "T", g: g2, el: zt.P3, delta: "delta2" },
  ] as const;
  for (const h of handles) {
    h.drag.init(
      zt.map,
      (dx, dy) => {
        const c = (pts[h.ctrl] = { x: pts[h.ctrl].x + dx / zt.scaleVal, y: pts[h.ctrl].y + dy / zt.scaleVal });
        pts[h.end] = topicBorderPoint({ ...h.g, ctrlX: c.x, ctrlY: c.y });
        place(h.el, c);
        redrawArrowPaths(zt, group, pts, a);
        // The guide lines run from the start to the first control point and from the second to the end.
        if (h.ctrl === "C1") setLine(zt.line1, pts.S, c);
        else setLine(zt.line2, c, pts.T);
        a[h.delta] = { x: Math.round(c.x - h.g.cx) + 0, y: Math.round(c.y - h.g.cy) + 0 };
        zt.bus.fire("updateArrowDelta", a);
      },
      onEnd,
    );
  }
}

/** Hides the handles and guide lines and drops the current arrow's highlight. */
export function hideControlPoints(zt: Zentrove): void {
  zt.helper1?.destroy?.();
  zt.helper2?.destroy?.();
  zt.helper1 = undefined;
  zt.helper2 = undefined;
  if (zt.linkController) zt.linkController.style.display = "none";
  if (zt.P2) zt.P2.style.display = "none";
  if (zt.P3) zt.P3.style.display = "none";
  unhighlight(zt.currentArrow);
}

function groupById(zt: Zentrove, id: string): ArrowGroup | null {
  for (const g of Array.from(zt.arrowSvg.children)) if (g.getAttribute("data-linkid") === id) return g as ArrowGroup;
  return null;
}

function createArrow(this: Zentrove, from: TopicElement, to: TopicElement, options: Partial<Arrow> = {}): void {
  if (!from || !to || !from.nodeObj || !to.nodeObj) return;
  hideControlPoints(this);
  const record: Arrow = { id: generateNodeId(), label: "Custom Link", from: from.nodeObj.id, to: to.nodeObj.id, ...options };
  drawArrow(this, from, to, record, false);
  this.bus.fire("operation", { name: "createArrow", target: record });
}

function createArrowFrom(this: Zentrove, record: Partial<Arrow> & { from: string; to: string }): void {
  hideControlPoints(this);
  const copy = { ...record, id: generateNodeId() } as Arrow;
  // An end that is not shown throws here, before anything is stored or announced.
  const from = this.findEle(copy.from);
  const to = this.findEle(copy.to);
  drawArrow(this, from, to, copy, false);
  // Under a hold of one edit (the agent bridge) the history takes it in after the answer.
  afterHeldEdit(this, () => this.bus.fire("operation", { name: "createArrow", target: copy }));
}

function removeArrow(this: Zentrove, group?: ArrowGroup | null): void {
  const g = group ?? (this.currentArrow as ArrowGroup | null);
  if (!g || !g.arrowObj) return;
  hideControlPoints(this);
  const copy = cloneWithoutParent(g.arrowObj);
  this.arrows = this.arrows.filter((a) => a.id !== copy.id);
  g.labelEl?.remove();
  g.remove();
  // A removed arrow is no longer selected: a second Delete must not announce it again, and
  // listeners hear that the selection went.
  const wasSelected = this.currentArrow === g;
  if (wasSelected) this.currentArrow = null;
  this.bus.fire("operation", { name: "removeArrow", target: copy });
  if (wasSelected) this.bus.fire("unselectArrow");
}

function selectArrow(this: Zentrove, group: ArrowGroup): void {
  if (!group || !group.arrowObj) return;
  this.currentArrow = group;
  const a = group.arrowObj;
  const from = this.findEle(a.from);
  const to = this.findEle(a.to);
  const { g1, g2 } = endsOf(this, a, from, to);
  if (this.editable) showControlPoints(this, a, g1, g2);
  else highlightArrow(group);
  this.bus.fire("selectArrow", a);
}

function unselectArrow(this: Zentrove): void {
  hideControlPoints(this);
  this.currentArrow = null;
  this.bus.fire("unselectArrow");
}

function editArrowLabel(this: Zentrove, group: ArrowGroup): void {
  if (!group || !group.arrowObj) return;
  hideControlPoints(this);
  editLabelText(this, group.labelEl, group.arrowObj);
}

function reshapeArrow(this: Zentrove, record: Arrow, patch: Partial<Arrow>): void {
  if (!record || !patch) return;
  const origin = cloneWithoutParent(record);
  const p: Partial<Arrow> = { ...patch };
  if (record.style && p.style) {
    const style: Record<string, unknown> = { ...record.style, ...p.style };
    for (const k of Object.keys(style)) if (style[k] === undefined) delete style[k];
    p.style = style as Arrow["style"];
  }
  Object.assign(record, p);
  const group = groupById(this, record.id);
  if (group) {
    if ("label" in patch && group.labelEl) {
      group.labelEl.innerHTML = sanitizeTopicHtml(this.markdown ? this.markdown(record.label, record) : record.label);
    }
    const from = this.findEle(record.from);
    const to = this.findEle(record.to);
    const { g1, g2 } = endsOf(this, record, from, to);
    const pts = arrowPoints(g1, g2);
    redrawArrowPaths(this, group, pts, record);
    const current = this.currentArrow as ArrowGroup | null;
    if (current && current.arrowObj && current.arrowObj.id === record.id) {
      place(this.P2, pts.C1);
      place(this.P3, pts.C2);
      setLine(this.line1, pts.S, pts.C1);
      setLine(this.line2, pts.C2, pts.T);
    }
  }
  this.bus.fire("operation", { name: "reshapeArrow", target: record, origin });
}

function renderArrow(this: Zentrove): void {
  this.arrowSvg.textContent = "";
  for (const el of Array.from(this.labelContainer.querySelectorAll('[data-type="arrow"]'))) el.remove();
  for (const a of this.arrows) {
    try {
      drawArrow(this, this.findEle(a.from), this.findEle(a.to), a, true);
    } catch {
      console.warn("Node may not be expanded");
    }
  }
  // The summary layer comes last, right after this one.
  placeLast(this.nodes, this.arrowSvg, this.summarySvg);
}

function tidyArrow(this: Zentrove): void {
  this.arrows = this.arrows.filter((a) => getObjById(a.from, this.nodeData) && getObjById(a.to, this.nodeData));
}

Zentrove.extend({
  createArrow,
  createArrowFrom,
  removeArrow,
  selectArrow,
  unselectArrow,
  editArrowLabel,
  reshapeArrow,
  renderArrow,
  tidyArrow,
} as Record<string, (this: Zentrove, ...args: any[]) => unknown>);
