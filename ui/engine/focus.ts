//! Focus mode's state: what it sets aside while one branch is shown alone (the whole tree and the
//! map's own direction), and the only code that reads or changes it.
import type { NodeObj } from "./types";

/** The engine fields focus mode keeps; `direction` and `nodeData` are the ones shown. */
export interface FocusState {
  nodeData: NodeObj;
  direction: number;
  isFocusMode?: boolean;
  nodeDataBackup?: NodeObj;
  tempDirection?: number | null;
}

/** The map's whole tree, also while a branch is shown alone. */
export function wholeTree(zt: Pick<FocusState, "nodeData" | "isFocusMode" | "nodeDataBackup">): NodeObj {
  return zt.isFocusMode && zt.nodeDataBackup ? zt.nodeDataBackup : zt.nodeData;
}

/**
 * The map's own direction: the one focus mode set aside (still kept after new data was loaded
 * during it, for leaving focus mode), else the one shown. What is saved, whatever the view shows.
 */
export function ownDirection(zt: FocusState): number {
  return typeof zt.tempDirection === "number" ? zt.tempDirection : zt.direction;
}

/** Whether a branch is shown alone. */
export function isFocused(zt: Pick<FocusState, "isFocusMode">): boolean {
  return !!zt.isFocusMode;
}

/**
 * Shows `node`'s branch alone. The whole tree and the direction are set aside the first time; a
 * focus moved to another branch keeps them. The caller lays the branch out.
 */
export function setAside(zt: FocusState, node: NodeObj): void {
  if (zt.tempDirection === null || zt.tempDirection === undefined) zt.tempDirection = zt.direction;
  if (!zt.isFocusMode) {
    zt.nodeDataBackup = zt.nodeData;
    zt.isFocusMode = true;
  }
  // The focused node becomes the root of the view; its parent link goes with the re-render.
  delete node.parent;
  zt.nodeData = node;
}

/**
 * Shows `tree` whole as the map's tree (new data was loaded): focus mode is off, while the
 * direction set aside stays for `restoreSetAside`.
 */
export function showWhole(zt: FocusState, tree: NodeObj): void {
  zt.nodeData = tree;
  zt.isFocusMode = false;
  zt.nodeDataBackup = tree;
}

/**
 * Leaves focus mode: the whole tree and the map's own direction are shown again. Answers false
 * when nothing was set aside (nothing to lay out again).
 */
export function restoreSetAside(zt: FocusState): boolean {
  zt.isFocusMode = false;
  if (zt.tempDirection === null || zt.tempDirection === undefined) return false;
  if (zt.nodeDataBackup) zt.nodeData = zt.nodeDataBackup;
  zt.direction = zt.tempDirection;
  zt.tempDirection = null;
  return true;
}
