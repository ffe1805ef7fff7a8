//! Installs the editing features into every engine: pointer, keyboard, selection, inline editor.
import { Zentrove, registerFeature, registerPanHelper } from "../Zentrove";
import { installPointer } from "./installPointer";
import { PanHelper } from "./PanHelper";
import { installKeyboard } from "../keyboard/installKeyboard";
import { installSelection } from "../selection/installSelection";
import { editTopic } from "../edit/editTopic";

registerPanHelper((zt) => new PanHelper(zt));
registerFeature("pointer", installPointer);
registerFeature("keyboard", installKeyboard);
registerFeature("selection", installSelection);
Zentrove.extend({ editTopic });

export { installPointer, installKeyboard, installSelection, editTopic, PanHelper };
export { setKeyboardAside } from "../keyboard/keyboardHome";
export { finishInlineEdit } from "../edit/inlineEditorEnd";
export { PtState } from "./context";
export { TapDetector } from "./TapDetector";
export { PinchTracker } from "./PinchTracker";
export { LongPressTimer } from "./LongPressTimer";
export { normalizeWheelDelta, wheelZoomDelta, WHEEL_LINE_PX, WHEEL_ZOOM_DIVISOR } from "./wheel";
export { pickArrowOrSummary } from "./pickArrowOrSummary";
export { SelectionArea } from "../boxSelect/SelectionArea";
export type { SelectionAreaOptions, SelectionStore, SelectionEvent } from "../boxSelect/SelectionArea";
export { Emitter } from "../boxSelect/Emitter";
export { EdgeMoveController } from "../edit/EdgeMoveController";
export {
  createDragState,
  prepareNodeDrag,
  beginNodeDrag,
  moveNodeDrag,
  dropNodeDrag,
  cancelNodeDrag,
  isDropTarget,
  showInsertPreview,
  clearInsertPreview,
  placeGhost,
  DRAG_START_PX,
} from "../edit/nodeDrag";
export type { DragState, InsertType } from "../edit/nodeDrag";
export { PAYLOAD_MAGIC, payloadText, parsePaste, isWellFormed } from "../clipboard/payload";
export type { ClipboardPayload } from "../clipboard/payload";
