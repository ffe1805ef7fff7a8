//! Wheel zoom (with Ctrl/Cmd) and wheel panning.
import type { Zentrove } from "../Zentrove";

/** Pixels per wheel line. */
export const WHEEL_LINE_PX = 40;
/** Divides the wheel's pixel delta into a zoom change. */
export const WHEEL_ZOOM_DIVISOR = 10;

/** The wheel's vertical delta in pixels. */
export function normalizeWheelDelta(e: Pick<WheelEvent, "deltaY" | "deltaMode">, viewportHeight: number): number {
  if (e.deltaMode === 1) return e.deltaY * WHEEL_LINE_PX;
  if (e.deltaMode === 2) return e.deltaY * viewportHeight;
  return e.deltaY;
}

/** The zoom change of a wheel event, clamped to one sensitivity step either way. */
export function wheelZoomDelta(e: Pick<WheelEvent, "deltaY" | "deltaMode">, sensitivity: number, viewportHeight: number): number {
  const d = (-normalizeWheelDelta(e, viewportHeight) / WHEEL_ZOOM_DIVISOR) * sensitivity;
  return Math.max(-sensitivity, Math.min(sensitivity, d)) || 0;
}

/** The built-in wheel handling. */
export function handleWheel(zt: Zentrove, e: WheelEvent): void {
  if (e.ctrlKey || e.metaKey) {
    e.stopPropagation();
    e.preventDefault();
    const h = zt.container.clientHeight || window.innerHeight;
    const change = wheelZoomDelta(e, zt.scaleSensitivity, h);
    if (change !== 0) zt.scale(zt.scaleVal + change, { x: e.clientX, y: e.clientY });
    return;
  }
  const moved = e.shiftKey ? zt.move(-e.deltaY, 0) : zt.move(-e.deltaX, -e.deltaY);
  if (moved) {
    e.stopPropagation();
    e.preventDefault();
  }
}
