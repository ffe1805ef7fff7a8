//! What the link-line tab shows for an arrow, read from its style with the engine's drawing as the
//! fallback.

import type { Arrow } from "@engine/types";
import { normalizeColor } from "./normalizeColor";

/** Line styles and the dash pattern each writes. */
export const dashPatterns = { solid: "none", dashed: "8,2", dotted: "2,2" } as const;

/** A line style of the select. */
export type LineStyle = keyof typeof dashPatterns;

/** The values the tab shows. */
export interface ArrowValues {
  stroke: string;
  labelColor: string;
  width: number;
  lineStyle: LineStyle;
  bidirectional: boolean;
  opacity: number;
}

/** The line style a dash pattern shows as: any pattern but "none" and "2,2" reads as dashed. */
export function lineStyleOf(dash: string | undefined): LineStyle {
  if (dash === "none") return "solid";
  if (dash === "2,2") return "dotted";
  return "dashed";
}

/** The shown values; `drawn` gives the colours the page computed for the line and label. */
export function arrowValues(arrow: Arrow, drawn: { stroke?: string; label?: string }): ArrowValues {
  const style = (arrow.style ?? {}) as Record<string, unknown>;
  const width = typeof style.strokeWidth === "string" ? parseInt(style.strokeWidth, 10) : Number(style.strokeWidth);
  const opacity = typeof style.opacity === "string" ? parseFloat(style.opacity) : Number(style.opacity);
  return {
    stroke: normalizeColor((style.stroke as string | undefined) || drawn.stroke),
    labelColor: normalizeColor((style.labelColor as string | undefined) || drawn.label),
    width: style.strokeWidth !== undefined && style.strokeWidth !== "" && Number.isFinite(width) ? width : 2,
    lineStyle: lineStyleOf(style.strokeDasharray as string | undefined),
    bidirectional: !!arrow.bidirectional,
    opacity: style.opacity !== undefined && style.opacity !== "" && Number.isFinite(opacity) ? opacity : 1,
  };
}
