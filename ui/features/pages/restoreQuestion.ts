//! The native question before a restore from the bin would write over a map the library holds.

import i18next from "i18next";
import { message, QUESTION_TITLE } from "@app/shell/dialog";
import type { RestoreChoice } from "@app/library/mapLibrary";

const fallback = {
  text: "The library already has a copy of this map, perhaps a newer one. Replace it with the copy from the recycle bin, or keep both?",
  keepBoth: "_Keep both",
  replace: "_Replace",
  cancel: "Cancel",
};

const text = (key: string, english: string) => (i18next.isInitialized ? i18next.t(key) : english);

/**
 * Asks whether the bin's copy replaces the library's map or joins it under a new id. "Keep both",
 * which loses nothing, is the default; closing the box, or no answer at all, changes nothing.
 */
export async function askRestoreOverLibrary(): Promise<RestoreChoice> {
  try {
    const answer = await message(text("dialog.restoreOverLibrary", fallback.text), {
      title: QUESTION_TITLE,
      kind: "warning",
      buttons: "YesNoCancel",
      labels: {
        yes: text("dialog.restoreKeepBoth", fallback.keepBoth),
        no: text("dialog.restoreReplace", fallback.replace),
        cancel: text("common.cancel", fallback.cancel),
      },
    });
    return answer === "Yes" ? "keepBoth" : answer === "No" ? "replace" : "cancel";
  } catch (error) {
    console.error("Failed to ask before restoring over a library map", error);
    return "cancel";
  }
}
