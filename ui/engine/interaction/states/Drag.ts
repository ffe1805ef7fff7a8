//! Topics are dragged: prepared by a press, visible past the threshold or after a long press.
import type { StateNode } from "../context";
import { cancelNodeDrag, dropNodeDrag, moveNodeDrag } from "../../edit/nodeDrag";

/** The node-drag state. */
export const Drag: StateNode = {
  move(ctx, e) {
    moveNodeDrag(ctx.zt, ctx.drag, e);
  },
  up(ctx, e) {
    if (ctx.zt.dragged && e.pointerId !== ctx.drag.pointerId) {
      // Another pointer let go: the state returns to Idle, so the drag must not linger either.
      cancelNodeDrag(ctx.zt, ctx.drag);
    } else {
      dropNodeDrag(ctx.zt, ctx.drag, e);
    }
    ctx.pan.handlePointerUp(e);
  },
};
