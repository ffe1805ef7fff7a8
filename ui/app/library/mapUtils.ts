//! Small helpers shared by the library, the editor and the import paths.

import type { MapData } from "./types";

type ThemeRecord = Record<string, unknown>;

let lightTheme: ThemeRecord | null = null;
let darkTheme: ThemeRecord | null = null;

/**
 * Records the engine's light and dark default themes. The engine module calls this when it loads, so
 * the library needs no import of the engine.
 */
export function setDefaultMapThemes(light: ThemeRecord, dark: ThemeRecord): void {
  lightTheme = light;
  darkTheme = dark;
}

/** Gives map data without a theme the default theme of the interface's mode; answers the same object. */
export function applyDefaultTheme<T extends Pick<MapData, "theme">>(data: T): T {
  const theme = data.theme;
  const empty = !theme || (typeof theme === "object" && Object.keys(theme).length === 0);
  if (empty) {
    const dark = typeof document !== "undefined" && document.documentElement.classList.contains("dark");
    const chosen = dark ? darkTheme : lightTheme;
    if (!chosen) throw new Error("The map engine's themes are not registered");
    // Through JSON text: a stored theme carries no functions.
    data.theme = JSON.parse(JSON.stringify(chosen)) as ThemeRecord;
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
