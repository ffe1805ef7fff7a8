//! The map's font carried inside its picture: the picture is drawn apart from the page and sees
//! none of the page's loaded faces, so the face travels inline as a style element.

import { getInlineFontFace } from "@app/fonts/cjkFonts";

/** The face to inline: `given` when the caller names one (null for none), else the map's font's. */
export async function pictureFontCss(fontFamily: string | undefined, given: string | null | undefined): Promise<string | null> {
  return given !== undefined ? given : await getInlineFontFace(fontFamily);
}

/** Puts the face into the picture's host, where the clone's text finds it. */
export function inlineFontFace(host: HTMLElement, fontCss: string | null): void {
  if (!fontCss) return;
  const style = document.createElement("style");
  style.textContent = fontCss;
  host.appendChild(style);
}
