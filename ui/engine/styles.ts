//! The theme catalogue, the branch styles and `applyMapStyle`.
import rough from "roughjs";
import type { Zentrove } from "./Zentrove";
import type { BranchGeometry, Theme } from "./types";
import { THEME, DARK_THEME } from "./theme";
import { systemPrefersDark } from "./systemDark";
import { downBranchPath, pathData } from "./branch";

function catalogueTheme(name: string, type: "light" | "dark", palette: string[], vars: Record<string, string>): Theme {
  const base = type === "dark" ? DARK_THEME : THEME;
  return { name, type, palette, cssVar: { ...base.cssVar, ...vars } };
}

const BW = catalogueTheme("BW", "light", ["#333333"], {
  "--root-color": "#ffffff",
  "--root-bgcolor": "#232323",
  "--root-radius": "5px",
  "--main-color": "#444446",
  "--main-bgcolor": "#efefef",
  "--color": "#777777",
  "--bgcolor": "#f6f6f6",
});
const DOPAMINE = catalogueTheme(
  "Dopamine",
  "light",
  ["#FF5722", "#4CAF50", "#03A9F4", "#E91E63", "#9C27B0", "#00BCD4", "#FFC107", "#8BC34A", "#FF9800"],
  {
    "--root-color": "#232323",
    "--root-bgcolor": "#ffffff",
    "--root-border-color": "#FF5722",
    "--root-radius": "999px",
    "--main-color": "#444446",
    "--main-bgcolor": "#ffffff",
    "--color": "#777777",
    "--bgcolor": "#f6f6f6",
  },
);
const DRACULA = catalogueTheme("Dracula", "dark", ["#8be9fd", "#50fa7b", "#ffb86c", "#ff79c6", "#bd93f9", "#ff5555", "#f1fa8c"], {
  "--root-color": "#f8f8f2",
  "--root-bgcolor": "#44475a",
  "--root-radius": "15px",
  "--main-color": "#f8f8f2",
  "--main-bgcolor": "#44475a",
  "--color": "#f8f8f2",
  "--bgcolor": "#282a36",
});
const HORIZON = catalogueTheme(
  "Horizon",
  "light",
  ["#DA103F", "#DC3318", "#F6661E", "#F77D26", "#AF5427", "#1EB980", "#1D8991", "#1EAEAE", "#3FC6DE", "#8931B9", "#E73665", "#F075B7"],
  {
    "--root-color": "#DA103F",
    "--root-bgcolor": "#FDF0ED",
    "--root-border-color": "#F43E5C",
    "--root-radius": "12px",
    "--main-color": "#16161C",
    "--main-bgcolor": "#FADAD1",
    "--color": "#1A1C23",
    "--bgcolor": "#FDF0ED",
    "--selected": "#E73665",
    "--accent-color": "#E73665",
    "--panel-color": "#16161C",
    "--panel-bgcolor": "#F9CBBE",
    "--panel-border-color": "#F9CEC3",
  },
);
const TOKYO = catalogueTheme(
  "Tokyo Night",
  "dark",
  ["#f7768e", "#ff9e64", "#e0af68", "#cfc9c2", "#9ece6a", "#73daca", "#b4f9f8", "#2ac3de", "#7dcfff", "#7aa2f7", "#bb9af7", "#c0caf5"],
  {
    "--root-color": "#9aa5ce",
    "--root-bgcolor": "#24283b",
    "--root-radius": "15px",
    "--main-color": "#9aa5ce",
    "--main-bgcolor": "#24283b",
    "--color": "#9aa5ce",
    "--bgcolor": "#1a1b26",
  },
);
const ROSE = catalogueTheme("Rosé Pine Dawn", "light", ["#b4637a", "#286983", "#ea9d34", "#907aa9", "#56949f", "#d7827e", "#797593"], {
  "--root-color": "#b4637a",
  "--root-bgcolor": "#f2e9e1",
  "--root-border-color": "#b4637a",
  "--root-radius": "12px",
  "--main-color": "#575279",
  "--main-bgcolor": "#f2e9e1",
  "--color": "#575279",
  "--bgcolor": "#faf4ed",
  "--selected": "#b4637a",
  "--accent-color": "#b4637a",
  "--panel-color": "#575279",
  "--panel-bgcolor": "#fffaf3",
  "--panel-border-color": "#f2e9e1",
});

