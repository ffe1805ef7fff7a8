//! Hands the font manager to the editor: the map's font is restored when a map opens, and the top
//! menu's Font submenu lists the installed fonts and switches the map's font.

import { registerEditorSlot, type EditorFonts } from "@app/editor/slots";
import { restoreMapFont, switchMapFont } from "./cjkFonts";
import { listAllFonts, listInstalledFontIds } from "./localFonts";

/** The editor's view of the font manager. */
export const editorFonts: EditorFonts = {
  restoreMapFont: (zti, fontId) => restoreMapFont(zti, fontId),
  switchMapFont: (zti, fontId) => switchMapFont(zti, fontId),
  listAllFonts: () => listAllFonts(),
  listInstalledFontIds: () => listInstalledFontIds(),
};

/** Fills the editor's "fonts" slot; the answer empties it again. */
export function registerMapFonts(): () => void {
  return registerEditorSlot("fonts", editorFonts);
}
