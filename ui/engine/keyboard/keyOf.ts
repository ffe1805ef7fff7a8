//! Which key a key event means. Every key handler of the engine and the app reads the key through
//! `keyOf`, so a platform's quirk in naming keys is mended here once.

// Keys whose `key` name is also their physical key's `code` on every layout, so where the platform
// cannot name one, the code still says which key it was. WebKitGTK names Shift+Tab (and
// Ctrl+Shift+Tab) "Unidentified": GTK hands it over as the keysym ISO_Left_Tab.
const NAMED_BY_CODE = new Set([
  "Tab",
  "Enter",
  "Escape",
  "Backspace",
  "Delete",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);

/** The parts of a key event `keyOf` reads (a DOM or React KeyboardEvent fits). */
export interface KeyNaming {
  key: string;
  code?: string;
}

/**
 * The key an event means: its `key`, or, where the platform could not name a key whose name is
 * its code (Tab, Enter, the arrows, …), that name. The case of letters is kept (Shift gives "A").
 */
export function keyOf(e: KeyNaming): string {
  if ((e.key === "Unidentified" || e.key === "") && e.code !== undefined && NAMED_BY_CODE.has(e.code)) return e.code;
  return e.key;
}
