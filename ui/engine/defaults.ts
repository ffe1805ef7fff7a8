//! Methods of the table that the interaction, arrow and summary modules replace.
//! These keep the core consistent on its own: nothing to draw, nothing selected.
import type { Zentrove } from "./Zentrove";
import type { TopicElement } from "./types";
import { getObjById } from "./model";

/** Draws the arrows; the arrow module replaces this. */
export function renderArrow(this: Zentrove): void {}

/** Draws the summaries; the summary module replaces this. */
export function renderSummary(this: Zentrove): void {}

/** Drops the arrows whose ends are not in the tree. */
export function tidyArrow(this: Zentrove): void {
  this.arrows = this.arrows.filter((a) => getObjById(a.from, this.nodeData) && getObjById(a.to, this.nodeData));
}

/** Deselects the arrow; always announces "unselectArrow". */
export function unselectArrow(this: Zentrove): void {
  this.currentArrow = null;
  this.bus.fire("unselectArrow");
}

/** Deselects the summary; always announces "unselectSummary". */
export function unselectSummary(this: Zentrove): void {
  this.currentSummary = null;
  this.bus.fire("unselectSummary");
}

/** Opens the inline editor on a topic; the editing module replaces this. */
export function editTopic(this: Zentrove, _tpc: TopicElement): void {}
