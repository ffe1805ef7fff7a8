//! How an inline editor over the map (a topic's text, an arrow's or a summary's label) ends, and
//! where the keyboard goes then: the one rule both editors follow.
//!
//! The editor ends when the user takes the focus elsewhere or asks it to (Enter, Tab, Escape, a
//! save, a drag), never because the window went away: the web view blurs the focused element when
//! its window loses the focus and gives the focus back to it when the window returns, so an editor
//! that closed on that blur left the keyboard with nothing once the window was back. An editor that
//! ends without the focus going anywhere else leaves the keyboard with the map (`keyboardHome`),
//! where it was before the editor opened.
import type { Zentrove } from "../Zentrove";
import { keepKeyboardHome } from "../keyboard/keyboardHome";

type End = (keyboardToMap: boolean) => void;

const ends = new WeakMap<Element, End>();

/**
 * Watches an open editor `box` over `zt`'s map: `close` keeps (or drops) its text and removes it,
 * once, when the editor ends. Answers the end, for the editor's own keys.
 */
export function watchInlineEditor(zt: Zentrove, box: HTMLElement, close: () => void): End {
  let ended = false;
  const end: End = (keyboardToMap) => {
    if (ended) return;
    ended = true;
    ends.delete(box);
    close();
    if (keyboardToMap) zt.container?.focus({ preventScroll: true });
  };
  ends.set(box, end);
  box.addEventListener("blur", (e: FocusEvent) => {
    if (ended) return;
    // Still the page's focused element: the window lost the focus, and the box gets it back with it.
    if (box.isConnected && document.activeElement === box) return;
    end(false);
    // Focus taken to no field (a press on the bare page, a blur by a script): the map keeps the keys.
    // Said here: the box is off the page by now, so its focusout never reaches the map's own rule.
    if (e.relatedTarget === null) keepKeyboardHome(zt);
  });
  return end;
}

/**
 * Ends the open inline editor of `zt`, if any, keeping its text, whether or not the window has the
 * focus; with `keyboardToMap` the map takes the keyboard. Answers whether an editor was open.
 */
export function finishInlineEdit(zt: Zentrove, keyboardToMap: boolean): boolean {
  const box = zt.nodes?.querySelector(":scope > #input-box");
  const end = box ? ends.get(box) : undefined;
  if (!end) return false;
  end(keyboardToMap);
  return true;
}
