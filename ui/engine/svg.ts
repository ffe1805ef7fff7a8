//! Drawing primitives shared by branches, arrows and summaries.
import { sanitizeTopicHtml } from "./sanitize";

export const SVG_NS = "http://www.w3.org/2000/svg";

/**
 * Appends `layer` to `parent` unless it is already there with nothing after it but `then` (a
 * layer that is put last right after it). Taking a positioned layer out and in again made the
 * browser rebuild the paint layers of the whole map at the next frame.
 */
export function placeLast(parent: Element, layer: Element, then?: Element): void {
  if (layer.parentNode === parent) {
    const next = layer.nextSibling;
    if (next === null || (next === then && next.nextSibling === null)) return;
  }
  parent.appendChild(layer);
}

/** Options of a label. */
export interface LabelOptions {
  anchor?: "start" | "middle" | "end";
  color?: string;
  dataType?: "arrow" | "summary";
  svgId?: string;
}

/** The label element of an arrow or summary; its content is sanitised HTML. */
export function createLabel(html: string, x: number, y: number, options: LabelOptions = {}): HTMLDivElement {
  const { anchor = "middle", color = "#666", dataType, svgId } = options;
  const label = document.createElement("div");
  label.className = "svg-label";
  label.style.color = color;
  label.innerHTML = sanitizeTopicHtml(html);
  if (svgId !== undefined) {
    label.id = "label-" + svgId;
    label.dataset.svgId = svgId;
  }
  if (dataType) label.dataset.type = dataType;
  label.dataset.x = String(x);
  label.dataset.y = String(y);
  label.dataset.anchor = anchor;
  return label;
}

/** Places a label that is in the page by its anchor point, then shows it. */
export function positionLabel(label: HTMLElement): void {
  const w = label.offsetWidth;
  const h = label.offsetHeight;
  const x = parseFloat(label.dataset.x ?? "0");
  const y = parseFloat(label.dataset.y ?? "0");
  const anchor = label.dataset.anchor;
  const left = anchor === "start" ? x : anchor === "end" ? x - w : x - w / 2;
  label.style.left = left + "px";
  label.style.top = y - h / 2 + "px";
  label.style.visibility = "visible";
}

/** An unfilled SVG path. */
export function createPath(d: string, stroke = "#666", width: string | number = "2"): SVGPathElement {
  const path = document.createElementNS(SVG_NS, "path");
  path.setAttribute("d", d);
  path.setAttribute("stroke", stroke || "#666");
  path.setAttribute("fill", "none");
  path.setAttribute("stroke-width", String(width));
  return path;
}

/** An SVG layer with visible overflow. */
export function createSvgLayer(className: string): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("class", className);
  svg.setAttribute("overflow", "visible");
  return svg;
}

/** The guide line from an arrow's end to its control point. */
export function createGuideLine(): SVGLineElement {
  const line = document.createElementNS(SVG_NS, "line");
  line.setAttribute("stroke", "#4dc4ff");
  line.setAttribute("fill", "none");
  line.setAttribute("stroke-width", "2");
  line.setAttribute("opacity", "0.45");
  return line;
}
