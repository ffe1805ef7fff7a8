//! Turns pointer, touch, wheel, click, context-menu and Space events on the container into gestures.
import type { Zentrove } from "../Zentrove";
import { addListeners } from "../dom";
import { PtState, isMod, stateOf, topicOf, type PointerContext, type StateNode } from "./context";
import { PanHelper } from "./PanHelper";
import { TapDetector } from "./TapDetector";
import { PinchTracker } from "./PinchTracker";
import { LongPressTimer } from "./LongPressTimer";
import { handleWheel } from "./wheel";
import { pickArrowOrSummary } from "./pickArrowOrSummary";
import { press } from "./states/Idle";
import { Pinch } from "./states/Pinch";
import { BoxSelect } from "./states/BoxSelect";
import { Pan } from "./states/Pan";
import { DragWait } from "./states/DragWait";
import { Drag } from "./states/Drag";
import { createDragState, cancelNodeDrag, type DragState } from "../edit/nodeDrag";
import { areaOf } from "../selection/installSelection";

/** Delay before the host is asked for its context menu, in ms. */
export const CONTEXT_MENU_DELAY_MS = 200;

const NODES: Partial<Record<PtState, StateNode>> = {
  [PtState.Pinch]: Pinch,
  [PtState.BoxSelect]: BoxSelect,
  [PtState.Pan]: Pan,
  [PtState.DragWait]: DragWait,
  [PtState.Drag]: Drag,
};

declare module "../Zentrove" {
  interface Zentrove {
    /** The node-drag state of the pointer handling (for tests and tools). */
    dragState?: DragState;
  }
}

function panOf(zt: Zentrove): PanHelper {
  if (!(zt.panHelper instanceof PanHelper)) zt.panHelper = new PanHelper(zt);
  return zt.panHelper as PanHelper;
}

