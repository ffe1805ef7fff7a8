//! A rectangle is drawn from the background.
import type { StateNode } from "../context";
import { areaOf } from "../../selection/installSelection";

/** How long a right-button box selection keeps the host's menu away, in ms. */
export const BOX_MENU_HOLD_MS = 500;

/** The box-selection state. */
export const BoxSelect: StateNode = {
  move(ctx, e) {
    if (e.pointerType === "mouse") areaOf(ctx.zt)?.move(e);
  },
  up(ctx, e) {
    const shown = areaOf(ctx.zt)?.stop(e) ?? false;
    if (shown && e.pointerType === "mouse" && e.button === 2) {
      ctx.quietUntil = Date.now() + BOX_MENU_HOLD_MS;
      ctx.holdBackMenu(BOX_MENU_HOLD_MS);
    }
  },
};
