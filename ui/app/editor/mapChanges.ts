//! What counts as a change of the open map, decided in one place. Every change passes `noteMapChanged`:
//! the engine's own events through the visit's watch (`watchEngineChanges`), and the roads beside
//! the engine (the side panels, the insert dialog, the font switch, the outline, the agent's calls
//! that fire no event) directly. It marks the map unsaved and tells whoever watches the changes (a
//! save that is writing the map). What opening a map does is no change: the visit's watch ignores
//! the engine while its map loads.

import { useEditorStateStore } from "@app/stores/editorState";
import type { Zentrove } from "@engine/Zentrove";

/** Called for every change of the open map. */
export type MapChangeListener = () => void;

const listeners = new Set<MapChangeListener>();

/** The open map changed: marks it unsaved and tells the watchers. */
export function noteMapChanged(): void {
  // Once set, the flag is not written again for every later edit: each write wakes every listener
  // of the store while the edit's frame is still to be drawn.
  const store = useEditorStateStore.getState();
  if (!store.isUnsaved) store.setIsUnsaved(true);
  for (const listener of [...listeners]) listener();
}

/** Calls `listener` for every change of the open map from now on; answers its removal. */
export function onMapChange(listener: MapChangeListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Whether an engine "operation" event changes the map: all do but the start of a topic's editing. */
export function isChangingOperation(op: { name?: string } | undefined): boolean {
  return op?.name !== "beginEdit";
}

/**
 * Passes the engine's changes to `noteMapChanged`: its operations (expanding and collapsing
 * included) but the start of an edit, a new direction, an arrow's control point dragged, a change
 * made beside the operations. Nothing passes while `quiet()` answers true (the visit loading its
 * map). Answers the removal.
 */
export function watchEngineChanges(engine: Zentrove, quiet: () => boolean): () => void {
  const onOperation = (op?: { name?: string }) => {
    if (!quiet() && isChangingOperation(op)) noteMapChanged();
  };
  const onChange = () => {
    if (!quiet()) noteMapChanged();
  };
  const bus: [string, (...args: never[]) => void][] = [
    ["operation", onOperation],
    ["changeDirection", onChange],
    ["updateArrowDelta", onChange],
    // A change made beside the operations (an agent's rename, an insertion) is a change all the same.
    ["unrecordedChange", onChange],
  ];
  for (const [name, fn] of bus) engine.bus.addListener(name, fn as never);
  return () => {
    for (const [name, fn] of bus) engine.bus?.removeListener(name, fn as never);
  };
}
