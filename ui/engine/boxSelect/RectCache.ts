//! Client rectangles of the selectables, read once per drag and carried along as the map pans.
//! Reading ten thousand rectangles costs tens of milliseconds, far more than a frame; while the
//! rectangle is drawn nothing in the map is laid out again, only the map's transform changes.
import type { Rect } from "./geometry";

interface Stored {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Rectangles kept relative to an anchor element that every selectable moves with. */
export class RectCache {
  private rects = new Map<Element, Stored>();
  private anchorRect: DOMRect | null = null;
  private queue: Element[] = [];

  constructor(private anchor: Element | null) {}

  /** Forgets every rectangle. */
  clear(): void {
    this.rects.clear();
    this.queue = [];
    this.anchorRect = null;
  }

  /** Reads the anchor once for this frame; a change of size (a zoom) drops what was kept. */
  beginFrame(): void {
    if (!this.anchor) return;
    const r = this.anchor.getBoundingClientRect();
    const prev = this.anchorRect;
    if (prev && (Math.abs(prev.width - r.width) > 0.01 || Math.abs(prev.height - r.height) > 0.01)) this.rects.clear();
    if (!prev || this.rects.size === 0) this.base = { x: r.left, y: r.top };
    this.anchorRect = r;
  }

  private base = { x: 0, y: 0 };

  /** Queues elements to read ahead, a slice per call of `readAhead`. */
  prefetch(els: Element[]): void {
    if (!this.anchor) return;
    this.queue = els.slice();
  }

  /** Reads up to `count` queued rectangles; answers whether any remain. */
  readAhead(count: number): boolean {
    if (!this.anchor) return false;
    this.beginFrame();
    const end = Math.min(count, this.queue.length);
    for (let i = 0; i < end; i++) this.read(this.queue[i]);
    this.queue = this.queue.slice(end);
    return this.queue.length > 0;
  }

  private read(el: Element): Stored {
    const r = el.getBoundingClientRect();
    const a = this.anchorRect!;
    // Stored against where the anchor stood when the cache was started.
    const s = { left: r.left - (a.left - this.base.x), top: r.top - (a.top - this.base.y), width: r.width, height: r.height };
    this.rects.set(el, s);
    return s;
  }

  /** The element's client rectangle now. */
  rectOf(el: Element): Rect {
    if (!this.anchor || !this.anchorRect) {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }
    const s = this.rects.get(el) ?? this.read(el);
    const dx = this.anchorRect.left - this.base.x;
    const dy = this.anchorRect.top - this.base.y;
    return { left: s.left + dx, top: s.top + dy, right: s.left + dx + s.width, bottom: s.top + dy + s.height };
  }
}