/** The eight themes, in the order hosts list them. */
export const themeList: readonly Theme[] = [THEME, DARK_THEME, BW, DOPAMINE, DRACULA, HORIZON, TOKYO, ROSE];

/** Each catalogue theme by its name. */
export const themesByName: Readonly<Record<string, Theme>> = Object.fromEntries(themeList.map((t) => [t.name, t]));

/** A map's background colour without an engine, or undefined when it cannot tell. */
export function themeBackgroundColor(theme?: Partial<Theme> | null): string | undefined {
  const own = theme && theme.cssVar ? theme.cssVar["--bgcolor"] : undefined;
  if (own) return own;
  const name = theme && theme.name ? theme.name : systemPrefersDark() ? "Dark" : "Latte";
  return themesByName[name]?.cssVar["--bgcolor"];
}

/** Inset of every non-default style's branch ends. */
export const HAND_PAD = 15;
/** How far below the main topic the hand-drawn main branch ends. */
export const HAND_DROP = 6;
const UNDERLINE_REACH = 6;

/** Variables shared by every style but `default`: flat root and main topics. */
export const flatBranchCssVar: Readonly<Record<string, string>> = {
  "--root-color": "var(--main-color)",
  "--root-bgcolor": "transparent",
  "--root-border-color": "transparent",
  "--root-radius": "3px",
  "--main-radius": "3px",
  "--main-bgcolor": "transparent",
  "--main-border": "transparent",
};

/** A horizontal, vertical, horizontal line turning at xm, with rounded corners. */
export function roundedElbowPath(x1: number, y1: number, x2: number, y2: number, xm: number): string {
  if (y1 === y2) return pathData("M", x1, y1, "H", x2);
  const sv = y2 > y1 ? 1 : -1;
  const sh = x2 > x1 ? 1 : -1;
  const k = Math.min(10, Math.abs(xm - x1), Math.abs(y2 - y1) / 2);
  if (k <= 0) return pathData("M", x1, y1, "H", xm, "V", y2, "H", x2);
  return pathData("M", x1, y1, "H", xm - sh * k, "Q", xm, y1, xm, y1 + sv * k, "V", y2 - sv * k, "Q", xm, y2, xm + sh * k, y2, "H", x2);
}

let generator: ReturnType<typeof rough.generator> | null = null;

/** Rounds halves towards positive infinity. */
function roundHalfUp(v: number): number {
  return Math.floor(v + 0.5);
}

/** A sketchy curve with underline; the same geometry always gives the same strokes. */
export function roughBranchPath(x1: number, y1: number, x2: number, y2: number, xEnd: number, side: string): string {
  const xm = (x1 + x2) / 2;
  const xu = side === "lhs" ? xEnd - UNDERLINE_REACH : xEnd + UNDERLINE_REACH;
  return roughen(pathData("M", x1, y1, "C", xm, y1, xm, y2, x2, y2, "H", xu), x1, y1, x2, y2);
}

/** The sketchy strokes of the `smooth` path from (x1, y1) to (x2, y2), seeded by those ends. */
function roughen(smooth: string, x1: number, y1: number, x2: number, y2: number): string {
  const sum = 31 * roundHalfUp(x1) + 17 * roundHalfUp(y1) + 23 * roundHalfUp(x2) + 11 * roundHalfUp(y2);
  // The stroke generator takes a seed of 0 for none and draws at random: that one geometry in 65536
  // takes 65536 instead, so that it too is drawn the same at every redraw.
  const seed = ((sum % 65536) + 65536) % 65536 || 65536;
  generator ??= rough.generator();
  const drawable = generator.path(smooth, { roughness: 1.5, bowing: 1.2, seed, preserveVertices: true });
  return generator
    .toPaths(drawable)
    .map((p) => p.d)
    .join(" ");
}

interface Ends {
  xs: number;
  xn: number;
  xf: number;
  xm: number;
  pc: number;
  pb: number;
  cc: number;
  cb: number;
  lhs: boolean;
}

