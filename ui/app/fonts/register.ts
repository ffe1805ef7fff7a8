//! Hands the font manager to the editor: the map's font is restored when a map opens, and the top
//! menu's Font submenu lists the installed fonts and switches the map's font.

import { registerEditorSlot, type EditorFonts } from "@app/editor/slots";
import { restoreMapFont, switchMapFont } from "./cjkFonts";
import { listAllFonts, listInstalledFontIds } from "./localFonts";

/**
 * The editor's view of the font manager: the manager's own functions, so that every argument the
 * editor passes (the lists' force flag among them) reaches them.
 */
export const editorFonts: EditorFonts = { restoreMapFont, switchMapFont, listAllFonts, listInstalledFontIds };

/** Fills the editor's "fonts" slot; the answer empties it again. */
export function registerMapFonts(): () => void {
  return registerEditorSlot("fonts", editorFonts);
}
