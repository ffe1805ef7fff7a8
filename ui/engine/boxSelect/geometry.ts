//! Rectangle helpers of the box selection: plain data in, answers out.

/** A rectangle in client pixels. */
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Whether two rectangles touch; shared edges count. */
export function touches(a: Rect, e: Rect): boolean {
  return a.right >= e.left && a.left <= e.right && a.bottom >= e.top && a.top <= e.bottom;
}

/** One axis of the frame step: the clamped coordinate and the signed depth past the margin band. */
export function edgeAxis(v: number, lo: number, hi: number, margin: number): { v: number; speed: number } {
  if (v < lo + margin) return { v: Math.max(v, lo), speed: -(lo + margin - v) };
  if (v > hi - margin) return { v: Math.min(v, hi), speed: v - (hi - margin) };
  return { v, speed: 0 };
}

/** The pan step of one axis for a speed: rounded towards positive infinity, 0 for no speed. */
export function panStep(speed: number, divider: number): number {
  if (!speed) return 0;
  return Math.ceil(speed / divider) || 0;
}

/**
 * The per-frame selection update: which elements the rectangle newly takes in, and what to
 * report as added and removed, given the kept list K and the previous rectangle's list S.
 */
export function updateSelection<T>(
  candidates: T[],
  isTouched: (t: T) => boolean,
  kept: T[],
  selected: T[],
): { selected: T[]; added: T[]; removed: T[] } {
  const K = new Set(kept);
  const S = new Set(selected);
  const next: T[] = [];
  const added: T[] = [];
  const removed: T[] = [];
  for (const t of candidates) {
    if (!isTouched(t)) continue;
    if (S.has(t)) next.push(t);
    else if (K.has(t)) removed.push(t);
    else {
      added.push(t);
      next.push(t);
    }
  }
  for (const k of kept) if (!S.has(k)) added.push(k);
  const N = new Set(next);
  for (const s of selected) if (!N.has(s)) removed.push(s);
  return { selected: next, added, removed };
}

/** The kept list after a drag: new elements first, then the kept ones not removed. */
export function mergeStored<T>(stored: T[], selected: T[], removed: T[]): T[] {
  const st = new Set(stored);
  const rm = new Set(removed);
  return [...selected.filter((s) => !st.has(s)), ...stored.filter((s) => !rm.has(s))];
}