function mainEnds(g: BranchGeometry): Ends {
  const lhs = g.direction === "lhs";
  const xs = lhs ? g.pL + HAND_PAD : g.pL + g.pW - HAND_PAD;
  const xn = lhs ? g.cL + g.cW + HAND_PAD : g.cL - HAND_PAD;
  const xf = lhs ? g.cL - HAND_PAD : g.cL + g.cW + HAND_PAD;
  return common(g, xs, xn, xf, lhs);
}

function subEnds(g: BranchGeometry): Ends {
  const lhs = g.direction === "lhs";
  const xs = g.isFirst ? (lhs ? g.pL - HAND_PAD : g.pL + g.pW + HAND_PAD) : lhs ? g.pL + HAND_PAD : g.pL + g.pW - HAND_PAD;
  const xn = lhs ? g.cL + g.cW - HAND_PAD : g.cL + HAND_PAD;
  const xf = lhs ? g.cL + HAND_PAD : g.cL + g.cW - HAND_PAD;
  return common(g, xs, xn, xf, lhs);
}

function common(g: BranchGeometry, xs: number, xn: number, xf: number, lhs: boolean): Ends {
  return {
    xs, xn, xf, lhs,
    xm: xs + (xn - xs) / 2,
    pc: g.pT + g.pH / 2,
    pb: g.pT + g.pH,
    cc: g.cT + g.cH / 2,
    cb: g.cT + g.cH,
  };
}

/** How a style strokes its top-down branches: right angles, rounded ones, a curve, or sketchily. */
type DownStroke = "square" | "rounded" | "curve" | "rough";

/**
 * A top-down branch: like the default style's, from the middle of the parent's bottom edge to the
 * middle of the child's top edge, so that the map reads as a tree; each style keeps its own stroke.
 */
function downBranch(g: BranchGeometry, stroke: DownStroke): string {
  const x1 = g.pL + g.pW / 2;
  const y1 = g.pT + g.pH;
  const x2 = g.cL + g.cW / 2;
  const y2 = g.cT;
  if (stroke === "rounded") return downBranchPath(x1, y1, x2, y2, 10);
  if (x1 === x2 && stroke !== "rough") return pathData("M", x1, y1, "V", y2);
  const ym = (y1 + y2) / 2;
  if (stroke === "square") return pathData("M", x1, y1, "V", ym, "H", x2, "V", y2);
  const curve = pathData("M", x1, y1, "C", x1, ym, x2, ym, x2, y2);
  return stroke === "curve" ? curve : roughen(curve, x1, y1, x2, y2);
}

/** A style's generator that draws top-down branches with `stroke` and all others with `side`. */
function withDown(stroke: DownStroke, side: (g: BranchGeometry) => string): (g: BranchGeometry) => string {
  return (g) => (g.direction === "down" ? downBranch(g, stroke) : side(g));
}

/** A branch style: its generators (none for `default`) and CSS variables. */
export interface BranchStyle {
  generateMainBranch?: (g: BranchGeometry) => string;
  generateSubBranch?: (g: BranchGeometry) => string;
  cssVar: Record<string, string>;
}

