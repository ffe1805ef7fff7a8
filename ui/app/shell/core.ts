//! Typed calls of the core's own commands and the small shell services the interface uses
//! (secrets, OS information, window, log).

import { invoke } from "./index";

/** The data folder recorded by the core, or null when none is recorded. */
export function getStoragePath(): Promise<string | null> {
  return invoke<string | null>("get_storage_path");
}

/** Records a new data folder; with `migrate`, copies the library folders there first. */
export function setStoragePath(path: string, migrate: boolean): Promise<void> {
  return invoke<void>("set_storage_path", { path, migrate });
}

/** Opens an existing folder in the system's file browser. */
export function openFolder(path: string): Promise<void> {
  return invoke<void>("open_folder", { path });
}

/** Per font family name, whether the system has a font for it (fontconfig's answer). */
export function fontsInstalled(families: string[]): Promise<boolean[]> {
  return invoke<boolean[]>("fonts_installed", { families });
}

/**
 * Claims the agent's call `requestId` before its operation changes anything: true while the core
 * still waits for it (from then on it waits for the answer), false once the core has answered it
 * (its time ran out), and then the operation must change nothing.
 */
export function claimAgentCall(requestId: string): Promise<boolean> {
  return invoke<boolean>("agent_claim_operation", { requestId });
}

/** Reads a credential-store entry; null when there is none. */
export function getSecret(key: string): Promise<string | null> {
  return invoke<string | null>("get_secret", { key });
}

/** Writes a credential-store entry. */
export function setSecret(key: string, value: string): Promise<void> {
  return invoke<void>("set_secret", { key, value });
}

/** Deletes a credential-store entry (no error when it is absent). */
export function deleteSecret(key: string): Promise<void> {
  return invoke<void>("delete_secret", { key });
}

/** The operating system's locale, such as "en-US", or null. */
export function osLocale(): Promise<string | null> {
  return invoke<string | null>("plugin:os|locale");
}

/** Whether the main window is in full screen. */
export function isFullscreen(): Promise<boolean> {
  return invoke<boolean>("plugin:window|is_fullscreen", { label: "main" });
}

/** Puts the main window into full screen or takes it out. */
export function setFullscreen(value: boolean): Promise<void> {
  return invoke<void>("plugin:window|set_fullscreen", { label: "main", value });
}

/** Brings the main window forward: unminimise, show, focus. */
export async function bringWindowForward(): Promise<void> {
  await invoke("plugin:window|unminimize", { label: "main" });
  await invoke("plugin:window|show", { label: "main" });
  await invoke("plugin:window|set_focus", { label: "main" });
}

/** Log levels of the shell's log service. */
export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

/** Writes a record to the native log. */
export function nativeLog(level: LogLevel, message: string): Promise<void> {
  return invoke<void>("plugin:log|log", { level, message });
}

/** Writes an error record to the native log without waiting for it; a record the log refuses is let go. */
export function logError(message: string): void {
  void nativeLog(LogLevel.Error, message).catch(() => undefined);
}

/**
 * A failure as the program's log keeps it: an error's message (its name when it has none), a text
 * as it is, any other value as JSON where it has a JSON form.
 */
export function failureDetail(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
