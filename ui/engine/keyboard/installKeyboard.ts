//! Gives an engine its keyboard: the key map, the chord and the clipboard handling.
import type { Zentrove } from "../Zentrove";
import { Chord } from "./chord";
import { builtInKeyMap, type KeyHandler } from "./keymap";
import { keyOf } from "./keyOf";
import { installClipboard } from "../clipboard/installClipboard";
import { installKeyboardHome } from "./keyboardHome";

const PASSING = new Set(["c", "v", "x"]);

/** Installs the key map (with the host's entries over it), the chord, copy, cut and paste, and the keyboard's home. */
export function installKeyboard(zt: Zentrove): () => void {
  const chord = new Chord(zt);
  const map: Record<string, KeyHandler> = builtInKeyMap(zt, chord);
  if (zt.keypress && typeof zt.keypress === "object") Object.assign(map, zt.keypress);
  zt.container.onkeydown = (e: KeyboardEvent) => {
    // Ctrl/Cmd+C, V and X keep their default so that the web view raises copy, paste and cut.
    const key = keyOf(e);
    if (!((e.ctrlKey || e.metaKey) && PASSING.has(key))) e.preventDefault();
    if (!zt.editable) return;
    const handler = map[key];
    if (handler) handler(e);
  };
  const removeClipboard = installClipboard(zt);
  const removeHome = installKeyboardHome(zt);
  return () => {
    chord.end();
    removeClipboard();
    removeHome();
    if (zt.container) zt.container.onkeydown = null;
  };
}
