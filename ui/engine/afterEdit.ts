//! An edit's after-work held back: while a caller holds the engine, line redraws (`linkDiv`) and the
//! selection's scroll check (`scrollIntoView`) are noted instead of done, and done once at the next
//! frame after the last hold ends. Edits applied in a row from outside the page (the agent bridge)
//! then answer as soon as the model and the topics are changed, and share one layout and one
//! redraw. Any redraw or scroll asked outside a hold does the noted work first, so the order of the
//! drawings stays the order of the edits. A caller that makes one edit under its hold may have that
//! edit's listeners and change of selection wait too (`oneEdit`, `afterHeldEdit`): they run as the
//! hold ends, before anything else of the page, so the caller can answer between the change and them.
import type { Zentrove } from "./Zentrove";
import type { TopicElement } from "./types";

type LinkDivArgs = [mainWrapper?: HTMLElement | null, changed?: readonly TopicElement[], reshaped?: boolean];

interface Held {
  depth: number;
  /** Live holds of one edit each, whose edit's tail waits for the release. */
  oneEdit: number;
  /** Live holds of edits from outside the page. */
  outside: number;
  /** The noted line redraws; "all" once one of them asked for every branch. */
  lines: LinkDivArgs[] | "all";
  scrollTo: Element | null;
  /** Listeners and selection changes of held edits, in the order of the edits. */
  tails: (() => void)[];
  frame: number | null;
  timer: ReturnType<typeof setTimeout> | null;
}

const held = new WeakMap<Zentrove, Held>();

// A hidden window gets no frames: the work is done after this long all the same.
const FALLBACK_MS = 100;

function stateOf(zt: Zentrove): Held {
  let s = held.get(zt);
  if (!s) {
    s = { depth: 0, oneEdit: 0, outside: 0, lines: [], scrollTo: null, tails: [], frame: null, timer: null };
    held.set(zt, s);
  }
  return s;
}

function hasWork(s: Held): boolean {
  return s.lines === "all" || s.lines.length > 0 || s.scrollTo !== null;
}

/** How a caller holds the engine. */
export interface HoldOptions {
  /**
   * The caller makes exactly one edit under this hold and answers for it before the release: that
   * edit's listeners (history, editor) and its change of selection wait for the release too. With
   * two edits under such a hold the first one's listeners would see the second's change as well.
   */
  oneEdit?: boolean;
  /**
   * The edits come from outside the page (an agent): they leave the selection where the user
   * has it, so that the user's next key acts where the user put it, and the view stays as it is.
   */
  fromOutside?: boolean;
}

/**
 * Holds the engine's after-edit work until the answered function is called (holds nest). Call it
 * exactly once; the work is then done at the next frame, or at once by `flushAfterEdit`.
 */
export function holdAfterEdit(zt: Zentrove, options: HoldOptions = {}): () => void {
  const s = stateOf(zt);
  s.depth++;
  const oneEdit = !!options.oneEdit;
  const outside = !!options.fromOutside;
  if (oneEdit) s.oneEdit++;
  if (outside) s.outside++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    // Still held while the tails run: their redraws and scroll checks join the frame's.
    if (oneEdit && --s.oneEdit === 0) runTails(s);
    if (outside) s.outside--;
    s.depth--;
    if (s.depth === 0 && hasWork(s)) schedule(zt, s);
  };
}

/**
 * Runs an edit's `tail` (its listeners and its change of selection) now, or, under a hold of one
 * edit, when that hold ends. A held tail that throws is logged: its edit is made, and the release
 * must not fail the caller that has already answered for it.
 */
export function afterHeldEdit(zt: Zentrove, tail: () => void): void {
  const s = held.get(zt);
  if (!s || s.oneEdit === 0) {
    tail();
    return;
  }
  s.tails.push(tail);
}

function runTails(s: Held): void {
  // A tail may hold the engine and note another: the list is read until it is empty.
  for (let tail = s.tails.shift(); tail; tail = s.tails.shift()) {
    try {
      tail();
    } catch (error) {
      console.error("Zentrove: the listeners of an edit failed:", error);
    }
  }
}

function schedule(zt: Zentrove, s: Held): void {
  if (s.frame === null && typeof requestAnimationFrame === "function") s.frame = requestAnimationFrame(() => flushAfterEdit(zt));
  if (s.timer === null) s.timer = setTimeout(() => flushAfterEdit(zt), FALLBACK_MS);
}

/** Whether the edit being made now comes from outside the page (see `HoldOptions.fromOutside`). */
export function editFromOutside(zt: Zentrove): boolean {
  const s = held.get(zt);
  return !!s && s.outside > 0;
}

/** Whether a caller holds the engine's after-edit work now. */
export function afterEditHeld(zt: Zentrove): boolean {
  const s = held.get(zt);
  return !!s && s.depth > 0;
}

/** Notes a line redraw while held; answers false when it is to be done now. */
export function noteLinkDiv(zt: Zentrove, args: LinkDivArgs): boolean {
  const s = held.get(zt);
  if (!s || s.depth === 0) return false;
  if (s.lines === "all") return true;
  if (!args[0]) s.lines = "all";
  else s.lines.push(args);
  return true;
}

/** Notes a scroll check while held (the last one wins); answers false when it is to be done now. */
export function noteScrollIntoView(zt: Zentrove, el: Element): boolean {
  const s = held.get(zt);
  if (!s || s.depth === 0) return false;
  s.scrollTo = el;
  return true;
}

/** Whether noted work waits for its frame. */
export function afterEditPending(zt: Zentrove): boolean {
  const s = held.get(zt);
  return !!s && hasWork(s);
}

/** The noted redraws, one per main branch; undefined: every branch. */
function mergedLines(lines: LinkDivArgs[]): LinkDivArgs[] | undefined {
  const byWrapper = new Map<HTMLElement, LinkDivArgs>();
  for (const [wrapper, changed, reshaped] of lines) {
    // A branch gone from the page since: only a whole redraw knows what to draw.
    if (!wrapper || !wrapper.isConnected) return undefined;
    const before = byWrapper.get(wrapper);
    if (!before) byWrapper.set(wrapper, [wrapper, changed, reshaped]);
    else if (!before[1] || !changed) byWrapper.set(wrapper, [wrapper, undefined, false]);
    else byWrapper.set(wrapper, [wrapper, [...before[1], ...changed], !!before[2] || !!reshaped]);
  }
  return [...byWrapper.values()];
}

/**
 * Does the noted work now, outside any hold: the line redraws, then the scroll to the last element
 * asked for while it is still on the page. Nothing noted: nothing happens.
 */
export function flushAfterEdit(zt: Zentrove): void {
  const s = held.get(zt);
  if (!s) return;
  if (s.frame !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(s.frame);
  if (s.timer !== null) clearTimeout(s.timer);
  s.frame = null;
  s.timer = null;
  if (!hasWork(s) || s.depth > 0) return;
  // An engine taken off the page (destroyed, or its map replaced by another) draws nothing more.
  if (!zt.container || !zt.container.isConnected) {
    s.lines = [];
    s.scrollTo = null;
    return;
  }
  const lines = s.lines;
  const scrollTo = s.scrollTo;
  s.lines = [];
  s.scrollTo = null;
  if (lines === "all") zt.linkDiv();
  else if (lines.length) {
    const merged = mergedLines(lines);
    if (!merged) zt.linkDiv();
    else for (const args of merged) zt.linkDiv(...args);
  }
  if (scrollTo && scrollTo.isConnected) zt.scrollIntoView(scrollTo);
}
