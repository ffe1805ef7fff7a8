//! An edit's after-work held back: while a caller holds the engine, line redraws (`linkDiv`) and the
//! selection's scroll check (`scrollIntoView`) are noted instead of done, and done once at the next
//! frame after the last hold ends. Edits applied in a row from outside the page (the agent bridge)
//! then answer as soon as the model and the topics are changed, and share one layout and one
//! redraw. Any redraw or scroll asked outside a hold does the noted work first, so the order of the
//! drawings stays the order of the edits.
import type { Zentrove } from "./Zentrove";
import type { TopicElement } from "./types";

type LinkDivArgs = [mainWrapper?: HTMLElement | null, changed?: readonly TopicElement[], reshaped?: boolean];

interface Held {
  depth: number;
  /** The noted line redraws; "all" once one of them asked for every branch. */
  lines: LinkDivArgs[] | "all";
  scrollTo: Element | null;
  frame: number | null;
  timer: ReturnType<typeof setTimeout> | null;
}

const held = new WeakMap<Zentrove, Held>();

// A hidden window gets no frames: the work is done after this long all the same.
const FALLBACK_MS = 100;

function stateOf(zt: Zentrove): Held {
  let s = held.get(zt);
  if (!s) {
    s = { depth: 0, lines: [], scrollTo: null, frame: null, timer: null };
    held.set(zt, s);
  }
  return s;
}

function hasWork(s: Held): boolean {
  return s.lines === "all" || s.lines.length > 0 || s.scrollTo !== null;
}

/**
 * Holds the engine's after-edit work until the answered function is called (holds nest). Call it
 * exactly once; the work is then done at the next frame, or at once by `flushAfterEdit`.
 */
export function holdAfterEdit(zt: Zentrove): () => void {
  const s = stateOf(zt);
  s.depth++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    s.depth--;
    if (s.depth === 0 && hasWork(s)) schedule(zt, s);
  };
}

function schedule(zt: Zentrove, s: Held): void {
  if (s.frame === null && typeof requestAnimationFrame === "function") s.frame = requestAnimationFrame(() => flushAfterEdit(zt));
  if (s.timer === null) s.timer = setTimeout(() => flushAfterEdit(zt), FALLBACK_MS);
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
