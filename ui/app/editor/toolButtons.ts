//! The map tool buttons' table: label, action on the engine, icon.

import type { Zentrove } from "@engine/Zentrove";
import { useEditorStateStore } from "@app/stores/editorState";

/** One tool button. Its title is the translation of "tools." and the label in lower case. */
export interface ToolButton {
  label: "center" | "zoomOut" | "zoomIn" | "left" | "right" | "side" | "search";
  onClick: (zt: Zentrove) => void;
  /** The icon's drawing: SVG path data on a 24 × 24 grid, stroked. */
  icon: readonly string[];
}

/** Zoom step of the buttons. */
export const ZOOM_STEP = 0.2;

/**
 * The buttons' own zoom. The value is stored before `scale` runs, so the engine sees no change of
 * ratio and keeps the canvas' translation: the map grows about its transform origin.
 */
export function zoomBy(zt: Zentrove, direction: 1 | -1): void {
  const now = zt.scaleVal;
  if (direction < 0 && now < 0.6) return;
  if (direction > 0 && now > 1.6) return;
  // Rounded, so that steps of 0.2 land on the same values however they were reached.
  const next = Math.round((now + direction * ZOOM_STEP) * 1000) / 1000;
  zt.scaleVal = next;
  zt.scale(next);
}

/** The tool buttons in display order. */
export const toolButtons: readonly ToolButton[] = [
  {
    label: "center",
    onClick: (zt) => zt.toCenter(),
    icon: ["M3 7V5a2 2 0 0 1 2-2h2", "M17 3h2a2 2 0 0 1 2 2v2", "M21 17v2a2 2 0 0 1-2 2h-2", "M7 21H5a2 2 0 0 1-2-2v-2", "M9 10a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v4a1 1 0 0 1-1 1h-4a1 1 0 0 1-1-1z"],
  },
  {
    label: "zoomOut",
    onClick: (zt) => zoomBy(zt, -1),
    icon: ["M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14z", "M21 21l-4.35-4.35", "M8 11h6"],
  },
  {
    label: "zoomIn",
    onClick: (zt) => zoomBy(zt, 1),
    icon: ["M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14z", "M21 21l-4.35-4.35", "M11 8v6", "M8 11h6"],
  },
  {
    label: "left",
    onClick: (zt) => zt.initLeft(),
    icon: ["M2 4h7v5H2z", "M2 15h7v5H2z", "M9 6.5c6 0 6 5.5 13 5.5", "M9 17.5c6 0 6-5.5 13-5.5"],
  },
  {
    label: "right",
    onClick: (zt) => zt.initRight(),
    icon: ["M15 4h7v5h-7z", "M15 15h7v5h-7z", "M15 6.5c-6 0-6 5.5-13 5.5", "M15 17.5c-6 0-6-5.5-13-5.5"],
  },
  {
    label: "side",
    onClick: (zt) => zt.initSide(),
    icon: ["M9 9.5h6v5H9z", "M9 11c-3 0-3-5-7-5", "M9 13c-3 0-3 5-7 5", "M15 11c3 0 3-5 7-5", "M15 13c3 0 3 5 7 5"],
  },
  {
    label: "search",
    onClick: () => useEditorStateStore.getState().toggleSearchOpen(),
    // Drawn with the icon set's magnifier; the table keeps the same outline for callers without it.
    icon: ["M11 19a8 8 0 1 0 0-16 8 8 0 0 0 0 16z", "M21 21l-4.3-4.3"],
  },
];
