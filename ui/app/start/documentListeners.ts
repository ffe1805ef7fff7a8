//! Document-level guards: no web-view context menu, page zoom, link drags or file drops.

import { setFullscreen } from "@app/shell/core";
import { keyOf } from "@engine/keyboard/keyOf";

const zoomKeys = new Set(["=", "+", "-", "0"]);

/** Installs the six listeners; answers a function that removes them. */
export function installDocumentListeners(doc: Document = document): () => void {
  const onContextMenu = (e: Event) => e.preventDefault();
  const onDragStart = (e: DragEvent) => {
    if (e.target instanceof Element && e.target.closest("a") === e.target) e.preventDefault();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const key = keyOf(e);
    if (key === "Escape") {
      Promise.resolve()
        .then(() => setFullscreen(false))
        .catch(() => undefined);
      return;
    }
    if ((e.ctrlKey || e.metaKey) && zoomKeys.has(key)) e.preventDefault();
  };
  const onWheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault();
  };
  const cancel = (e: Event) => e.preventDefault();
  doc.addEventListener("contextmenu", onContextMenu);
  doc.addEventListener("dragstart", onDragStart);
  doc.addEventListener("keydown", onKeyDown);
  doc.addEventListener("wheel", onWheel, { passive: false });
  doc.addEventListener("dragover", cancel);
  doc.addEventListener("drop", cancel);
  return () => {
    doc.removeEventListener("contextmenu", onContextMenu);
    doc.removeEventListener("dragstart", onDragStart);
    doc.removeEventListener("keydown", onKeyDown);
    doc.removeEventListener("wheel", onWheel);
    doc.removeEventListener("dragover", cancel);
    doc.removeEventListener("drop", cancel);
  };
}
