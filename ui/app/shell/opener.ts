//! The shell's opener ("plugin:opener|…"): addresses and files go to the desktop's default programs.

import { invoke } from "./index";

/** Opens an address (https, mailto, …) in the system's default program, such as the browser. */
export function openUrl(url: string | URL): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url: String(url) });
}

/** Opens a file or folder with its default program; only the data and log folders are granted. */
export function openPath(path: string): Promise<void> {
  return invoke<void>("plugin:opener|open_path", { path });
}
