//! Shortcut tests for actions: `keys("Mod+S")` builds the test and its menu label. "Mod" is Ctrl,
//! or Cmd on macOS; keys compare without case, "Shift", "Alt" must match exactly.

import type { KeyInput } from "./registry";

const isMac = typeof navigator !== "undefined" && /Mac|iPhone|iPad/.test(navigator.platform ?? "");

/** A shortcut test and its label from a combination such as "Mod+Shift+Z", "Delete", "F2". */
export function keys(combo: string): { shortcut: (event: KeyInput) => boolean; shortcutLabel: string } {
  const parts = combo.split("+").map((p) => p.trim());
  const key = parts.pop() ?? "";
  const mods = new Set(parts.map((p) => p.toLowerCase()));
  const mod = mods.has("mod");
  const ctrl = mods.has("ctrl") || (mod && !isMac);
  const meta = mods.has("meta") || mods.has("cmd") || (mod && isMac);
  const shift = mods.has("shift");
  const alt = mods.has("alt");
  const wanted = key.toLowerCase();
  const shortcut = (e: KeyInput) =>
    e.ctrlKey === ctrl &&
    e.metaKey === meta &&
    e.shiftKey === shift &&
    e.altKey === alt &&
    (e.key.toLowerCase() === wanted || (e.code !== undefined && codeKey(e.code) === wanted));
  const label = [ctrl && "Ctrl", meta && (isMac ? "⌘" : "Meta"), alt && "Alt", shift && "Shift", key.length === 1 ? key.toUpperCase() : key]
    .filter(Boolean)
    .join("+");
  return { shortcut, shortcutLabel: label };
}

// Letters and digits also match by their physical key, so Shift or a keyboard layout does not hide them.
function codeKey(code: string): string | undefined {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  return undefined;
}
