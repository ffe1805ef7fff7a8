//! The touch long press: 500 ms without moving more than 10 px.
import type { Zentrove } from "../Zentrove";

/** One long-press watch at a time. */
export class LongPressTimer {
  timer: ReturnType<typeof setTimeout> | null = null;
  startPos: { x: number; y: number } | null = null;
  pointerId: number | null = null;
  readonly DURATION = 500;
  readonly MOVE_THRESHOLD = 10;

  constructor(private zt: Zentrove) {}

  /** Starts watching a press; `action` runs when it is held long enough. */
  start(e: PointerEvent, action: (e: PointerEvent) => void): void {
    this.clear();
    this.startPos = { x: e.clientX, y: e.clientY };
    this.pointerId = e.pointerId;
    this.timer = this.zt.later(() => {
      action(e);
      this.timer = null;
      this.startPos = null;
      this.pointerId = null;
    }, this.DURATION);
  }

  /** Clears the watch when the same pointer moved too far. */
  handleMove(e: PointerEvent): void {
    if (!this.timer || e.pointerId !== this.pointerId || !this.startPos) return;
    if (Math.hypot(e.clientX - this.startPos.x, e.clientY - this.startPos.y) > this.MOVE_THRESHOLD) this.clear();
  }

  /** Cancels the watch. */
  clear(): void {
    if (!this.timer) return;
    this.zt.cancelLater(this.timer);
    this.timer = null;
    this.startPos = null;
    this.pointerId = null;
  }
}
