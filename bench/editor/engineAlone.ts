//! Page helpers the editor benches share: waiting for painted frames, and the engine alone on a host
//! of its own over the program's page.

import { Zentrove } from "@engine/index";

/** Resolves in the next frame's callbacks. */
export const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** Resolves once the frame after the current one has been drawn. */
export const painted = async () => {
  await frame();
  await frame();
};

/** A host over the program's page, put in the page, and the element inside it that the engine gets. */
export function engineHost(): { host: HTMLElement; el: HTMLDivElement } {
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;inset:0;z-index:100;background:#fff";
  // The engine makes its element a positioned box in the page's flow (below the program's page, out
  // of sight, where the browser drew none of it): it gets an element of its own inside the frame.
  const el = document.createElement("div");
  el.style.cssText = "width:100%;height:100%";
  host.appendChild(el);
  document.body.appendChild(host);
  return { host, el };
}

/** An engine on `el` with the editor's options that matter to the benches; not yet given a map. */
export function aloneEngine(el: HTMLDivElement): Zentrove {
  return new Zentrove({ el, theme: Zentrove.THEME, contextMenu: false, toolBar: false, allowUndo: true, scaleMax: 3 });
}
