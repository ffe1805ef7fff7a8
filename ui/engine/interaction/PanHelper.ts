//! Panning the map with the pan button, Space held, a finger, or any press on a read-only map.
import type { Zentrove } from "../Zentrove";

function isOpenEditor(t: EventTarget | null): boolean {
  return !!t && (t as HTMLElement).contentEditable === "plaintext-only";
}

function capture(t: EventTarget | null, id: number): void {
  try {
    (t as Element | null)?.setPointerCapture?.(id);
  } catch {
    // Synthetic pointers cannot be captured; the pan works without capture.
  }
}

/** The pan state of one engine. */
export class PanHelper {
  x = 0;
  y = 0;
  moved = false;
  mousedown = false;

  constructor(private zt: Zentrove) {}

  /** Takes a press that pans. */
  handlePointerDown(e: PointerEvent): void {
    const zt = this.zt;
    this.moved = false;
    const panButton = zt.mouseSelectionButton === 2 ? 0 : 2;
    const mouse = e.pointerType === "mouse";
    const isPan =
      (zt.spacePressed && mouse && e.button === 0) || !zt.editable || (mouse && e.button === panButton) || e.pointerType === "touch";
    if (!isPan) return;
    this.x = e.clientX;
    this.y = e.clientY;
    const t = e.target as HTMLElement | null;
    if ((t && t.className === "circle") || isOpenEditor(t)) return;
    this.mousedown = true;
    capture(t, e.pointerId);
  }

  /** Follows the pointer; true when the map moved. */
  handlePointerMove(e: PointerEvent): boolean {
    if (!this.mousedown) return false;
    if (isOpenEditor(e.target) && !this.zt.spacePressed) return false;
    this.zt.move(e.clientX - this.x, e.clientY - this.y);
    this.x = e.clientX;
    this.y = e.clientY;
    this.moved = true;
    return true;
  }

  /** Ends the pan; `moved` stays for the click and the context menu to see. */
  handlePointerUp(e: PointerEvent): void {
    if (!this.mousedown) return;
    const t = e.target as Element | null;
    try {
      if (t && t.hasPointerCapture?.(e.pointerId)) t.releasePointerCapture(e.pointerId);
    } catch {
      // Released already.
    }
    this.mousedown = false;
  }

  /** Forgets the pan. */
  clear(): void {
    this.mousedown = false;
    this.moved = false;
  }
}
