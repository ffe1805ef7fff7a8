//! Edge auto-pan of a node drag: a fixed 100 ms timer that keeps sliding the map.
import type { Zentrove } from "../Zentrove";

/** Interval of the edge pan, in milliseconds. */
export const EDGE_PAN_MS = 100;

/** Pans the map in one direction every 100 ms until stopped. */
export class EdgeMoveController {
  isMoving = false;
  interval: ReturnType<typeof setInterval> | null = null;
  /** Pixels per step at zoom 1. */
  speed = 20;

  constructor(public mind: Zentrove) {}

  /** Starts panning; while a timer runs the first direction holds. */
  move(dx: number, dy: number): void {
    if (this.interval) return;
    this.isMoving = true;
    const tick = () => {
      const zt = this.mind;
      // The engine went away mid-drag: nothing left to pan.
      if (!zt.map) return this.stop();
      zt.move(dx * this.speed * zt.scaleVal, dy * this.speed * zt.scaleVal);
      this.interval = zt.later(tick, EDGE_PAN_MS);
    };
    this.interval = this.mind.later(tick, EDGE_PAN_MS);
  }

  /** Stops panning. */
  stop(): void {
    this.isMoving = false;
    this.mind.cancelLater(this.interval as ReturnType<typeof setTimeout> | null);
    this.interval = null;
  }
}
