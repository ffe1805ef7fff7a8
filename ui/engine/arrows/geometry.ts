//! Arrow geometry: control-point defaults, border points, heads and the curve's middle.
//! Everything here is plain numbers in, numbers out, so it can be checked without a page.
import type { Point } from "../types";
import { arrowHeadPoints } from "../dom";

/** A topic's box in the coordinate space of the node layer, unscaled. */
export interface TopicBox {
  L: number;
  T: number;
  w: number;
  h: number;
}

/** Where an arrow end sits: the box, its centre and the control point for an offset. */
export interface EndGeometry {
  box: TopicBox;
  cx: number;
  cy: number;
  ctrlX: number;
  ctrlY: number;
}

/** The end geometry of a topic box and a control-point offset. */
export function endGeometry(box: TopicBox, d: Point): EndGeometry {
  const cx = box.L + box.w / 2;
  const cy = box.T + box.h / 2;
  return { box, cx, cy, ctrlX: cx + d.x, ctrlY: cy + d.y };
}

/** Where the ray from the centre towards the control point leaves the topic's rectangle. */
export function topicBorderPoint(g: EndGeometry): Point {
  const vx = g.ctrlX - g.cx;
  const vy = g.ctrlY - g.cy;
  const n = Math.sqrt(vx * vx + vy * vy);
  const { w, h } = g.box;
  if (n === 0 || (w === 0 && h === 0)) return { x: g.cx, y: g.cy };
  const ux = vx / n;
  const uy = vy / n;
  const sx = ux === 0 ? Infinity : w / 2 / Math.abs(ux);
  const sy = uy === 0 ? Infinity : h / 2 / Math.abs(uy);
  const s = Math.min(sx, sy);
  return { x: g.cx + s * ux, y: g.cy + s * uy };
}

/** Rounds to the nearest integer, halves upwards (and never a negative zero). */
function roundHalfUp(v: number): number {
  return Math.round(v) + 0;
}

/**
 * The default bend of an arrow from box A to box B. `sideA` is the sign used when the topics
 * are close: -1 for a topic in a left-hand main column, +1 in another column, and for a topic
 * in no column (the root) -1 when B lies to the right, +1 otherwise.
 */
export function autoControlDeltas(A: TopicBox, B: TopicBox, sideA: "lhs" | "other" | "none"): { delta1: Point; delta2: Point } {
  const c1x = A.L + A.w / 2;
  const c1y = A.T + A.h / 2;
  const c2x = B.L + B.w / 2;
  const c2y = B.T + B.h / 2;
  const dx = c2x - c1x;
  const dy = c2y - c1y;
  const D = Math.sqrt(dx * dx + dy * dy);
  const g = Math.min(200, Math.max(50, 0.3 * D));
  const sigma = dx > 0 ? 1 : -1;
  const tau = dy > 0 ? 1 : -1;
  let d1: Point;
  let d2: Point;
  if (D < 150) {
    const s = sideA === "lhs" ? -1 : sideA === "other" ? 1 : dx > 0 ? -1 : 1;
    d1 = { x: 200 * s, y: 0 };
    d2 = { x: 200 * s, y: 0 };
  } else if (Math.abs(dx) > 1.5 * Math.abs(dy)) {
    d1 = { x: sigma * (A.w / 2 + g), y: 0 };
    d2 = { x: -sigma * (B.w / 2 + g), y: 0 };
  } else if (Math.abs(dy) > 1.5 * Math.abs(dx)) {
    d1 = { x: 0, y: tau * (A.h / 2 + g) };
    d2 = { x: 0, y: -tau * (B.h / 2 + g) };
  } else {
    const phi = Math.atan2(dy, dx);
    d1 = { x: (A.w / 2) * Math.cos(phi) + 0.7 * g * sigma, y: (A.h / 2) * Math.sin(phi) + 0.7 * g * tau };
    d2 = { x: -(B.w / 2) * Math.cos(phi) - 0.7 * g * sigma, y: -(B.h / 2) * Math.sin(phi) - 0.7 * g * tau };
  }
  return {
    delta1: { x: roundHalfUp(d1.x), y: roundHalfUp(d1.y) },
    delta2: { x: roundHalfUp(d2.x), y: roundHalfUp(d2.y) },
  };
}

/** The open head with its tip at `tip`, approached from `from`: move, line, line. */
export function headPath(from: Point, tip: Point): string {
  const p = arrowHeadPoints(from.x, from.y, tip.x, tip.y);
  return `M ${p.x1} ${p.y1} L ${tip.x} ${tip.y} L ${p.x2} ${p.y2}`;
}

/** The four points of a drawn arrow. */
export interface ArrowPoints {
  S: Point;
  C1: Point;
  C2: Point;
  T: Point;
}

/** S, C1, C2 and T from the two end geometries. */
export function arrowPoints(from: EndGeometry, to: EndGeometry): ArrowPoints {
  return {
    S: topicBorderPoint(from),
    C1: { x: from.ctrlX, y: from.ctrlY },
    C2: { x: to.ctrlX, y: to.ctrlY },
    T: topicBorderPoint(to),
  };
}

/** The curve's path data. */
export function curvePath(p: ArrowPoints): string {
  return `M ${p.S.x} ${p.S.y} C ${p.C1.x} ${p.C1.y} ${p.C2.x} ${p.C2.y} ${p.T.x} ${p.T.y}`;
}

/** The curve's point at t = 1/2, where the label is anchored. */
export function curveMiddle(p: ArrowPoints): Point {
  return {
    x: (p.S.x + 3 * p.C1.x + 3 * p.C2.x + p.T.x) / 8,
    y: (p.S.y + 3 * p.C1.y + 3 * p.C2.y + p.T.y) / 8,
  };
}
