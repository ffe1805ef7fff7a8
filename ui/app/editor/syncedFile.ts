//! The open map's file changed under the editor since the editor last read or wrote it: by an S3
//! synchronisation (which announces the download and tells what it wrote or deleted), or by any
//! other program (a folder-sync tool, a second editor, a restore from a backup), seen in the file's
//! stamp. A save never writes over such a file unasked: one question for both, "keep mine and write
//! over it, open the file's version, or cancel" (`mayWriteOverSyncedFile`). A map without unsaved
//! changes opens a synchronised copy by itself.

import i18next from "i18next";
import { message, QUESTION_TITLE } from "@app/shell/dialog";
import * as fs from "@app/shell/fs";
import { dataFsOptions, dataPath } from "@app/library/paths";

/** The app event a synchronisation ends with: the data paths it downloaded, and those it deleted here. */
export const MAPS_SYNCED_EVENT = "mapsSynced";

/**
 * What the editor knows of its map's file: its size and modification time as the core tells them,
 * "absent" when there was none, or null when unknown (nothing is compared then). The editor's own
 * writes replace the file with a new one, so any other write since changes the stamp.
 */
export type FileStamp = { size: number; mtime: number | null } | "absent" | null;

/** What a save does with a file that changed under the editor. */
export type WriteOverAnswer = "write" | "open" | "cancel";

// "announced": the sync said it downloads or deletes the file now; "replaced": it did.
let state: "announced" | "replaced" | null = null;
// The file as the editor last read or wrote it.
let known: FileStamp = null;
let question: Promise<WriteOverAnswer> | null = null;
// What the file was when the question was answered Cancel: an automatic save neither asks nor
// writes again over that same file (else every auto-save asked anew) until a save by hand, a new
// download or another change of the file.
let declined: string | null = null;

/** Forgets what happened to the file of the map shown before. */
export function forgetSyncedFile(): void {
  state = null;
  known = null;
  declined = null;
}

/** The sync starts downloading or deleting the open map's file: a save from now on may undo that. */
export function noteDownloadAnnounced(): void {
  if (state !== "replaced") state = "announced";
  declined = null;
}

/** The sync ended; `changed` tells whether the open map's file is among what it wrote or deleted. */
export function noteSyncEnded(changed: boolean): void {
  if (changed) state = "replaced";
  else if (state === "announced") state = null;
}

/** Whether a synchronisation may have replaced the open map's file since it was loaded or saved. */
export function isFileReplaced(): boolean {
  return state !== null;
}

/** The stamp of maps/<mapId> now. */
export async function readFileStamp(mapId: string): Promise<FileStamp> {
  const file = dataPath(`maps/${mapId}`);
  try {
    const info = await fs.stat(file, dataFsOptions());
    return info.isFile ? { size: info.size, mtime: info.mtime } : null;
  } catch {
    // Told apart only now, on the rare failure: a missing file, or one that cannot be looked at.
    return (await fs.exists(file, dataFsOptions()).catch(() => true)) ? null : "absent";
  }
}

/** The file as the editor has just read or written it. */
export function noteFileStamp(stamp: FileStamp): void {
  known = stamp;
}

// A file deleted while open is written back whole, unasked (a deletion by a synchronisation is
// told by its own state); a file that appeared where there was none, or another file, changed.
function changedOnDisk(now: FileStamp): boolean {
  if (known === null || now === null || now === "absent") return false;
  if (known === "absent") return true;
  return known.size !== now.size || known.mtime !== now.mtime;
}

function questionText(): string {
  return i18next.isInitialized
    ? i18next.t("dialog.mapFileChanged")
    : "This map's file was changed after you opened it, by a synchronisation or another program. Keep your version and write it over the file? Yes keeps yours, No opens the file's version instead (your unsaved changes are dropped), Cancel changes nothing.";
}

function ask(): Promise<WriteOverAnswer> {
  return message(questionText(), { title: QUESTION_TITLE, kind: "warning", buttons: "YesNoCancel" }).then(
    (answer): WriteOverAnswer => (answer === "Yes" ? "write" : answer === "No" ? "open" : "cancel"),
    (error) => {
      // Without an answer nothing is overwritten.
      console.error("Failed to ask about the changed map file", error);
      return "cancel";
    },
  );
}

/**
 * Whether a save may write the open map's file: "write" at once when neither a synchronisation nor
 * another program changed it since the editor last read or wrote it; else the answer of the native
 * question (one question for saves asked at the same time): "write" over it, "open" the file's
 * version, or "cancel". An automatic save (`byHand` false) after a Cancel over the same file is
 * refused without asking.
 */
export async function mayWriteOverSyncedFile(mapId: string, byHand = true): Promise<WriteOverAnswer> {
  const now = await readFileStamp(mapId);
  if (state === null && !changedOnDisk(now)) return "write";
  // A synchronisation's file is declined until its next download; another program's, until it
  // changes again.
  const what = state !== null ? "sync" : JSON.stringify(now);
  if (!byHand && declined === what) return "cancel";
  question ??= ask().finally(() => {
    question = null;
  });
  const answer = await question;
  if (answer === "write") state = null;
  declined = answer === "cancel" ? what : null;
  return answer;
}
