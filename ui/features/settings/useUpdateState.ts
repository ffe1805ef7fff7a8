//! One check-and-install cycle of the self-update, for one display of the About section. Nothing
//! here runs on its own: the user starts the check, and only a found release can be installed.

import { useCallback, useRef, useState } from "react";
import { failureDetail, logError } from "@app/shell/core";
import i18next from "i18next";
import { checkForUpdate, UpdateFailure, type DownloadEvent, type Update, type UpdateFailureReason } from "@app/shell/updater";
import { useUserSettingsStore } from "@app/stores/userSettings";

/** The state the section draws. */
export interface UpdateState {
  isChecking: boolean;
  isDownloading: boolean;
  isInstalling: boolean;
  updateAvailable: boolean;
  /** The release found; only `version` and `downloadAndInstall` are used. */
  update: Pick<Update, "version" | "downloadAndInstall"> | null;
  /** The last failure's text, shown below the row. */
  error: string | null;
  /** Download progress in whole per cent. */
  progress: number;
  /** The download's announced size in bytes; absent or 0 when none was announced. */
  contentLength?: number;
}

export const initialUpdateState: UpdateState = {
  isChecking: false,
  isDownloading: false,
  isInstalling: false,
  updateAvailable: false,
  update: null,
  error: null,
  progress: 0,
};

const REASON_KEYS: Record<UpdateFailureReason, string> = {
  unreachable: "settings.about.errorUnreachable",
  untrusted: "settings.about.errorUntrusted",
  "invalid-feed": "settings.about.errorInvalidFeed",
  install: "settings.about.errorInstall",
  failed: "settings.about.errorFailed",
};

/**
 * The text of a failure under the row, in the user's language: why the updater refused (its own
 * technical words go to the log, `logFailure`). Any other failure says only that it failed.
 */
export function failureText(error: unknown): string {
  const reason = error instanceof UpdateFailure ? error.reason : "failed";
  return i18next.t(REASON_KEYS[reason]);
}

/** What the row shows, decided in one place: a failed check is never "You're up to date!". */
export type UpdatePhase = "checking" | "available" | "checkFailed" | "upToDate";

export function updatePhase(state: UpdateState): UpdatePhase {
  if (state.isChecking) return "checking";
  if (state.updateAvailable) return "available";
  // A failed download keeps the release on offer; only a failed check leaves none.
  if (state.error !== null) return "checkFailed";
  return "upToDate";
}

/** The failure as the service gave it, to the developer console and the program's log. */
function logFailure(what: string, error: unknown): void {
  console.error(what, error);
  logError(`${what} ${failureDetail(error)}`);
}

/** Per cent of `received` out of `contentLength`, rounded; 0 while no length is known. */
export function progressPercent(received: number, contentLength: number | undefined): number {
  if (!contentLength) return 0;
  return Math.round((received / contentLength) * 100);
}

/** What the check is given: the proxy address when the user's proxy is on and set, else nothing. */
export function checkOptions(): { proxy: string } | undefined {
  const { proxyEnabled, proxy } = useUserSettingsStore.getState();
  return proxyEnabled && proxy ? { proxy } : undefined;
}

/** The update state with its two actions; failures end up in `error`, never thrown. */
export function useUpdateState(): UpdateState & { checkForUpdates: () => Promise<void>; downloadAndInstall: () => Promise<void> } {
  const [state, setState] = useState<UpdateState>(initialUpdateState);
  // The running call reads the release it acts on without waiting for a render.
  const current = useRef(state);
  current.current = state;
  const patch = (changes: Partial<UpdateState>) => setState((s) => ({ ...s, ...changes }));

  const checkForUpdates = useCallback(async () => {
    patch({ isChecking: true, error: null });
    try {
      const options = checkOptions();
      const found = await (options ? checkForUpdate(options) : checkForUpdate());
      if (found) patch({ isChecking: false, updateAvailable: true, update: found });
      else patch({ isChecking: false, updateAvailable: false, update: null });
    } catch (error) {
      logFailure("Failed to check for updates:", error);
      patch({ isChecking: false, error: failureText(error) });
    }
  }, []);

  const downloadAndInstall = useCallback(async () => {
    const update = current.current.update;
    if (!update) return;
    patch({ isDownloading: true, error: null });
    let received = 0;
    let length: number | undefined;
    try {
      await update.downloadAndInstall((event: DownloadEvent) => {
        switch (event.event) {
          case "Started":
            length = event.data.contentLength ?? undefined;
            patch({ contentLength: length, progress: 0 });
            break;
          case "Progress":
            received += event.data.chunkLength;
            patch({ progress: progressPercent(received, length) });
            break;
          case "Finished":
            patch({ isDownloading: false, isInstalling: true, progress: 100 });
            break;
        }
      });
    } catch (error) {
      logFailure("Failed to download and install update:", error);
      patch({ isDownloading: false, isInstalling: false, error: failureText(error) });
    }
  }, []);

  return { ...state, checkForUpdates, downloadAndInstall };
}
