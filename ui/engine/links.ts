//! Arrows, summaries, diff refresh, history, the plaintext format and the outline view.
//! Importing this module installs them into every engine.
import "./arrows/arrows";
import "./summaries/summaries";
import "./diff/diffRefresh";
import "./history/installHistory";

export type { ArrowGroup } from "./arrows/arrows";
export { drawArrow, redrawArrowPaths, showControlPoints, hideControlPoints, DEFAULT_STROKE, DEFAULT_LABEL_COLOR } from "./arrows/arrows";
export { autoControlDeltas, topicBorderPoint, endGeometry, arrowPoints, curveMiddle, headPath } from "./arrows/geometry";
export { ControlPointDrag } from "./arrows/ControlPointDrag";
export { editLabelText } from "./arrows/labelEditor";
export type { SummaryGroup } from "./summaries/summaries";
export { summarySide, drawSummary } from "./summaries/summaries";
export { summaryRangeOf, summaryNesting, braceGeometry, SUMMARY_NEST_GAP, SUMMARY_DOWN_OFFSET } from "./summaries/geometry";
export type { NodePatchOp } from "./diff/diffNodeTree";
export { diffNodeTree, diffFields, renderFields, jsonEqual } from "./diff/diffNodeTree";
export { applyNodePatch, lastPatchStats, isDisplayed, mainColumnFor, childrenBoxFor } from "./diff/applyNodePatch";
export { diffRefresh, installDiffRefresh } from "./diff/diffRefresh";
export { HistoryStack, DEFAULT_HISTORY_LIMITS } from "./history/HistoryStack";
export type { HistoryEntry, HistoryMeta, HistoryTarget, HistoryLimits, Restorer } from "./history/HistoryStack";
export { installHistory, historyTargetOf } from "./history/installHistory";
export { installHistoryBridge, hasHistory, appMetaKeys, keepAppMeta, recomputeUnsaved } from "./history/bridge";
export { mapToPlaintext, plaintextToMap, plainNumber, readPlaintext } from "./plaintext/plaintext";
export { Outliner, BUILT_IN_TEXTS, escapeText } from "./outline/Outliner";
export type { OutlinerOptions, OutlinerTexts, ItemView } from "./outline/Outliner";
export type { OutlineOperation } from "./outline/editing";
export { outlineIcon } from "./outline/icons";
export { bindOutlineView, mountOutlineView } from "./outline/OutlineView";
export type { OutlineViewProps, OutlineViewHandle } from "./outline/OutlineView";
