//! The interface theme ("light", "dark" or "system") kept under its own storage key.

import { createContext, useCallback, useContext, useLayoutEffect, useState, type ReactNode } from "react";
import { systemPrefersDark } from "@engine/systemDark";
import { readStored, storageKeys } from "@app/storageKeys";
import { oneOf } from "@app/stores/persist";

/** An interface theme. */
export type UiTheme = "light" | "dark" | "system";

/** The storage key of the interface theme. */
export const uiThemeStorageKey = storageKeys.uiTheme;

interface ThemeContextValue {
  theme: UiTheme;
  setTheme: (theme: UiTheme) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

/** Puts exactly one of "light" and "dark" on the html element. */
export function applyUiTheme(theme: string): void {
  const root = document.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(theme === "system" ? (systemPrefersDark() ? "dark" : "light") : theme);
}

const readTheme = oneOf<UiTheme>("light", "dark", "system");

// Any other stored text counts as none: the theme names a class of the html element, and a text the
// class list refuses (one with a space) would stop the first draw.
function storedTheme(key: string, fallback: UiTheme): UiTheme {
  return readTheme(readStored(key)) ?? fallback;
}

/** Provides {theme, setTheme}; applies the theme when first drawn and after every change. */
export function ThemeProvider({
  children,
  defaultTheme = "system",
  storageKey = uiThemeStorageKey,
}: {
  children: ReactNode;
  defaultTheme?: UiTheme;
  storageKey?: string;
}) {
  const [theme, setThemeState] = useState<UiTheme>(() => storedTheme(storageKey, defaultTheme));
  useLayoutEffect(() => applyUiTheme(theme), [theme]);
  const setTheme = useCallback(
    (next: UiTheme) => {
      localStorage.setItem(storageKey, next);
      setThemeState(next);
      // Applied at once too, so "system" is re-read even when the value did not change.
      applyUiTheme(next);
    },
    [storageKey],
  );
  return <ThemeContext.Provider value={{ theme, setTheme }}>{children}</ThemeContext.Provider>;
}

/** The interface theme, or "system" outside a ThemeProvider (a component drawn on its own). */
export function useUiTheme(): UiTheme {
  return useContext(ThemeContext)?.theme ?? "system";
}

/** The interface theme and its setter. */
export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within a ThemeProvider");
  return value;
}
