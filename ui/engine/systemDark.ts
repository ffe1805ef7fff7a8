//! The operating system's colour scheme, as the page's media query reports it.

/** Whether the operating system prefers a dark colour scheme right now; false where the page cannot tell. */
export function systemPrefersDark(): boolean {
  try {
    return typeof window !== "undefined" && !!window.matchMedia?.("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}
