//! The shell services the settings page uses beyond the core's own commands.

import { invoke } from "@app/shell/index";

/** Opens the native folder picker; the chosen path, or null when cancelled. */
export async function pickFolder(title: string): Promise<unknown> {
  return invoke("plugin:dialog|open", { options: { directory: true, multiple: false, title } });
}

/** Opens a path with the system's default handler. */
export function openPath(path: string): Promise<void> {
  return invoke<void>("plugin:opener|open_path", { path });
}

/** Writes text to the clipboard. */
export function writeClipboardText(text: string): Promise<void> {
  return invoke<void>("plugin:clipboard-manager|write_text", { text });
}

/** Reads the clipboard's text. */
export function readClipboardText(): Promise<string> {
  return invoke<string>("plugin:clipboard-manager|read_text");
}
