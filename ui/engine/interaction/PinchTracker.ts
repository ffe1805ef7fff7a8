//! Two-finger pinch zoom around the midpoint of the first two touches.
import type { Zentrove } from "../Zentrove";

/** The touches that are down and the distance of the first two. */
export class PinchTracker {
  lastDistance: number | null = null;
  activePointers = new Map<number, { x: number; y: number }>();

  constructor(private zt: Zentrove) {}

  private firstTwo(): [{ x: number; y: number }, { x: number; y: number }] {
    const it = this.activePointers.values();
    return [it.next().value!, it.next().value!];
  }

  /** Records a touch; true when two or more are down. */
  handlePointerDown(e: PointerEvent): boolean {
    if (e.pointerType !== "touch") return false;
    this.activePointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (this.activePointers.size < 2) return false;
    const [a, b] = this.firstTwo();
    this.lastDistance = Math.hypot(a.x - b.x, a.y - b.y);
    return true;
  }

  /** Follows a recorded touch and zooms by the change of distance. */
  handlePointerMove(e: PointerEvent): void {
    if (!this.activePointers.has(e.pointerId)) return;
    this.activePointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (this.activePointers.size < 2) return;
    const [a, b] = this.firstTwo();
    const n = Math.hypot(a.x - b.x, a.y - b.y);
    if (this.lastDistance && this.lastDistance > 0) {
      this.zt.scale(this.zt.scaleVal * (n / this.lastDistance), { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
    }
    this.lastDistance = n;
  }

  /** Forgets a touch. */
  handlePointerUp(e: PointerEvent): void {
    this.activePointers.delete(e.pointerId);
    if (this.activePointers.size < 2) this.lastDistance = null;
  }

  /** Forgets every touch. */
  clear(): void {
    this.activePointers.clear();
    this.lastDistance = null;
  }
}
