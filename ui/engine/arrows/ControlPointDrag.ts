//! The drag state of one arrow handle while the handles are shown.
import { addListeners } from "../dom";

/** Moves a handle with the pointer and reports each move and the end of a moved press. */
export class ControlPointDrag {
  dom: HTMLElement;
  moved = false;
  sessionMoved = false;
  pointerdown = false;
  lastX = 0;
  lastY = 0;
  cb: ((dx: number, dy: number) => void) | null = null;
  onEnd: (() => void) | null = null;
  destroy: () => void = () => {};

  constructor(dom: HTMLElement) {
    this.dom = dom;
  }

  /** Starts listening: moves and releases on `surface`, the press on the handle. */
  init(surface: HTMLElement, cb: (dx: number, dy: number) => void, onEnd?: () => void): void {
    this.cb = cb;
    this.onEnd = onEnd ?? null;
    this.destroy = addListeners([
      { dom: surface, evt: "pointermove", func: this.handlePointerMove as EventListener },
      { dom: surface, evt: "pointerleave", func: this.handleClear as EventListener },
      { dom: surface, evt: "pointerup", func: this.handleClear as EventListener },
      { dom: this.dom, evt: "pointerdown", func: this.handlePointerDown as EventListener },
    ]);
  }

  handlePointerDown = (e: PointerEvent): void => {
    if (e.button !== 0) return;
    this.pointerdown = true;
    this.sessionMoved = false;
    this.lastX = e.clientX;
    this.lastY = e.clientY;
    try {
      this.dom.setPointerCapture(e.pointerId);
    } catch {
      // A synthetic pointer has no capture to take.
    }
  };

  handlePointerMove = (e: PointerEvent): void => {
    if (!this.pointerdown) return;
    this.moved = true;
    this.sessionMoved = true;
    const dx = e.clientX - this.lastX;
    const dy = e.clientY - this.lastY;
    this.lastX = e.clientX;
    this.lastY = e.clientY;
    this.cb?.(dx, dy);
  };

  handleClear = (e?: PointerEvent): void => {
    const ended = this.pointerdown && this.sessionMoved;
    this.pointerdown = false;
    this.sessionMoved = false;
    if (e && typeof e.pointerId === "number") {
      try {
        if (this.dom.hasPointerCapture?.(e.pointerId)) this.dom.releasePointerCapture(e.pointerId);
      } catch {
        // Nothing was captured.
      }
    }
    if (ended) this.onEnd?.();
  };

  /** Forgets the moved flag, so the click that ends a drag is swallowed only once. */
  clear(): void {
    this.moved = false;
    this.pointerdown = false;
  }
}
