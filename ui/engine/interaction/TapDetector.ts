//! Double click and double tap: two primary releases on one target within 300 ms.

/** Detects double taps on every pointerup. */
export class TapDetector {
  lastTap = 0;
  lastTapTarget: EventTarget | null = null;
  readonly DOUBLE_CLICK_THRESHOLD = 300;

  // A fine clock: two synthetic releases can fall into one millisecond, which Date.now would call d = 0.
  constructor(private now: () => number = () => performance.now()) {}

  /** Looks at a release; runs `action` on a double tap. */
  detect(e: PointerEvent, action: (e: PointerEvent) => void): void {
    if (e.button !== 0) return this.clear();
    const t = this.now();
    const d = t - this.lastTap;
    const double = d > 0 && d < this.DOUBLE_CLICK_THRESHOLD && e.target === this.lastTapTarget;
    this.lastTap = t;
    this.lastTapTarget = e.target;
    if (double) action(e);
  }

  /** Forgets the last release. */
  clear(): void {
    this.lastTap = 0;
    this.lastTapTarget = null;
  }
}
