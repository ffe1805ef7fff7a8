//! Loading new map data into a running engine by patching only what changed.
import { Zentrove, registerFeature } from "../Zentrove";
import type { MapData } from "../types";
import { diffNodeTree, jsonEqual, type NodePatchOp } from "./diffNodeTree";
import { applyNodePatch } from "./applyNodePatch";
import { normalizeMapData } from "../normalize";
import { isFocused, showWhole } from "../focus";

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
  if (!this.nodeData || isFocused(this)) {
    this.refresh(data);
    return false;
  }
  let copy: MapData;
  if (owned) {
    copy = data;
  } else {
    // Checked and repaired before anything changes; refused data goes to refresh, which says why.
    const checked = normalizeMapData(data);
    if (!checked.ok) {
      this.refresh(data);
      return false;
    }
    copy = checked.data;
  }
  const ops = diffNodeTree(this.nodeData, copy.nodeData, { sideLayout: this.direction === Zentrove.SIDE });
  if (ops.some((o) => o.type === "resync")) {
    this.refresh(data);
    return false;
  }
  patchEngine(this, ops, {
    arrows: () => copy.arrows,
    summaries: () => copy.summaries,
    meta: () => copy.meta,
    linesEqual: (live, key) => jsonEqual(live, copy[key]),
  });
  return true;
}

/** Where `patchEngine` takes the map-level parts of the new data from. */
export interface PatchSource {
  arrows(): MapData["arrows"] | undefined;
  summaries(): MapData["summaries"] | undefined;
  meta(): MapData["meta"] | undefined;
  /** Whether the engine's list under `key` equals the new data's (as `jsonEqual` decides). */
  linesEqual(live: unknown, key: "arrows" | "summaries"): boolean;
}

/**
 * The patching half of `diffRefresh`, for callers that found the operations themselves (history
 * compares its stored states): clears the selection, ends focus mode, announces the refresh,
 * takes the new arrows, summaries and meta and applies the operations. No "resync" here.
 * `indexed` as for `applyNodePatch`.
 */
export function patchEngine(zt: Zentrove, ops: NodePatchOp[], source: PatchSource, indexed = false): void {
  zt.clearSelection();
  showWhole(zt, zt.nodeData);
  zt.bus.fire("refresh");
  const linesChanged = !source.linesEqual(zt.arrows, "arrows") || !source.linesEqual(zt.summaries, "summaries");
  if (linesChanged) {
    const arrows = source.arrows();
    const summaries = source.summaries();
    zt.arrows = Array.isArray(arrows) ? arrows : [];
    zt.summaries = Array.isArray(summaries) ? summaries : [];
  }
  const meta = source.meta();
  if (meta) zt.meta = meta;
  applyNodePatch(zt, ops, linesChanged, indexed);
}

/** Adds `diffRefresh` to an engine. */
export function installDiffRefresh(zt: Zentrove): void {
  zt.diffRefresh = diffRefresh.bind(zt) as (data: MapData, owned?: boolean) => boolean;
}

registerFeature("diffRefresh", (zt) => {
  installDiffRefresh(zt);
});
