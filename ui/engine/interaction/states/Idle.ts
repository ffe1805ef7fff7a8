//! Presses start from here: pinch, box selection, pan, topic press, arrow or summary pick.
import { PtState, capture, isMod, stateOf, topicOf, type PointerContext } from "../context";
import { areaOf } from "../../selection/installSelection";
import { cancelNodeDrag, prepareNodeDrag } from "../../edit/nodeDrag";
import { pickArrowOrSummary } from "../pickArrowOrSummary";

/** The pointerdown of every state. */
export function press(ctx: PointerContext, e: PointerEvent): void {
  const zt = ctx.zt;
  const touch = e.pointerType === "touch";
  const mouse = e.pointerType === "mouse";
  if (touch && ctx.pinch.handlePointerDown(e)) {
    zt.ptState = PtState.Pinch;
    ctx.longPress.clear();
    ctx.pan.clear();
    cancelNodeDrag(zt, ctx.drag);
    return;
  }
  if (stateOf(zt) === PtState.Pinch) return;
  const T = e.target as Element | null;
  // The node layer takes the presses between the topics (style.css): the map's background too.
  const background = T === zt.container || T === zt.nodes;
  if (background && (touch || (zt.mouseSelectionButton === 2 && mouse && e.button === 0))) zt.clearSelection();
  if (zt.editable && !zt.spacePressed && background && mouse && e.button === zt.mouseSelectionButton) {
    if (!isMod(e)) zt.clearSelection();
    ctx.quietUntil = 0;
    zt.ptState = PtState.BoxSelect;
    if (!areaOf(zt)?.start(e)) zt.ptState = PtState.Idle;
    return;
  }
  const tpc = topicOf(zt, T);
  const leftOnTopic = zt.editable && mouse && e.button === 0 && !!tpc && !!tpc.nodeObj.parent;
  if (!leftOnTopic) {
    ctx.pan.handlePointerDown(e);
    if (ctx.pan.mousedown) zt.ptState = PtState.Pan;
  }
  if (e.button !== 0 && !touch) return;
  if (!tpc) {
    pickArrowOrSummary(zt, T, false);
    return;
  }
  areaOf(zt)?.cancel();
  if (isMod(e)) {
    if (tpc.classList.contains("selected")) ctx.pendingDeselect = tpc;
    else {
      if (zt.currentArrow || zt.currentSummary) zt.clearSelection();
      zt.selectNodes(tpc);
    }
  } else if (!tpc.classList.contains("selected")) {
    zt.selectNode(tpc);
  }
  if (!zt.editable) return;
  if (touch) {
    zt.ptState = PtState.DragWait;
    ctx.longPress.start(e, (ev) => {
      if (prepareNodeDrag(zt, ctx.drag, ev, true)) {
        zt.ptState = PtState.Drag;
        capture(tpc, ev.pointerId);
      }
    });
  } else if (prepareNodeDrag(zt, ctx.drag, e)) {
    zt.ptState = PtState.Drag;
    capture(tpc, e.pointerId);
  }
}
