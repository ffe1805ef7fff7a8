//! Where the keyboard goes when it falls from the map to nothing. The map's keys (Tab, Enter, the
//! arrows…) reach it only while its container or something in it has the focus. A press on a control
//! that takes no focus (a toolbar button, a bare part of a panel), an editor taken off the page or a
//! blur by a script leaves the focus with the page itself, and the next Tab walked the page's buttons
//! and Enter pressed one. A map that had the keyboard keeps it then; only another field takes it away.
import type { Zentrove } from "../Zentrove";

// Maps the host has set aside from the keyboard (a view over them takes the keys).
const aside = new WeakSet<Zentrove>();

/**
 * Sets the map aside from the keyboard (`true`: it lets the focus go and takes nothing back) or
 * gives it its keyboard home again.
 */
export function setKeyboardAside(zt: Zentrove, on: boolean): void {
  if (on) aside.add(zt);
  else aside.delete(zt);
}

/**
 * After a blur to no field: once the focus has settled, the map takes the keyboard back unless
 * something holds it, the window went away or the map is set aside.
 */
export function keepKeyboardHome(zt: Zentrove): void {
  const container = zt.container;
  queueMicrotask(() => {
    if (aside.has(zt) || !container || !container.isConnected || !document.hasFocus()) return;
    const now = document.activeElement;
    if (now === null || now === document.body || now === document.documentElement) container.focus({ preventScroll: true });
  });
}

/** Installs the rule on the map's container; answers its removal. */
export function installKeyboardHome(zt: Zentrove): () => void {
  const container = zt.container;
  const onFocusOut = (e: FocusEvent) => {
    // Another field took the focus: it keeps it.
    if (e.relatedTarget === null) keepKeyboardHome(zt);
  };
  container.addEventListener("focusout", onFocusOut);
  return () => container.removeEventListener("focusout", onFocusOut);
}
