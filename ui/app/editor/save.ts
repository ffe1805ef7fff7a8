//! The save action of the open map, its button states, and the saves still running (the close guard
//! waits for them).
//!
//! Saving and leaving, module by module, and who calls what when:
//! - `session.ts` opens a visit on the file `readAhead.ts` began reading in the page's render
//!   (`readForVisit`), sets the save target here, passes the engine's edits to `mapChanges.ts` (the
//!   one place every change of the map passes, which marks it unsaved), and saves on the
//!   auto-save timer (`saveCurrentMap({ auto: true })`) and on the app's "saveMindMap" event (a map
//!   made from a document); it tells `syncedFile.ts` when a synchronisation announces, downloads or
//!   deletes the open file.
//! - `saveCurrentMap` (here) runs for Ctrl+S (`editorActions.ts`), the auto-save, that event, and a
//!   switch that keeps the changes (`mapSwitch.ts`). All but the auto-save first commit what is being
//!   typed and what the side panel holds back (`commitOpenEdit`, `pendingEdits.ts`); a file that a
//!   synchronisation or another program changed since the editor read or wrote it is written over
//!   only once `syncedFile.ts`'s question says so (or its version opens instead).
//! - `hasUnsavedWork` (here) is the one answer to "is anything unsaved?": it commits what is typed
//!   and held back first. The close request, Back, Settings, Manage fonts and every switch ask it.
//! - `closeGuard.ts` asks before leaving: the window's close request (`installCloseGuard`, which
//!   waits for running saves), Back, Settings and Manage fonts (`confirmDiscardChanges`), and the
//!   save, discard or stay question of a switch (`askBeforeSwitch`).
//! - `mapSwitch.ts` decides a switch to another map (`decideSwitch`): saves first with auto-save on
//!   and asks otherwise. Whoever opens another map in place of the open one (the agent's new map, a
//!   map pushed from the web) goes through `openOtherMap`, so the address names the other map only
//!   once the switch is decided. `followAddress.ts` follows the address; a change that was not
//!   decided yet waits for `decideSwitch`, and the address goes back when the map stays. The agent
//!   bridge hears of the question there.

import { create } from "zustand";
import i18next from "i18next";
import { correctRecordId, saveMapText } from "@app/library/mapLibrary";
import { isValidMapId } from "@app/library/ids";
import type { MapFile } from "@app/library/types";
import { useEditorStateStore, type EditorState } from "@app/stores/editorState";
import { toastError } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import { liveMapData, type Zentrove } from "@engine/Zentrove";
import type { MapData } from "@engine/types";
import { freeOfParentLinks, withoutParentLinks } from "@engine/model";
import { sameAsStored } from "@engine/history/bridge";
import { finishInlineEdit } from "@engine/edit/inlineEditorEnd";
import { forgetSyncedFile, mayWriteOverSyncedFile, noteFileStamp, readFileStamp } from "./syncedFile";
import { flushPendingEdits } from "./pendingEdits";
import { onMapChange } from "./mapChanges";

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
  /** Opens the map's file afresh in place of the map shown, its unsaved changes dropped. */
  openFileVersion?: () => void;
}

let target: SaveTarget | null = null;
let savedTimer: ReturnType<typeof setTimeout> | null = null;
let runningCount = 0;
const running = new Set<Promise<boolean>>();

