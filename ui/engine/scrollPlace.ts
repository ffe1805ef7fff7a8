//! Where a topic that an operation adds stands in the window, for the scroll check that selecting
//! it makes. The operation reads it while the line redraw measures; read after the redraw's writes
//! instead, the check made the browser lay the whole map out once more before the frame.
import type { Zentrove } from "./Zentrove";

/** The window's box, the topic's and the nodes layer's, in client pixels. */
export interface ScrollPlace {
  container: DOMRect;
  el: DOMRect;
  nodes: DOMRect;
}

let noted: { zt: Zentrove; el: Element; place: ScrollPlace } | null = null;

/** Reads the boxes the scroll check needs for `el`, for use later in the same task. */
export function noteScrollPlace(zt: Zentrove, el: Element): void {
  if (!zt.container || !zt.nodes) return;
  const note = { zt, el, place: { container: zt.container.getBoundingClientRect(), el: el.getBoundingClientRect(), nodes: zt.nodes.getBoundingClientRect() } };
  noted = note;
  // The page may move at the next frame: the note lapses at the end of the task.
  queueMicrotask(() => {
    if (noted === note) noted = null;
  });
}

/** The place noted for `el` in this task (taken once), or null. */
export function takeScrollPlace(zt: Zentrove, el: Element): ScrollPlace | null {
  const note = noted;
  noted = null;
  return note && note.zt === zt && note.el === el ? note.place : null;
}

/** Drops a noted place (the page changed since it was read). */
export function forgetScrollPlace(): void {
  noted = null;
}
