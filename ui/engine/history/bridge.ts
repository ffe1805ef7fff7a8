//! The editor's side of history: undo depths in the editor state, the unsaved flag after undo
//! and redo, and the map-wide presentation settings that undo leaves alone.
import { liveMapData, type Zentrove } from "../Zentrove";
import type { MapMeta } from "../types";
import type { EditorStateStoreLike } from "../host";
import { getEditorServices } from "../host";
import type { HistoryStack } from "./HistoryStack";
import { sameValue } from "./MapSnapshot";

/** The meta keys that undo and redo leave as they are. */
export const appMetaKeys = ["fontFamily", "branchStyle", "textColor"] as const;

const bound = new WeakSet<object>();

function stackOf(zt: Zentrove | null | undefined): HistoryStack | undefined {
  return zt ? (zt.historyStack as HistoryStack | undefined) : undefined;
}

/** True when the engine exists and has a history stack. */
export function hasHistory(zt: Zentrove | null | undefined): boolean {
  return !!stackOf(zt);
}

/** Runs `action`, then puts back the presentation settings it changed. */
export function keepAppMeta(zt: Zentrove, action: () => void): void {
  const saved: MapMeta = { ...(zt.meta ?? {}) };
  action();
  let next: MapMeta | null = null;
  for (const key of appMetaKeys) {
    const value = saved[key];
    if (value === undefined) continue;
    const now = zt.meta ? zt.meta[key] : undefined;
    if (value === now) continue;
    next ??= { ...(zt.meta ?? {}) };
    next[key] = value;
  }
  if (next) zt.meta = next;
}

/**
 * Whether the map writes the same text as `content`, a value read from JSON, would: the map's text
 * is what JSON.stringify(getData()) gives. Both are walked value by value in key order, which
 * answers as comparing the two texts does without writing either (and stops at the first
 * difference); a tree too deep for the walk is compared by its texts.
 */
export function sameAsStored(zt: Zentrove, content: unknown): boolean {
  try {
    return sameValue(liveMapData(zt), content);
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
    return zt.getDataString() === JSON.stringify(content);
  }
}

/** Sets the unsaved flag from a comparison of the map with its stored file. */
export function recomputeUnsaved(zt: Zentrove, store: EditorStateStoreLike = getEditorServices().editorStateStore): void {
  const state = store.getState();
  try {
    const content = state.file ? state.file.content : undefined;
    if (content === undefined || content === null) {
      state.setIsUnsaved(true);
      return;
    }
    state.setIsUnsaved(!sameAsStored(zt, content));
  } catch {
    state.setIsUnsaved(true);
  }
}

/** Binds an engine's history to the editor's state store, once per engine. */
export function installHistoryBridge(zt: Zentrove, store: EditorStateStoreLike = getEditorServices().editorStateStore): void {
  const stack = stackOf(zt);
  if (!stack || bound.has(zt)) return;
  bound.add(zt);
  const publish = () => {
    store.getState().setHistoryDepth(stack.currentIndex, stack.size - stack.currentIndex);
  };
  publish();
  store.getState().setHistoryReady(true);
  stack.subscribe(publish);
  const ownUndo = zt.undo!;
  const ownRedo = zt.redo!;
  const wrap = (own: () => void) => () => {
    const at = stack.currentIndex;
    keepAppMeta(zt, () => own.call(zt));
    if (stack.currentIndex !== at) recomputeUnsaved(zt, store);
  };
  zt.undo = wrap(ownUndo);
  zt.redo = wrap(ownRedo);
}
