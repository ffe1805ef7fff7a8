//! Where the inline editor opens over a topic's text. An operation that adds a topic and opens the
//! editor on it reads the place while it measures for the line redraw; read after the redraw's
//! writes instead, it made the browser lay the whole map out once more before the frame.
import type { Zentrove } from "./Zentrove";
import type { TopicElement } from "./types";
import { offsetsWithin } from "./places";

/** The text's offsets within the engine's nodes layer, and its width. */
export interface EditPlace {
  left: number;
  top: number;
  width: number;
}

let noted: { zt: Zentrove; tpc: TopicElement; place: EditPlace } | null = null;

/** The element of a topic that holds its text (the topic itself when it has none). */
export function topicTextOf(tpc: TopicElement): HTMLElement {
  return (tpc.text ?? (tpc.querySelector(":scope > .text") as HTMLElement | null) ?? tpc) as HTMLElement;
}

function readPlace(zt: Zentrove, tpc: TopicElement): EditPlace {
  const text = topicTextOf(tpc);
  const { L, T } = offsetsWithin(text, zt.nodes);
  return { left: L, top: T, width: text.offsetWidth };
}

/**
 * Reads the place now for an editor opened on `tpc` later in the same task. The note lapses at the
 * task's end, so an editor opened afterwards (the page may have moved) reads its own.
 */
export function noteEditPlace(zt: Zentrove, tpc: TopicElement): void {
  const note = { zt, tpc, place: readPlace(zt, tpc) };
  noted = note;
  queueMicrotask(() => {
    if (noted === note) noted = null;
  });
}

/** The place noted for `tpc` in this task, or the one read now. */
export function takeEditPlace(zt: Zentrove, tpc: TopicElement): EditPlace {
  const note = noted;
  noted = null;
  if (note && note.zt === zt && note.tpc === tpc) return note.place;
  return readPlace(zt, tpc);
}

/** Drops a noted place (the page changed since it was read). */
export function forgetEditPlace(): void {
  noted = null;
}
