//! S3 synchronisation from the interface: the configuration from the settings, the connection
//! test, one synchronisation with its index follow-up, the toast that follows a run, and the run at
//! start.

import { listen } from "@app/shell/index";
import { s3Sync, s3TestConnection, type S3Config, type S3SyncResult } from "@app/shell/s3";
import { applySyncToMapIndex } from "@app/library/mapLibrary";
import { appEvents } from "@app/start/appEvents";
import { MAPS_SYNCED_EVENT } from "@app/editor/syncedFile";
import { useUserSettingsStore, type UserSettingsFields } from "@app/stores/userSettings";
import { toast } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import { t } from "@app/start/i18n";
import i18next from "i18next";

export type { S3Config };

/** The core's answer to "s3_sync"; lists may be missing from an older core. */
export type SyncResult = Partial<S3SyncResult>;

/** The payload of "s3-sync-progress". */
export interface SyncProgress {
  action: string;
  file: string;
  current: number;
  total: number;
}

type S3Fields = Pick<UserSettingsFields, "s3Endpoint" | "s3Region" | "s3AccessKey" | "s3SecretKey" | "s3Bucket" | "s3Prefix">;

/** Configuration members and the settings they come from, in clipboard order. */
export const s3ConfigFields: readonly [keyof S3Config, keyof S3Fields][] = [
  ["endpoint", "s3Endpoint"],
  ["region", "s3Region"],
  ["access_key", "s3AccessKey"],
  ["secret_key", "s3SecretKey"],
  ["bucket", "s3Bucket"],
  ["prefix", "s3Prefix"],
];

/** The configuration of the settings as they are stored now, untrimmed. */
export function s3ConfigFromSettings(settings: S3Fields = useUserSettingsStore.getState()): S3Config {
  return {
    endpoint: settings.s3Endpoint,
    region: settings.s3Region,
    access_key: settings.s3AccessKey,
    secret_key: settings.s3SecretKey,
    bucket: settings.s3Bucket,
    prefix: settings.s3Prefix,
  };
}

/** The clipboard form of a configuration: JSON with two-space indentation, the secret included. */
export const s3ConfigClipboardText = (config: S3Config): string => JSON.stringify(config, null, 2);

/**
 * The settings a pasted text gives: only a JSON object is taken, and of it only the six known
 * members; each present member must be text. Answers null for anything else, so nothing changes.
 */
export function parsePastedS3Config(text: string): Partial<S3Fields> | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return null;
  const record = parsed as Record<string, unknown>;
  const out: Partial<S3Fields> = {};
  for (const [member, field] of s3ConfigFields) {
    if (!Object.prototype.hasOwnProperty.call(record, member)) continue;
    const value = record[member];
    if (typeof value !== "string") return null;
    out[field] = value;
  }
  return out;
}

/** Tests the connection; resolves with the core's answer text, rejects with its error text. */
export function testS3Connection(config: S3Config): Promise<string> {
  return s3TestConnection({ ...config });
}

/** Runs one synchronisation, then brings the map index and tag cache up to date with its result. */
export async function runS3Sync(config: S3Config): Promise<SyncResult> {
  const result: SyncResult = await s3Sync({ ...config });
  try {
    await applySyncToMapIndex({
      downloaded: result?.downloaded ?? [],
      local_deleted: result?.local_deleted ?? [],
      deleted: result?.deleted ?? [],
    });
  } catch (error) {
    // The files are in step; only the index lags behind until it is rebuilt.
    console.warn("applySyncToMapIndex failed", error);
  }
  try {
    // The open editor learns which files changed under it.
    appEvents.emit(MAPS_SYNCED_EVENT, result?.downloaded ?? [], result?.local_deleted ?? []);
  } catch (error) {
    console.warn("the editor could not follow the synchronisation", error);
  }
  return result;
}

/** The toast text of one progress event, such as "(3/12) Uploading m1". */
export function progressText(p: SyncProgress): string {
  const key = `settings.s3.action.${p.action}`;
  const label = i18next.exists(key) ? t(key) : String(p.action);
  const count = p.total > 0 ? `(${p.current}/${p.total}) ` : "";
  const file = p.file ? ` ${p.file.slice(p.file.lastIndexOf("/") + 1)}` : "";
  return `${count}${label}${file}`;
}

// How the core words a synchronisation state it could not save: the run's error when the data folder
// cannot take it (nothing was transferred), and an entry of `errors` when its write failed at the end.
const STATE_UNWRITABLE = "Cannot save the sync state: ";
const STATE_NOT_SAVED = "Save sync state: ";

/** The text of the end toast of a run that completed; a state it could not save makes it an error. */
export function completionText(result: SyncResult): { kind: "success" | "warning" | "error"; text: string } {
  const errors = result?.errors ?? [];
  const unsaved = errors.find((e) => typeof e === "string" && e.startsWith(STATE_NOT_SAVED));
  if (unsaved !== undefined) return { kind: "error", text: t("settings.s3.stateNotSaved", { reason: unsaved.slice(STATE_NOT_SAVED.length) }) };
  if (errors.length > 0) return { kind: "warning", text: `${t("settings.s3.syncComplete")}, ${t("settings.s3.errors")}: ${errors.length}` };
  return { kind: "success", text: t("settings.s3.syncComplete") };
}

/** The text of the end toast of a run that failed: the core's error text, or ours for a state it cannot save. */
export function failureText(error: unknown): string {
  const text = errorMessage(error);
  if (text.startsWith(STATE_UNWRITABLE)) return t("settings.s3.stateUnwritable", { reason: text.slice(STATE_UNWRITABLE.length) });
  return text;
}

const toastClass = "toast-s3-sync";
// The run's end is read whole, where its progress lines are cut to one line.
const endToastClass = "toast-s3-sync toast-s3-sync-end";

/** Runs a synchronisation under one toast that follows its progress; reports only through toasts. */
export async function syncWithProgressToast(config: S3Config): Promise<void> {
  const id = toast.loading(t("settings.s3.syncing"), { className: toastClass });
  let unlisten: (() => void) | null = null;
  try {
    unlisten = listen<SyncProgress>("s3-sync-progress", (p) => {
      if (p && typeof p === "object") toast.loading(progressText(p), { id, className: toastClass });
    });
    const result = await runS3Sync(config);
    const end = completionText(result);
    toast[end.kind](end.text, { id, className: endToastClass });
  } catch (error) {
    toast.error(failureText(error), { id, className: endToastClass });
  } finally {
    unlisten?.();
  }
}

/**
 * The run at start: when both S3 and its start-up option are on, one synchronisation with its
 * toast, not awaited. Answers whether one was started.
 */
export function autoSyncAtStart(): boolean {
  const settings = useUserSettingsStore.getState();
  if (!settings.s3Enabled || !settings.s3AutoSync) return false;
  void syncWithProgressToast(s3ConfigFromSettings(settings));
  return true;
}