/** Installs the pointer handling; answers the remover of every listener it added. */
export function installPointer(zt: Zentrove): () => void {
  zt.ptState = PtState.Idle;
  zt.spacePressed = false;
  const el = zt.container;
  let holdBack: ((e: Event) => void) | null = null;
  let dragState: DragState | null = null;
  const dropHoldBack = () => {
    if (holdBack) window.removeEventListener("contextmenu", holdBack, true);
    holdBack = null;
  };
  const ctx: PointerContext = {
    zt,
    pan: panOf(zt),
    tap: new TapDetector(),
    pinch: new PinchTracker(zt),
    longPress: new LongPressTimer(zt),
    // The ghost goes into the container with the first press, not at construction.
    get drag(): DragState {
      return (dragState ??= createDragState(zt));
    },
    pendingDeselect: null,
    quietUntil: 0,
    holdBackMenu(ms) {
      dropHoldBack();
      const fn = (e: Event) => {
        e.preventDefault();
        e.stopImmediatePropagation();
        dropHoldBack();
      };
      holdBack = fn;
      window.addEventListener("contextmenu", fn, true);
      zt.later(() => {
        if (holdBack === fn) dropHoldBack();
      }, ms);
    },
  };
  Object.defineProperty(zt, "dragState", { configurable: true, get: () => ctx.drag });

  const doubleTap = (e: PointerEvent) => {
    if (!zt.editable) return;
    const tpc = topicOf(zt, e.target);
    if (!tpc) {
      pickArrowOrSummary(zt, e.target as Element | null, true);
      return;
    }
    zt.selectNode(tpc);
    if (tpc.nodeObj.image && tpc.text) {
      const r = tpc.text.getBoundingClientRect();
      const inside = e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom;
      if (!inside) return;
    }
    void zt.beginEdit(tpc);
  };

  const clearSpace = () => {
    zt.spacePressed = false;
    zt.container?.classList.remove("space-pressed");
  };

  const resetAll = () => {
    ctx.pinch.clear();
    if (stateOf(zt) === PtState.BoxSelect) areaOf(zt)?.cancel();
    ctx.longPress.clear();
    ctx.pan.clear();
    ctx.tap.clear();
    ctx.quietUntil = 0;
    if (dragState) cancelNodeDrag(zt, dragState);
    zt.ptState = PtState.Idle;
    ctx.pendingDeselect = null;
  };

  const onDown = (e: PointerEvent) => press(ctx, e);
  const onMove = (e: PointerEvent) => NODES[stateOf(zt)]?.move(ctx, e);
  const onUp = (e: PointerEvent) => {
    if (e.pointerType === "touch") ctx.pinch.handlePointerUp(e);
    const dragVisible = !!dragState && dragState.isDragging;
    const panMoved = ctx.pan.moved;
    const state = stateOf(zt);
    NODES[state]?.up(ctx, e);
    ctx.tap.detect(e, doubleTap);
    if (!(stateOf(zt) === PtState.Pinch && ctx.pinch.activePointers.size >= 2)) zt.ptState = PtState.Idle;
    const pending = ctx.pendingDeselect;
    ctx.pendingDeselect = null;
    if (pending && !dragVisible && !panMoved) zt.unselectNodes(pending);
  };
  const onClick = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const h1 = zt.helper1 as { moved?: boolean; clear?: () => void } | undefined;
    const h2 = zt.helper2 as { moved?: boolean; clear?: () => void } | undefined;
    if (h1?.moved || h2?.moved) {
      if (h1?.moved) h1.clear?.();
      if (h2?.moved) h2.clear?.();
      return;
    }
    if (ctx.pan.moved) {
      ctx.pan.clear();
      return;
    }
    if (dragState?.isDragging) return;
    const t = e.target as HTMLElement | null;
    if (t && t.classList && t.classList.contains("zt-epd")) {
      const tpc = t.previousElementSibling as Parameters<Zentrove["expandNode"]>[0] | null;
      if (!tpc || !tpc.nodeObj) return;
      if (isMod(e)) zt.expandNodeAll(tpc);
      else zt.expandNode(tpc);
    }
  };
  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    if (e.button !== 2 || !zt.editable) return;
    zt.later(() => {
      // Editing may have been switched off in the meantime (an AI run starting): no menu then.
      if (!zt.container || !zt.editable) return;
      if (ctx.pan.moved || Date.now() < ctx.quietUntil) return;
      const s = stateOf(zt);
      if (s !== PtState.Idle && s !== PtState.Pan) return;
      const under = topicOf(zt, document.elementFromPoint(e.clientX, e.clientY));
      if (under && !under.classList.contains("selected")) zt.selectNode(under);
      zt.bus.fire("showContextMenu", e);
    }, CONTEXT_MENU_DELAY_MS);
  };
  const onWheel = (e: WheelEvent) => {
    if (typeof zt.handleWheel === "function") zt.handleWheel(e);
    else handleWheel(zt, e);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.code !== "Space") return;
    zt.spacePressed = true;
    el.classList.add("space-pressed");
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (e.code === "Space") clearSpace();
  };
  const onBlur = () => {
    resetAll();
    // The Space keyup may happen where the map cannot hear it: never leave the flag behind.
    clearSpace();
  };
  const onHidden = () => {
    if (document.visibilityState === "hidden") clearSpace();
  };

  const remove = addListeners([
    { dom: el, evt: "pointerdown", func: onDown as EventListener },
    { dom: el, evt: "pointermove", func: onMove as EventListener },
    { dom: el, evt: "pointerup", func: onUp as EventListener },
    { dom: el, evt: "pointercancel", func: resetAll },
    { dom: el, evt: "click", func: onClick as EventListener },
    { dom: el, evt: "contextmenu", func: onContextMenu as EventListener },
    { dom: el, evt: "wheel", func: onWheel as EventListener, options: { passive: false } },
    { dom: el, evt: "blur", func: onBlur },
    { dom: el, evt: "keydown", func: onKeyDown as EventListener },
    { dom: el, evt: "keyup", func: onKeyUp as EventListener },
    { dom: window, evt: "blur", func: clearSpace },
    { dom: document, evt: "visibilitychange", func: onHidden },
  ]);
  return () => {
    remove();
    dropHoldBack();
    ctx.longPress.clear();
    dragState?.edgeMoveController.stop();
  };
}