/** Set by the editor session while it holds an engine. */
export function setSaveTarget(next: SaveTarget | null): void {
  target = next;
  forgetSyncedFile();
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

/**
 * The file text of a record whose `content` is the engine's live map: two-space JSON, byte for byte
 * what stringifying a parsed copy of `getDataString` would give. Inside `content` the engine's links
 * to parent objects are left out (a summary's `parent`, a node id, stays); the record's other fields
 * are written as they are. The text is made by the plain writer (a replacer function costs a call
 * into the page's code for every key of the map): on the content as it is when no link is
 * enumerable, else on a copy without the links.
 */
export function mapFileText(record: MapFile): string {
  // The engine's own links are not enumerable: its live map is written as it is.
  if (!("content" in record) || freeOfParentLinks(record.content)) return JSON.stringify(record, null, 2);
  return JSON.stringify({ ...record, content: withoutParentLinks(record.content) }, null, 2);
}

function sameFields(a: EditorState, b: EditorState): boolean {
  for (const key of Object.keys(a) as (keyof EditorState)[]) if (!Object.is(a[key], b[key])) return false;
  return true;
}

/**
 * Notices anything that may change the map while a save runs: every change `noteMapChanged` passes,
 * every redraw, and a flag another road sets on its own (the history's undo and redo).
 */
function watchEdits(engine: Zentrove): { seen(): boolean; stop(): void } {
  let seen = false;
  const onChange = () => {
    seen = true;
  };
  const stopChanges = onMapChange(onChange);
  // Every redraw: a change made through the engine's API that fires no operation still shows.
  engine.bus?.addListener("linkDiv", onChange);
  const unsubscribe = useEditorStateStore.subscribe((state, previous) => {
    if (state.isUnsaved && (!previous.isUnsaved || sameFields(state, previous))) seen = true;
  });
  let stopped = false;
  return {
    seen: () => seen,
    stop() {
      if (stopped) return;
      stopped = true;
      unsubscribe();
      stopChanges();
      engine.bus?.removeListener("linkDiv", onChange);
    },
  };
}

/**
 * Commits a topic or label being typed in the map or in the outline, and the side panel's changes
 * still held back by their pause. A topic's editor holds the text until it loses the focus: a save
 * would write the old text and call the map saved, a close would not ask.
 */
export function commitOpenEdit(engine: Zentrove | null | undefined): void {
  flushPendingEdits();
  // The map's own editor ends by its own rule, also while the window is away; the map keeps the keys.
  if (engine && finishInlineEdit(engine, true)) return;
  const active = typeof document === "undefined" ? null : document.activeElement;
  if (!(active instanceof HTMLElement) || !active.isContentEditable) return;
  if (engine?.container?.contains(active) || active.closest(".outliner-container")) active.blur();
}

/**
 * Whether the open map has changes its file lacks: the one answer for every question before
 * leaving it (a close, Back, a switch to another map). What is being typed and what the side panel
 * holds back are committed first, so they count. False while no map is open.
 */
export function hasUnsavedWork(): boolean {
  const zti = useEditorStateStore.getState().zti;
  if (!zti) return false;
  commitOpenEdit(zti);
  return useEditorStateStore.getState().isUnsaved;
}

/** How a save was started. */
export interface SaveOptions {
  /** Started by the auto-save timer rather than by the user. */
  auto?: boolean;
}

// Saves take their turns from the file check to the stamp of what they wrote: a save checking the
// file while another's write has landed but its stamp is not yet known would take that write for
// another program's.
let fileTurn: Promise<unknown> = Promise.resolve();

function inFileTurn<T>(work: () => Promise<T>): Promise<T> {
  const next = fileTurn.then(work, work);
  fileTurn = next.catch(() => undefined);
  return next;
}

type EditWatch = ReturnType<typeof watchEdits>;

// Writes the map's file unless it changed under the editor and the user keeps it; answers whether
// it was written.
async function writeMap(at: SaveTarget, options: SaveOptions, edits: EditWatch): Promise<boolean> {
  // Written over only when the user says so; the file's version opens in place of the map when
  // the user chooses it.
  const answer = await mayWriteOverSyncedFile(at.mapId, !options.auto);
  if (answer === "open" && at.isCurrent() && at.openFileVersion) at.openFileVersion();
  if (answer !== "write") return false;
  // Taken after the turn and the question: the map as it is now. A page that moved on meanwhile
  // took its engine away, and the store's record is another map's.
  if (!at.isCurrent() || !at.engine.nodeData) return false;
  const live = liveMapData(at.engine);
  const now = Date.now();
  const file = useEditorStateStore.getState().file;
  const record: MapFile = file
    ? { ...file, updatedAt: now, content: live }
    : { id: at.mapId, createdAt: now, updatedAt: now, content: live };
  correctRecordId(at.mapId, record);
  // The text is taken once, from the live model: it is what is written.
  const text = mapFileText(record);
  // The record the page keeps is a copy read back from that text, made while the core writes it.
  let saved: MapFile | null = null;
  const readBack = (): MapFile => (saved ??= JSON.parse(text) as MapFile);
  await saveMapText(at.mapId, text, {
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
    tree: () => readBack().content?.nodeData,
    whileWriting: readBack,
  });
  // What the editor wrote is what it knows of the file from now on.
  const stamp = await readFileStamp(at.mapId);
  // A page that moved on to another map must not take this map's record, stamp or flag.
  if (at.isCurrent()) {
    noteFileStamp(stamp);
    const written = readBack();
    // Edits made while the file was written are not in it: the map stays unsaved then. Only when
    // something may have changed is the map compared with what was written.
    let changed = false;
    if (edits.seen()) {
      try {
        changed = !sameAsStored(at.engine, written.content);
      } catch {
        changed = true;
      }
    }
    edits.stop();
    const store = useEditorStateStore.getState();
    store.setFile(written);
    store.setIsUnsaved(changed);
  }
  return true;
}

async function save(at: SaveTarget, options: SaveOptions): Promise<boolean> {
  // A save the user or a caller asked for takes what is being typed; the auto-save's timer runs
  // while the user types and leaves the editor open.
  if (!options.auto) commitOpenEdit(at.engine);
  enterSaving();
  let ok = false;
  // An engine that holds no map (its file did not open) has no work to lose.
  let holdsMap = true;
  const edits = watchEdits(at.engine);
  try {
    if (!liveMapData(at.engine).nodeData) {
      holdsMap = false;
      throw new Error("nodeData is undefined");
    }
    if (!isValidMapId(at.mapId)) throw new Error(`Invalid map id: ${JSON.stringify(at.mapId)}`);
    ok = await inFileTurn(() => writeMap(at, options, edits));
  } catch (error) {
    console.error("saveCurrentMap failed", error);
    // Nothing was written: the map is unsaved now, also a new one that was never edited (it showed
    // a clean Save button with no file behind it), so its Save button and the close question say so.
    // Not so a map that never opened: no change of it exists, and the flag would hold the next map's
    // switch behind a question, or a save that fails again.
    if (at.isCurrent() && holdsMap) useEditorStateStore.getState().setIsUnsaved(true);
    const fallback = i18next.isInitialized ? i18next.t("error.general") : "An error occurred";
    toastError(errorMessage(error, fallback));
  } finally {
    edits.stop();
    leaveSaving(ok);
  }
  return ok;
}

/**
 * Saves the open map to maps/<id> with its index and tag-cache entries. Answers whether it was
 * written; a failed write shows its message, keeps `file` as it was and leaves the map unsaved.
 */
export function saveCurrentMap(options: SaveOptions = {}): Promise<boolean> {
  const at = target;
  if (!at) {
    console.error("saveCurrentMap: no map is open");
    return Promise.resolve(false);
  }
  const job = save(at, options);
  running.add(job);
  void job.finally(() => running.delete(job));
  return job;
}
