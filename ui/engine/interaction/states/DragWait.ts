//! A touch on a topic waits for the long press; moving away turns it into a pan.
import { PtState, type StateNode } from "../context";

/** The long-press wait. */
export const DragWait: StateNode = {
  move(ctx, e) {
    ctx.longPress.handleMove(e);
    if (!ctx.longPress.timer) {
      ctx.zt.ptState = PtState.Pan;
      ctx.pan.handlePointerMove(e);
    }
  },
  up(ctx, e) {
    ctx.longPress.clear();
    ctx.pan.handlePointerUp(e);
  },
};
