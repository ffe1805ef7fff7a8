//! The built-in themes and applying a theme or the compact spacing to an engine.
import type { Zentrove } from "./Zentrove";
import type { Theme } from "./types";
import { defaultMainBranch, defaultSubBranch } from "./branch";
import { unsafeCssValue } from "./sanitize";

/** The light built-in theme. */
export const THEME: Theme = {
  name: "Latte",
  type: "light",
  palette: ["#dd7878", "#ea76cb", "#8839ef", "#e64553", "#fe640b", "#df8e1d", "#40a02b", "#209fb5", "#1e66f5", "#7287fd"],
  cssVar: {
    "--node-gap-x": "30px",
    "--node-gap-y": "10px",
    "--main-gap-x": "65px",
    "--main-gap-y": "45px",
    "--root-radius": "30px",
    "--main-radius": "20px",
    "--root-color": "#ffffff",
    "--root-bgcolor": "#4c4f69",
    "--root-border-color": "rgba(0, 0, 0, 0)",
    "--main-border": "",
    "--main-color": "#444446",
    "--main-bgcolor": "#ffffff",
    "--main-bgcolor-transparent": "rgba(255, 255, 255, 0.8)",
    "--topic-padding": "3px",
    "--color": "#777777",
    "--bgcolor": "#f6f6f6",
    "--selected": "#4dc4ff",
    "--accent-color": "#e64553",
    "--panel-color": "#444446",
    "--panel-bgcolor": "#ffffff",
    "--panel-border-color": "#eaeaea",
    "--map-padding": "50px 80px",
  },
};

/** The dark built-in theme. */
export const DARK_THEME: Theme = {
  name: "Dark",
  type: "dark",
  palette: ["#848FA0", "#748BE9", "#D2F9FE", "#4145A5", "#789AFA", "#706CF4", "#EF987F", "#775DD5", "#FCEECF", "#DA7FBC"],
  cssVar: {
    "--node-gap-x": "30px",
    "--node-gap-y": "10px",
    "--main-gap-x": "65px",
    "--main-gap-y": "45px",
    "--root-radius": "30px",
    "--main-radius": "20px",
    "--root-color": "#ffffff",
    "--root-bgcolor": "#2d3748",
    "--root-border-color": "rgba(255, 255, 255, 0.1)",
    "--main-border": "",
    "--main-color": "#ffffff",
    "--main-bgcolor": "#4c4f69",
    "--main-bgcolor-transparent": "rgba(76, 79, 105, 0.8)",
    "--topic-padding": "3px",
    "--color": "#cccccc",
    "--bgcolor": "#252526",
    "--selected": "#4dc4ff",
    "--accent-color": "#789AFA",
    "--panel-color": "#ffffff",
    "--panel-bgcolor": "#2d3748",
    "--panel-border-color": "#696969",
    "--map-padding": "50px 80px",
  },
};

/** The four gaps that compact maps use. */
export const COMPACT_VARS: Record<string, string> = {
  "--node-gap-x": "15px",
  "--node-gap-y": "2px",
  "--main-gap-x": "30px",
  "--main-gap-y": "6px",
};

/** The full variable set a theme puts on the container (defaults of its type under it). */
export function themeVariables(theme: Theme, compact: boolean): Record<string, string> {
  const base = theme.type === "dark" ? DARK_THEME : THEME;
  const set: Record<string, string> = { ...base.cssVar, ...(theme.cssVar ?? {}) };
  if (compact) Object.assign(set, COMPACT_VARS);
  return set;
}

/** Applies a theme: generators, CSS variables, and (by default) a refresh. */
export function changeTheme(this: Zentrove, theme: Theme, shouldRefresh = true): void {
  this.theme = theme;
  this.generateMainBranch = theme.generateMainBranch ?? defaultMainBranch;
  this.generateSubBranch = theme.generateSubBranch ?? defaultSubBranch;
  const set = themeVariables(theme, !!this.compact);
  const style = this.container.style;
  for (const key of Object.keys(set)) {
    const value = set[key];
    // Theme variables arrive with map data: a value that loads a resource is not set.
    if (!/^--[A-Za-z0-9_-]+$/.test(key)) continue;
    if (value === "" || value == null || unsafeCssValue(String(value))) style.removeProperty(key);
    else style.setProperty(key, String(value));
  }
  this.bus.fire("changeMapStyle");
  if (shouldRefresh) this.refresh();
}

/** Switches the compact spacing and re-applies the theme in use. */
export function changeCompact(this: Zentrove, compact: boolean): void {
  this.compact = compact;
  if (this.theme) this.changeTheme(this.theme);
}
