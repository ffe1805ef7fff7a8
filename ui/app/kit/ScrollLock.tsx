//! The page's scroll lock, held for the page's whole life.

import { RemoveScrollBar } from "react-remove-scroll-bar";

/**
 * Holds the body's scroll lock, which every modal layer of the kit (dialogs, sheets, menus, selects)
 * otherwise takes when it opens and drops when it closes. Mounted once at the interface's root.
 *
 * The interface's body never scrolls (each page scrolls inside its own frame), so the lock changes
 * nothing on screen. Taken and dropped, though, it adds a style sheet and removes it again, and the
 * web view restyles every element of the page for a removed sheet: half a second under a map of
 * 10,000 topics each time a dialog or menu closed. Held, the lock only counts its takers up and
 * down, and its sheet stays.
 */
export function HeldScrollLock() {
  return <RemoveScrollBar />;
}
