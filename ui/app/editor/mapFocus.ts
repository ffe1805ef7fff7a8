//! Where the keyboard goes when a dialog of the editor closes.

import { getEditorInstance } from "@app/stores";

/**
 * `onCloseAutoFocus` of an editor dialog: the map takes the keyboard focus. The dialogs open from
 * keys and have no trigger to return to, so the focus fell to the page and the map's keys did nothing.
 */
export function focusMapOnClose(event: Event): void {
  event.preventDefault();
  getEditorInstance()?.container?.focus();
}
