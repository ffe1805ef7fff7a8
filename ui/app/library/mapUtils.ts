//! Small helpers shared by the library, the editor and the import paths.

import { DARK_THEME, THEME } from "@engine/theme";
import type { Theme } from "@engine/types";

/** Gives map data without a theme the default theme of the interface's mode; answers the same object. */
export function applyDefaultTheme<T extends { theme?: Theme | null }>(data: T): T {
  const theme = data.theme;
  const empty = !theme || (typeof theme === "object" && Object.keys(theme).length === 0);
  if (empty) {
    const dark = typeof document !== "undefined" && document.documentElement.classList.contains("dark");
    const chosen = dark ? DARK_THEME : THEME;
    // Through JSON text: a stored theme carries no functions.
    data.theme = JSON.parse(JSON.stringify(chosen)) as Theme;
  }
  return data;
}

/** A new hint box of class "tips" showing the text as plain text. */
export function createTipsElement(text: string): HTMLDivElement {
  const div = document.createElement("div");
  div.className = "tips";
  div.textContent = text;
  return div;
}

/** Whether keyboard input at this target belongs to a text field rather than to the map. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName)) return true;
  return target.isContentEditable;
}
