//! The native open and save choosers as import, export and the font manager call them.

import { invoke } from "@app/shell/index";

/** One entry of a chooser's type list. */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** Picks one file (null when cancelled); a picked file may be read right after. */
export function openFileDialog(options: { filters?: DialogFilter[]; title?: string } = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options: { ...options, multiple: false } });
}

/** Asks where to save; the chosen path, or null when cancelled. */
export function saveFileDialog(options: { defaultPath?: string; filters?: DialogFilter[] } = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}
