//! The save action of the open map, its button states, and the saves still running (the close guard
//! waits for them).

import { create } from "zustand";
import i18next from "i18next";
import { saveMap } from "@app/library/mapLibrary";
import { isValidMapId } from "@app/library/ids";
import type { MapFile } from "@app/library/types";
import { useEditorStateStore } from "@app/stores/editorState";
import { toastError } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import type { Zentrove } from "@engine/Zentrove";

/** How long the Save button shows its "saved" mark. */
export const SAVED_MARK_MS = 1500;

/** The Save button's states. */
export interface SaveStatus {
  saving: boolean;
  saved: boolean;
}

/** Save button states, shared by the top menu and whoever saves. */
export const useSaveStatus = create<SaveStatus>()(() => ({ saving: false, saved: false }));

/** The map the editor shows now, as the save action needs it. */
export interface SaveTarget {
  engine: Zentrove;
  /** The query's id: the file the map is saved as. */
  mapId: string;
  /** False once the page has moved on to another map or closed. */
  isCurrent(): boolean;
}

let target: SaveTarget | null = null;
let savedTimer: ReturnType<typeof setTimeout> | null = null;
let runningCount = 0;
const running = new Set<Promise<boolean>>();

/** Set by the editor session while it holds an engine. */
export function setSaveTarget(next: SaveTarget | null): void {
  target = next;
  if (!next) {
    if (savedTimer) clearTimeout(savedTimer);
    savedTimer = null;
    useSaveStatus.setState({ saved: false });
  }
}

/** Whether a save is running now. */
export function isSaving(): boolean {
  return running.size > 0;
}

/** Resolves once every save running now has ended (successfully or not). */
export async function whenSavesSettled(): Promise<void> {
  while (running.size > 0) await Promise.allSettled([...running]);
}

function enterSaving(): void {
  runningCount += 1;
  if (savedTimer) clearTimeout(savedTimer);
  savedTimer = null;
  useSaveStatus.setState({ saving: true, saved: false });
}

function leaveSaving(success: boolean): void {
  runningCount -= 1;
  if (runningCount > 0) return;
  useSaveStatus.setState({ saving: false, saved: success });
  if (success) {
    savedTimer = setTimeout(() => {
      savedTimer = null;
      useSaveStatus.setState({ saved: false });
    }, SAVED_MARK_MS);
  }
}

async function save(at: SaveTarget): Promise<boolean> {
  enterSaving();
  let ok = false;
  try {
    // The text is taken once: it is what is written, and what tells later whether the map moved on.
    const text = at.engine.getDataString();
    const data = JSON.parse(text);
    if (!data?.nodeData) throw new Error("nodeData is undefined");
    if (!isValidMapId(at.mapId)) throw new Error(`Invalid map id: ${JSON.stringify(at.mapId)}`);
    const now = Date.now();
    const file = useEditorStateStore.getState().file;
    const record: MapFile = file
      ? { ...file, updatedAt: now, content: data }
      : { id: at.mapId, createdAt: now, updatedAt: now, content: data };
    await saveMap(at.mapId, record);
    // A page that moved on to another map must not take this map's record or flag.
    if (at.isCurrent()) {
      const store = useEditorStateStore.getState();
      store.setFile(record);
      // Edits made while the file was written are not in it: the map stays unsaved then.
      let changed = true;
      try {
        changed = at.engine.getDataString() !== text;
      } catch {
        changed = true;
      }
      store.setIsUnsaved(changed);
    }
    ok = true;
  } catch (error) {
    console.error("saveCurrentMap failed", error);
    const fallback = i18next.isInitialized ? i18next.t("error.general") : "An error occurred";
    toastError(errorMessage(error, fallback));
  } finally {
    leaveSaving(ok);
  }
  return ok;
}

/**
 * Saves the open map to maps/<id> with its index and tag-cache entries. Answers whether it was
 * written; a failure shows its message and leaves `file` and `isUnsaved` as they were.
 */
export function saveCurrentMap(): Promise<boolean> {
  const at = target;
  if (!at) {
    console.error("saveCurrentMap: no map is open");
    return Promise.resolve(false);
  }
  const job = save(at);
  running.add(job);
  void job.finally(() => running.delete(job));
  return job;
}
