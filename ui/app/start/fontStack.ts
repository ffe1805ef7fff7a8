//! The interface's font stack without the families this system lacks in front of the first one it
//! has. The web view looks each missing family up again for every size and weight it draws (about
//! two milliseconds each here), and the stack names six such families before the one it finds
//! (Arial): the first screen's first style resolution spent most of its 50 ms on them. A missing
//! family draws nothing, so the text looks exactly as before. The core answers from fontconfig, where
//! the web view finds its fonts, so the page itself looks nothing up.

import { fontsInstalled } from "@app/shell/core";

/** Names that always resolve to a font, where a stack stops searching. */
const GENERIC = new Set([
  "serif",
  "sans-serif",
  "monospace",
  "cursive",
  "fantasy",
  "system-ui",
  "ui-serif",
  "ui-sans-serif",
  "ui-monospace",
  "ui-rounded",
  "math",
  "emoji",
  "fangsong",
]);

/** The families of a CSS font-family list, as written (quotes kept). */
export function fontFamilies(stack: string): string[] {
  const out: string[] = [];
  let current = "";
  let quote: string | null = null;
  for (const ch of stack) {
    if (quote) {
      current += ch;
      if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") {
      current += ch;
      quote = ch;
    } else if (ch === ",") {
      out.push(current.trim());
      current = "";
    } else current += ch;
  }
  if (current.trim()) out.push(current.trim());
  return out.filter(Boolean);
}

/**
 * The name a family as written in a stack stands for: quotes taken off, runs of spaces in an
 * unquoted name made one; null for what this reader does not take apart (escapes).
 */
export function familyName(written: string): string | null {
  if (written.includes("\\")) return null;
  const quoted = /^(["'])(.*)\1$/.exec(written);
  if (quoted) return quoted[2];
  if (/["']/.test(written)) return null;
  return written.replace(/\s+/g, " ");
}

/**
 * The stack from its first family that the system has (or its first generic name) on, unchanged;
 * the whole stack when none is found. `installed` answers for the names before the first generic
 * one, in order; a family whose name cannot be read counts as installed.
 */
export async function narrowFontStack(stack: string, installed: (names: string[]) => Promise<boolean[]>): Promise<string> {
  const families = fontFamilies(stack);
  let end = families.findIndex((family) => GENERIC.has(family.toLowerCase()));
  if (end < 0) end = families.length;
  const names = families.slice(0, end).map(familyName);
  const unreadable = names.indexOf(null);
  const asked = (unreadable < 0 ? names : names.slice(0, unreadable)) as string[];
  if (asked.length === 0) return stack;
  const answers = await installed(asked);
  let first = answers.findIndex((yes) => yes !== false);
  if (first < 0) first = answers.length === asked.length ? asked.length : 0;
  if (first === 0 || first >= families.length) return stack;
  return families.slice(first).join(", ");
}

/** The custom property of the interface's sans-serif stack (the style sheet's `--font-sans`). */
export const INTERFACE_FONT_PROPERTY = "--font-sans";

/**
 * Sets the interface's font stack on the root element to the narrowed one. Needs the style sheet
 * loaded; leaves the stack as it is when the core cannot tell.
 */
export async function narrowInterfaceFonts(root: HTMLElement = document.documentElement): Promise<void> {
  // About a millisecond here; walking the style rules for the declaration instead took five.
  const stack = getComputedStyle(root).getPropertyValue(INTERFACE_FONT_PROPERTY).trim();
  if (!stack) return;
  try {
    const narrowed = await narrowFontStack(stack, fontsInstalled);
    if (narrowed !== stack) root.style.setProperty(INTERFACE_FONT_PROPERTY, narrowed);
  } catch (error) {
    console.warn("The installed fonts are unknown; the font stack stays whole", error);
  }
}
