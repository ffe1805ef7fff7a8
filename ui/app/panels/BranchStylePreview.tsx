//! A branch style drawn live: a small read-only engine of its own on a fixed sample map.

import { useEffect, useRef } from "react";
import { Zentrove } from "@engine/index";
import { applyMapStyle } from "@engine/styles";
import { joinClasses } from "@app/kit";
import { previewSampleMap } from "./branchStyleList";

/** Inputs of `BranchStylePreview`. */
export interface BranchStylePreviewProps {
  branchStyle: string;
  themeName: string;
  selected: boolean;
}

/** Live engines of the previews on screen (tests and the benchmark read it). */
export const livePreviewEngines = new Set<Zentrove>();

/**
 * Draws `branchStyle` in `themeName`. The engine is made once the box has a width, redrawn only by
 * fitting on later size changes, and destroyed with the box or before a redraw for new inputs.
 */
export function BranchStylePreview({ branchStyle, themeName, selected }: BranchStylePreviewProps) {
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.opacity = "0";
    let engine: Zentrove | null = null;
    let gone = false;
    const frames: number[] = [];
    const frame = (fn: () => void) => frames.push(requestAnimationFrame(() => !gone && fn()));

    const observer = new ResizeObserver((entries) => {
      const width = entries[entries.length - 1]?.contentRect.width ?? 0;
      if (width === 0 || gone) return;
      if (engine) {
        engine.scaleFit();
        return;
      }
      const host = document.createElement("div");
      host.className = "h-full w-full";
      el.replaceChildren(host);
      const zt = new Zentrove({
        el: host,
        direction: Zentrove.RIGHT,
        editable: false,
        keypress: false,
        handleWheel: () => {},
      });
      engine = zt;
      livePreviewEngines.add(zt);
      void zt.init(previewSampleMap()).then(() =>
        frame(() => {
          applyMapStyle(zt, themeName, branchStyle, true);
          zt.scaleFit();
          frame(() => (el.style.opacity = "1"));
        }),
      );
    });
    observer.observe(el);

    return () => {
      gone = true;
      observer.disconnect();
      for (const id of frames) cancelAnimationFrame(id);
      if (engine) {
        livePreviewEngines.delete(engine);
        try {
          engine.destroy();
        } catch (error) {
          console.error("Failed to destroy a branch-style preview", error);
        }
      }
      el.replaceChildren();
    };
  }, [branchStyle, themeName]);

  return (
    <div
      ref={box}
      data-testid="branch-style-preview"
      data-style={branchStyle}
      className={joinClasses(
        "pointer-events-none h-[176px] w-full overflow-hidden rounded-md border bg-background transition-opacity duration-200",
        selected ? "border-primary/60" : "border-border/60",
      )}
    />
  );
}
