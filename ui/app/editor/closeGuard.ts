//! Leaving with unsaved changes: the native questions, and the window's close guard.

import i18next from "i18next";
import { ask, message, QUESTION_TITLE } from "@app/shell/dialog";
import { closeWindow, onCloseRequested, type CloseReason } from "@app/shell/window";
import { hasUnsavedWork, isSaving, saveCurrentMap, whenSavesSettled } from "./save";

/**
 * True at once when the map has no unsaved changes; otherwise asks the native question and answers
 * whether the user chose OK.
 */
export async function confirmDiscardChanges(): Promise<boolean> {
  if (!hasUnsavedWork()) return true;
  const text = i18next.isInitialized
    ? i18next.t("dialog.unsavedChangesAlert")
    : "You have unsaved changes. Are you sure you want to exit?";
  try {
    return await ask(text, { title: QUESTION_TITLE, kind: "warning", buttons: "OkCancel" });
  } catch (error) {
    // Without an answer nothing is dropped.
    console.error("Failed to ask about unsaved changes", error);
    return false;
  }
}

/** What the user chose when another map is about to open over unsaved changes. */
export type SwitchAnswer = "save" | "discard" | "stay";

/**
 * Asks the native question before another map opens in place of one with unsaved changes, which
 * the user did not ask for (an agent's new map, a map pushed from the web): save the changes first
 * (Yes), drop them (No) or keep the open map (Cancel, or closing the box).
 */
export async function askBeforeSwitch(): Promise<SwitchAnswer> {
  const text = i18next.isInitialized
    ? i18next.t("dialog.unsavedChangesBeforeSwitch")
    : "Another map is about to open in place of this one, which has unsaved changes. Save the changes first?";
  try {
    const answer = await message(text, { title: QUESTION_TITLE, kind: "warning", buttons: "YesNoCancel" });
    return answer === "Yes" ? "save" : answer === "No" ? "discard" : "stay";
  } catch (error) {
    // Without an answer nothing is dropped and nothing is written.
    console.error("Failed to ask about unsaved changes", error);
    return "stay";
  }
}

/**
 * Before the program restarts into an installed update over unsaved changes: save them first (Yes,
 * and the restart follows only once nothing is left unsaved), restart without them (No), or keep
 * working (Cancel, or closing the box). Answers whether the window may go.
 */
export async function confirmRestart(): Promise<boolean> {
  if (!hasUnsavedWork()) return true;
  const text = i18next.isInitialized
    ? i18next.t("dialog.unsavedChangesBeforeRestart")
    : "An update is installed and Zentrove restarts to finish it, but this map has unsaved changes. Save the changes first?";
  let answer;
  try {
    answer = await message(text, { title: QUESTION_TITLE, kind: "warning", buttons: "YesNoCancel" });
  } catch (error) {
    // Without an answer nothing is dropped.
    console.error("Failed to ask about unsaved changes", error);
    return false;
  }
  if (answer === "No") return true;
  if (answer !== "Yes") return false;
  // A failed save says why in its toast, and the restart waits.
  return (await saveCurrentMap()) && !hasUnsavedWork();
}

/** The one decision before the window goes, for either reason. */
function mayGo(reason: CloseReason): Promise<boolean> {
  return reason === "restart" ? confirmRestart() : confirmDiscardChanges();
}

/**
 * Guards the window's close request while the editor holds an engine; answers its removal. The
 * restart into an installed update asks through the same request, so it never drops unsaved work
 * either. The veto must be decided during the event, so the window is kept whenever a save runs or
 * the map is unsaved; once the save has ended and the question (if any) is answered, the window is
 * closed.
 */
export function installCloseGuard(): () => void {
  let deciding = false;
  const unlisten = onCloseRequested((event) => {
    // The veto is decided now, so what is typed or held back is committed before the check.
    if (!isSaving() && !hasUnsavedWork()) return;
    event.preventDefault();
    if (deciding) return;
    deciding = true;
    void (async () => {
      try {
        await whenSavesSettled();
        if (await mayGo(event.reason)) await closeWindow();
      } catch (error) {
        console.error("Failed to close the window", error);
      } finally {
        deciding = false;
      }
    })();
  });
  return unlisten;
}
