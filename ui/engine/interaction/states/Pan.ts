//! The map follows the pointer.
import type { StateNode } from "../context";

/** How long a right-button pan keeps the next context menu away, in ms. */
export const PAN_MENU_HOLD_MS = 300;

/** The pan state. */
export const Pan: StateNode = {
  move(ctx, e) {
    ctx.pan.handlePointerMove(e);
  },
  up(ctx, e) {
    ctx.pan.handlePointerUp(e);
    if (ctx.pan.moved && e.pointerType === "mouse" && e.button === 2) ctx.holdBackMenu(PAN_MENU_HOLD_MS);
  },
};
