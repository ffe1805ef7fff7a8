//! What the pointer states share within one installation.
import type { Zentrove } from "../Zentrove";
import type { TopicElement } from "../types";
import type { PanHelper } from "./PanHelper";
import type { TapDetector } from "./TapDetector";
import type { PinchTracker } from "./PinchTracker";
import type { LongPressTimer } from "./LongPressTimer";
import type { DragState } from "../edit/nodeDrag";

/** The pointer state of an engine (`ptState`). */
export const PtState = {
  Idle: 0,
  Pinch: 1,
  DragWait: 2,
  Drag: 3,
  Pan: 4,
  BoxSelect: 5,
} as const;
export type PtState = (typeof PtState)[keyof typeof PtState];

/** The private state of one pointer installation. */
export interface PointerContext {
  zt: Zentrove;
  pan: PanHelper;
  tap: TapDetector;
  pinch: PinchTracker;
  longPress: LongPressTimer;
  drag: DragState;
  /** A topic to take out of the selection at the next pointerup. */
  pendingDeselect: TopicElement | null;
  /** Before this time (ms) the host's context menu is not asked for. */
  quietUntil: number;
  /** Swallows the next contextmenu event on the window for `ms`. */
  holdBackMenu(ms: number): void;
}

/** One pointer state: what a move and a release do in it. */
export interface StateNode {
  move(ctx: PointerContext, e: PointerEvent): void;
  up(ctx: PointerContext, e: PointerEvent): void;
}

/** The engine's pointer state. */
export function stateOf(zt: Zentrove): PtState {
  return (zt.ptState as PtState) ?? PtState.Idle;
}

/** The topic element a target stands for, when it is one of this map's topics. */
export function topicOf(zt: Zentrove, target: EventTarget | null): TopicElement | null {
  const el = target as Element | null;
  if (!el || typeof el.closest !== "function") return null;
  const tpc = el.closest(".zt-tpc") as TopicElement | null;
  return tpc && tpc.nodeObj && zt.container.contains(tpc) ? tpc : null;
}

/** Ctrl, or Cmd on a Mac keyboard. */
export function isMod(e: { ctrlKey: boolean; metaKey: boolean }): boolean {
  return e.ctrlKey || e.metaKey;
}

/** Captures a pointer where the platform allows it. */
export function capture(el: Element | null, id: number): void {
  try {
    el?.setPointerCapture(id);
  } catch {
    // Synthetic pointers cannot be captured.
  }
}
