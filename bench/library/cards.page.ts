//! Loaded into the running window by cards.mjs: the library's first visit timed in the page, and
//! its floor, the same maps' card pictures drawn back to back by the same code with nothing around.

import { Zentrove } from "@engine/index";
import { applyMapStyle } from "@engine/styles";
import type { MapData } from "@engine/types";
import { renderSnapshot } from "@features/pages/snapshots";

/**
 * Navigates to the library and resolves when `count` cards show their pictures: ms from the
 * navigation, and the longest time between two frames meanwhile.
 */
async function firstVisit(count: number): Promise<{ ms: number; longestFrame: number; longestAt: number; cardsBefore: number }> {
  let longestFrame = 0;
  let longestAt = 0;
  let cardsBefore = 0;
  let last = performance.now();
  let on = true;
  const pictures = () => [...document.querySelectorAll<HTMLImageElement>('[data-testid="card-picture"]')];
  const frame = () => {
    const now = performance.now();
    if (now - last > longestFrame) {
      longestFrame = now - last;
      // Where the frame fell: its start after the navigation, and how many cards showed then.
      longestAt = last - t0;
      cardsBefore = pictures().filter((p) => p.complete && p.naturalWidth > 0).length;
    }
    last = now;
    if (on) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const t0 = performance.now();
  history.pushState({}, "", "/maps");
  dispatchEvent(new PopStateEvent("popstate"));
  const shown = () => {
    const all = pictures();
    return all.length >= count && all.every((p) => p.complete && p.naturalWidth > 0);
  };
  await new Promise<void>((resolve, reject) => {
    const step = () => {
      if (shown()) return resolve();
      if (performance.now() - t0 > 120_000) return reject(new Error("timed out waiting for the cards' pictures"));
      setTimeout(step, 5);
    };
    step();
  });
  const ms = performance.now() - t0;
  on = false;
  return { ms, longestFrame, longestAt, cardsBefore };
}

/**
 * The maps' card pictures drawn one after another, each by a hidden engine of its own, as a card
 * draws it: ms in all, and the longest of the engines' starts (one task each: taking the map in and
 * building and styling its elements).
 */
async function alone(maps: MapData[]): Promise<{ ms: number; longestInit: number }> {
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;left:0;top:0;width:240px;height:240px;opacity:0;pointer-events:none";
  document.body.appendChild(host);
  const t0 = performance.now();
  let longestInit = 0;
  try {
    for (const content of maps) {
      const el = document.createElement("div");
      el.style.cssText = "width:100%;height:100%";
      host.appendChild(el);
      const zt = new Zentrove({ el, editable: false, keypress: false });
      const started = performance.now();
      const refused = await zt.init(JSON.parse(JSON.stringify(content)) as MapData, (started) => {
        applyMapStyle(started, content.theme?.name ?? started.theme?.name ?? "", content.meta?.branchStyle ?? "default");
      });
      longestInit = Math.max(longestInit, performance.now() - started);
      if (refused) throw refused;
      const picture = await renderSnapshot(zt, null);
      if (picture.size === 0) throw new Error("an empty picture");
      zt.destroy();
      el.remove();
    }
    return { ms: performance.now() - t0, longestInit };
  } finally {
    host.remove();
  }
}

declare global {
  interface Window {
    __ztCardsBench?: Record<string, (...args: never[]) => unknown>;
  }
}
window.__ztCardsBench = { firstVisit, alone };
