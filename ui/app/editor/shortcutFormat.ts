//! How the shortcuts dialog writes a key combination: "Ctrl K,Ctrl 1-9" → ["Ctrl + K", "Ctrl + 1-9"].

/** Modifier names as this platform shows them; other key names stay as written. */
const modifierNames: Readonly<Record<string, string>> = { Ctrl: "Ctrl", Alt: "Alt", Shift: "Shift" };

/** The key caps of a shortcut text: one per chord (split at ","), its keys joined with " + ". */
export function formatShortcut(shortcut: string): string[] {
  return shortcut
    .split(",")
    .map((chord) => chord.trim())
    .map((chord) =>
      chord
        .split(" ")
        .filter((piece) => piece !== "")
        .map((piece) => modifierNames[piece] ?? piece)
        .join(" + "),
    );
}
