//! Loading new map data into a running engine by patching only what changed.
import { Zentrove, registerFeature } from "../Zentrove";
import type { MapData } from "../types";
import { diffNodeTree, jsonEqual } from "./diffNodeTree";
import { applyNodePatch } from "./applyNodePatch";

/**
 * Applies `data` by patching; answers false when a full `refresh` was done instead.
 * `owned` says the caller hands over a private copy (history's snapshots are), so it is not
 * copied again.
 */
export function diffRefresh(this: Zentrove, data?: MapData | null, owned = false): boolean {
  if (!data) {
    this.refresh();
    return false;
  }
  if (!this.nodeData || this.isFocusMode) {
    this.refresh(data);
    return false;
  }
  let copy: MapData;
  try {
    copy = owned ? data : JSON.parse(JSON.stringify(data));
  } catch {
    this.refresh(data);
    return false;
  }
  if (!copy || typeof copy !== "object" || !copy.nodeData || typeof copy.nodeData !== "object") {
    // Without a tree there is nothing to patch against; refresh refuses it and says why.
    this.refresh(data);
    return false;
  }
  const ops = diffNodeTree(this.nodeData, copy.nodeData, { sideLayout: this.direction === Zentrove.SIDE });
  if (ops.some((o) => o.type === "resync")) {
    this.refresh(data);
    return false;
  }
  this.clearSelection();
  this.isFocusMode = false;
  this.nodeDataBackup = this.nodeData;
  this.bus.fire("refresh");
  const linesChanged = !jsonEqual(this.arrows, copy.arrows) || !jsonEqual(this.summaries, copy.summaries);
  if (linesChanged) {
    this.arrows = Array.isArray(copy.arrows) ? copy.arrows : [];
    this.summaries = Array.isArray(copy.summaries) ? copy.summaries : [];
  }
  if (copy.meta) this.meta = copy.meta;
  applyNodePatch(this, ops, linesChanged);
  return true;
}

/** Adds `diffRefresh` to an engine. */
export function installDiffRefresh(zt: Zentrove): void {
  zt.diffRefresh = diffRefresh.bind(zt) as (data: MapData, owned?: boolean) => boolean;
}

registerFeature("diffRefresh", (zt) => {
  installDiffRefresh(zt);
});
