//! The system clipboard's text through the shell ("plugin:clipboard-manager|…"). Unlike the page's own
//! clipboard API it needs no user gesture and no permission prompt, and other programs receive the
//! text byte for byte, line feeds included: every text the interface copies goes through here.

import { invoke } from "./index";

/** The clipboard's text; rejects with "the clipboard holds no text" when it holds none. */
export function readText(): Promise<string> {
  return invoke<string>("plugin:clipboard-manager|read_text");
}

/** Puts text on the clipboard. */
export function writeText(text: string): Promise<void> {
  return invoke<void>("plugin:clipboard-manager|write_text", { text });
}
