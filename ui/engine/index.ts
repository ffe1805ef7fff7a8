//! Public surface of the mind-map engine.
// Editing by pointer, keyboard and box selection registers itself with the engine here.
import "./interaction";
export { Zentrove, registerFeature, registerPanHelper, wrapWithBefore, plainOperations, HOOKED_OPERATIONS } from "./Zentrove";
export type { EngineEvents, FeatureSlot, Installer, SelectionLike, HookedOperation } from "./Zentrove";
export * from "./types";
export { EventBus } from "./EventBus";
export {
  generateNodeId,
  getObjById,
  linkParents,
  setExpandedRecursive,
  renewIds,
  cloneWithoutParent,
  stringifyData,
  topmostNodes,
  isExpanded,
  normalizeTree,
} from "./model";
export {
  escapeHtml,
  getOffsetWithin,
  setAttributes,
  isTopic,
  parseTranslate,
  addListeners,
  pointDistance,
  arrowHeadPoints,
  selectText,
} from "./dom";
export { sanitizeTopicHtml, isSafeUrl } from "./sanitize";
export { normalizeMapData, normalizeNodeTree } from "./normalize";
export type { NormalizedMap } from "./normalize";
export {
  MAX_MAP_DEPTH,
  MAX_DATA_NESTING,
  MapTooDeepError,
  mapTooDeep,
  editTooDeep,
  dataTooDeep,
  isTooDeep,
  treeDepth,
  nestingDepth,
  mapDepthFault,
  levelInMap,
  placementDepthFault,
} from "./depth";
export type { MapLevels } from "./depth";
export { makeExpandButton, addExpander, removeExpander, sideOfColumn, findEleIn } from "./layout";
export { renderTopic } from "./render";
export { createLabel, positionLabel, createPath, createSvgLayer, createGuideLine, SVG_NS } from "./svg";
export { holdAfterEdit, flushAfterEdit, afterEditPending, type HoldOptions } from "./afterEdit";
export { linkDiv, defaultMainBranch, defaultSubBranch, downBranchPath, mainWrapperOf, pathData } from "./branch";
export { THEME, DARK_THEME, COMPACT_VARS, themeVariables } from "./theme";
export { centerOffsets, needsExpandChange } from "./view";
export { removeNodeWrapper } from "./operations";
export { applySelectionChange } from "./selection";
export { keyOf, type KeyNaming } from "./keyboard/keyOf";
export {
  themeList,
  themesByName,
  themeBackgroundColor,
  branchStyles,
  flatBranchCssVar,
  applyMapStyle,
  roundedElbowPath,
  roughBranchPath,
  HAND_PAD,
  HAND_DROP,
} from "./styles";
export {
  createEditorStateStore,
  defaultTranslate,
  ENGLISH_TEXTS,
  getEditorServices,
  provideEditorServices,
} from "./host";
export type {
  MarkdownRenderer,
  ImageProxy,
  MapFileRecord,
  EditorState,
  EditorStateFields,
  EditorStateStoreLike,
  Translate,
  ScrollAreaProps,
  EditorServices,
} from "./host";
export * from "./interaction";
export * from "./links";
