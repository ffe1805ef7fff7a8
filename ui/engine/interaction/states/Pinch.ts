//! Two touches down: the map zooms with their distance.
import type { StateNode } from "../context";

/** The pinch state. */
export const Pinch: StateNode = {
  move(ctx, e) {
    ctx.pinch.handlePointerMove(e);
  },
  up() {},
};