/** The seven branch styles by key. */
export const branchStyles: Readonly<Record<string, BranchStyle>> = {
  default: { cssVar: { "--main-border": "" } },
  handDrawn: {
    generateMainBranch: withDown("rough", (g) => {
      const e = mainEnds(g);
      return roughBranchPath(e.xs, e.pc, e.xn, e.cb + HAND_DROP, e.xf, g.direction);
    }),
    generateSubBranch: withDown("rough", (g) => {
      const e = subEnds(g);
      return roughBranchPath(e.xs, e.pb + (g.isFirst ? HAND_DROP : 0), e.xn, e.cb, e.xf, g.direction);
    }),
    cssVar: { ...flatBranchCssVar, "--main-gap-x": "85px", "--hand-gap-x": "24px" },
  },
  markmap: {
    generateMainBranch: withDown("curve", (g) => {
      const { xs, pc, xm, cb, xn, xf } = mainEnds(g);
      return pathData("M", xs, pc, "C", xm, pc, xm, cb, xn, cb, "H", xf);
    }),
    generateSubBranch: withDown("curve", (g) => {
      const { xs, pb, xm, cb, xn, xf } = subEnds(g);
      return pathData("M", xs, pb, "C", xm, pb, xm, cb, xn, cb, "H", xf);
    }),
    cssVar: { ...flatBranchCssVar },
  },
  straightUnderline: {
    generateMainBranch: withDown("square", (g) => {
      const { xs, pc, xm, cb, xn, xf } = mainEnds(g);
      return pathData("M", xs, pc, "H", xm, "V", cb, "H", xn, "H", xf);
    }),
    generateSubBranch: withDown("square", (g) => {
      const { xs, pb, xm, cb, xn, xf } = subEnds(g);
      return pathData("M", xs, pb, "H", xm, "V", cb, "H", xn, "H", xf);
    }),
    cssVar: { ...flatBranchCssVar },
  },
  straight: {
    generateMainBranch: withDown("square", (g) => {
      const { xs, pc, xm, cc, xn } = mainEnds(g);
      return pathData("M", xs, pc, "H", xm, "V", cc, "H", xn);
    }),
    generateSubBranch: withDown("square", (g) => {
      const { xs, pc, xm, cc, xn } = subEnds(g);
      return pathData("M", xs, pc, "H", xm, "V", cc, "H", xn);
    }),
    cssVar: { ...flatBranchCssVar },
  },
  roundedUnderline: {
    generateMainBranch: withDown("rounded", (g) => {
      const { xs, pc, xn, cb, xm, xf } = mainEnds(g);
      return roundedElbowPath(xs, pc, xn, cb, xm) + " " + pathData("H", xf);
    }),
    generateSubBranch: withDown("rounded", (g) => {
      const { xs, pb, xn, cb, xm, xf } = subEnds(g);
      return roundedElbowPath(xs, pb, xn, cb, xm) + " " + pathData("H", xf);
    }),
    cssVar: { ...flatBranchCssVar },
  },
  rounded: {
    generateMainBranch: withDown("rounded", (g) => {
      const { xs, pc, xn, cc, xm } = mainEnds(g);
      return roundedElbowPath(xs, pc, xn, cc, xm);
    }),
    generateSubBranch: withDown("rounded", (g) => {
      const { xs, pc, xn, cc, xm } = subEnds(g);
      return roundedElbowPath(xs, pc, xn, cc, xm);
    }),
    cssVar: { ...flatBranchCssVar },
  },
};

/** Applies a theme name, a branch style and a text colour to an engine and records them in `meta`. */
export function applyMapStyle(zt: Zentrove, themeName: string, styleKey: string, preview?: boolean, textColor?: string): void {
  const name = themeName || zt.theme?.name;
  const base: Theme = (name && themesByName[name]) || zt.theme;
  const style = branchStyles[styleKey] ?? branchStyles.default;
  const color = textColor !== undefined ? textColor : zt.meta?.textColor;
  const cssVar: Record<string, string> = { ...(base.cssVar ?? {}), ...style.cssVar };
  if (color) {
    cssVar["--root-color"] = color;
    cssVar["--main-color"] = color;
    cssVar["--color"] = color;
  }
  if (preview) {
    cssVar["--map-padding"] = "10px";
    cssVar["--main-gap-x"] = "10px";
    cssVar["--main-gap-y"] = "10px";
    cssVar["--hand-gap-x"] = "0px";
  }
  const theme: Theme = { ...base, cssVar };
  if (style.generateMainBranch) theme.generateMainBranch = style.generateMainBranch;
  else delete theme.generateMainBranch;
  if (style.generateSubBranch) theme.generateSubBranch = style.generateSubBranch;
  else delete theme.generateSubBranch;
  zt.container.setAttribute("data-branch-style", styleKey === "default" ? "" : styleKey);
  zt.changeTheme(theme);
  const meta = { ...(zt.meta ?? {}), branchStyle: styleKey };
  if (color) meta.textColor = color;
  else delete meta.textColor;
  zt.meta = meta;
}
