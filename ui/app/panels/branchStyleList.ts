//! The branch styles the map settings offer, and the small map every style preview draws.

import type { MapData } from "@engine/types";

/** Branch style keys in list order. */
export const branchStyleKeys = ["default", "handDrawn", "markmap", "roundedUnderline", "rounded", "straightUnderline", "straight"] as const;

/** A branch style key. */
export type BranchStyleKey = (typeof branchStyleKeys)[number];

/** The translation key of a style's label. */
export function branchStyleLabelKey(style: string): string {
  return `nodeMenu.branchStyles.${style}`;
}

/** The sample map of every preview: a root with two children of two children each. */
export function previewSampleMap(): MapData {
  return {
    nodeData: {
      id: "root",
      topic: "A",
      children: [
        { id: "c1", topic: "B", children: [{ id: "c1-1", topic: "B1" }, { id: "c1-2", topic: "B2" }] },
        { id: "c2", topic: "C", children: [{ id: "c2-1", topic: "C1" }, { id: "c2-2", topic: "C2" }] },
      ],
    },
    arrows: [],
    summaries: [],
  } as MapData;
}
