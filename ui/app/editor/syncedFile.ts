//! The open map's file replaced by an S3 synchronisation. A map without unsaved changes opens the new
//! copy; unsaved changes are never written over it without the user's word, since the next sync
//! would carry the older edit to every other computer.

import i18next from "i18next";
import { ask, QUESTION_TITLE } from "@app/shell/dialog";

/** The app event a synchronisation ends with: the data paths it downloaded, and those it deleted here. */
export const MAPS_SYNCED_EVENT = "mapsSynced";

// "announced": the sync said it downloads or deletes the file now; "replaced": it did.
let state: "announced" | "replaced" | null = null;
let question: Promise<boolean> | null = null;
// The question was answered Cancel: auto-save neither asks nor writes again until a save by hand
// or a new download, else every auto-save tick asked anew.
let declined = false;

/** Forgets what a synchronisation did to the file of the map shown before. */
export function forgetSyncedFile(): void {
  state = null;
  declined = false;
}

/** The sync starts downloading or deleting the open map's file: a save from now on may undo that. */
export function noteDownloadAnnounced(): void {
  if (state !== "replaced") state = "announced";
  declined = false;
}

/** The sync ended; `changed` tells whether the open map's file is among what it wrote or deleted. */
export function noteSyncEnded(changed: boolean): void {
  if (changed) state = "replaced";
  else if (state === "announced") state = null;
}

/** Whether the open map's file may have been replaced since it was loaded or saved. */
export function isFileReplaced(): boolean {
  return state !== null;
}

function questionText(): string {
  return i18next.isInitialized
    ? i18next.t("dialog.mapChangedBySync")
    : "This map was changed by a synchronisation after you opened it. Replace that version with your changes?";
}

/**
 * Whether a save may write the open map's file: at once when no synchronisation replaced it, else
 * the answer of the native question (one question for saves asked at the same time). An automatic
 * save (`byHand` false) after a Cancel is refused without asking.
 */
export async function mayWriteOverSyncedFile(byHand = true): Promise<boolean> {
  if (state === null) return true;
  if (declined && !byHand) return false;
  question ??= ask(questionText(), { title: QUESTION_TITLE, kind: "warning", buttons: "OkCancel" })
    .catch((error) => {
      // Without an answer nothing is overwritten.
      console.error("Failed to ask about the synchronised map", error);
      return false;
    })
    .finally(() => {
      question = null;
    });
  const yes = await question;
  if (yes) state = null;
  declined = !yes;
  return yes;
}
