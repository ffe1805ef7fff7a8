//! Store values that a component may show a frame late. An edit changes the store at once (the close
//! guard, auto-save and the save action read it there); the component's render waits for the task
//! after the next drawn frame, so the edit's own frame runs no React work for it.

import { useCallback, useSyncExternalStore } from "react";
import type { StoreApi } from "zustand";

// A page that is hidden draws no frames: the work runs in the next task. A visible one that draws
// none for this long (a window the desktop stopped drawing) gets it done all the same; a shorter
// wait fired in the middle of a slow frame on a busy machine, before the frame it was to follow.
const FALLBACK_MS = 1000;

/**
 * Runs `fn` once, in a task posted from the next frame's callback (which runs after that frame's
 * style, layout and paint); at once in the next task while the page is hidden, and after FALLBACK_MS
 * when no frame comes. Answers a function that cancels it.
 */
export function afterNextFrame(fn: () => void): () => void {
  let frame: number | null = null;
  let task: ReturnType<typeof setTimeout> | null = null;
  let fallback: ReturnType<typeof setTimeout> | null = null;
  let settled = false;
  const cancel = () => {
    settled = true;
    if (frame !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
    if (task !== null) clearTimeout(task);
    if (fallback !== null) clearTimeout(fallback);
    frame = task = fallback = null;
  };
  const run = () => {
    if (settled) return;
    cancel();
    fn();
  };
  const hidden = typeof document !== "undefined" && document.visibilityState === "hidden";
  if (hidden || typeof requestAnimationFrame !== "function") {
    task = setTimeout(run, 0);
    return cancel;
  }
  frame = requestAnimationFrame(() => {
    frame = null;
    task = setTimeout(run, 0);
  });
  fallback = setTimeout(run, FALLBACK_MS);
  return cancel;
}

/**
 * `selector` of `store`, re-rendering its component in the task after the next frame instead of at
 * once; a burst of changes renders once. Any render of the component reads the store as it is now.
 * The selector answers a value compared with `Object.is` (a flag, a count), never a new object.
 */
export function useStoreAfterFrame<S, T>(store: StoreApi<S>, selector: (state: S) => T): T {
  const subscribe = useCallback(
    (notify: () => void) => {
      let pending: (() => void) | null = null;
      const unsubscribe = store.subscribe(() => {
        pending ??= afterNextFrame(() => {
          pending = null;
          notify();
        });
      });
      return () => {
        unsubscribe();
        pending?.();
      };
    },
    [store],
  );
  const snapshot = () => selector(store.getState());
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
