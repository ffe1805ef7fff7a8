//! A card's preview: the stored picture of this map version, or a hidden read-only engine that
//! draws the map once and stores its picture, in its turn among the page's cards (queuePicture).
//! Framework-free, so the card only starts and stops it.

import { Zentrove } from "@engine/index";
import { applyMapStyle } from "@engine/styles";
import type { MapData, NodeObj } from "@engine/types";
import { restoreMapFont, getInlineFontFace } from "@app/fonts/cjkFonts";
import { createImageProxy } from "@app/editor/imageProxy";
import { getEditorSlot } from "@app/editor/slots";
import type { MapFile } from "@app/library/types";
import { queuePicture } from "@app/library/listingSpeed";
import { nextTask } from "@app/io/slices";
import { SNAPSHOT_DELAY_MS, findSnapshot, renderSnapshot, saveSnapshot, snapshotFileName } from "./snapshots";

/** What the preview tells its card. */
export interface PreviewView {
  setPicture(url: string | null): void;
  setBusy(busy: boolean): void;
}

/** The topics of a map's tree. */
function topicCount(root: NodeObj | undefined): number {
  let count = 0;
  const walk = (node: NodeObj | undefined) => {
    if (!node) return;
    count += 1;
    if (Array.isArray(node.children)) node.children.forEach(walk);
  };
  walk(root);
  return count;
}

/** Counts engines the previews created (tests and the benchmark read it). */
export const previewStats = { engines: 0 };

/**
 * Starts the preview of `map` on `host`; the answer stops it (and destroys its engine). With
 * `disableSnapshot` the live render stays visible and no picture is read or written. `stored` is the
 * URL of this version's picture when it is known already; nothing is asked or drawn then.
 */
export function startPreview(host: HTMLElement, map: MapFile, disableSnapshot: boolean, view: PreviewView, stored?: string): () => void {
  let stopped = false;
  let engine: Zentrove | null = null;
  let unqueue: (() => void) | null = null;
  // A picture being drawn when the card goes is given up at its next step: the page that follows
  // (the editor, say) would otherwise wait for slices and a canvas nobody looks at.
  const drawing = new AbortController();
  // Resolves when the card goes, so its place in the picture queue is freed at once.
  let stop: () => void = () => undefined;
  const gone = new Promise<void>((resolve) => (stop = resolve));
  const fileName = snapshotFileName(map.id, map.updatedAt);
  const content = map.content as MapData;
  const fontId = content?.meta?.fontFamily;

  const makeSnapshot = async (zt: Zentrove) => {
    try {
      const existing = await findSnapshot(fileName);
      if (stopped) return;
      if (existing) {
        view.setPicture(existing);
        return;
      }
      const fontCss = await getInlineFontFace(fontId);
      if (stopped || !zt.nodes) return;
      const picture = await renderSnapshot(zt, fontCss, drawing.signal);
      if (stopped || picture.size === 0) return;
      const url = await saveSnapshot(picture, fileName);
      if (!stopped) view.setPicture(url);
    } catch (error) {
      if (!stopped) console.error("Failed to make the map's snapshot", error);
    } finally {
      if (!stopped) view.setBusy(false);
    }
  };

  const drawLive = async () => {
    previewStats.engines += 1;
    const zt = new Zentrove({
      el: host,
      editable: false,
      keypress: false,
      markdown: getEditorSlot("markdown"),
      imageProxy: createImageProxy(() => map.id),
    });
    engine = zt;
    await restoreMapFont(zt, fontId, false);
    if (stopped) return;
    // The map's style is applied before its first drawing, so the preview is drawn once. The start
    // gives the page a frame between steps: in one piece it held a frame for up to 75 ms, and with
    // a task between steps the web view drew no frame between them either.
    const refused = await zt.init(
      content,
      (started) => {
        applyMapStyle(started, content.theme?.name ?? started.theme?.name ?? "", content.meta?.branchStyle ?? "default");
      },
      nextTask,
    );
    if (stopped) return;
    if (refused) throw refused;
    if (disableSnapshot) return;
    await Promise.race([new Promise((r) => setTimeout(r, SNAPSHOT_DELAY_MS)), gone]);
    if (!stopped) await makeSnapshot(zt);
  };

  const run = async () => {
    if (!host.isConnected) return;
    if (stored && !disableSnapshot) {
      view.setPicture(stored);
      view.setBusy(false);
      return;
    }
    if (disableSnapshot) {
      view.setBusy(false);
      await drawLive();
      return;
    }
    const found = await findSnapshot(fileName);
    if (stopped) return;
    if (found) {
      view.setPicture(found);
      return;
    }
    view.setPicture(null);
    view.setBusy(true);
    // The hidden engine and its picture wait for their turn among the page's cards.
    unqueue = queuePicture(host, topicCount(content?.nodeData), () =>
      Promise.race([
        drawLive().catch((error) => {
          console.error("Failed to draw the map's preview", error);
          if (!stopped) view.setBusy(false);
        }),
        gone,
      ]),
    );
  };

  run().catch((error) => {
    console.error("Failed to draw the map's preview", error);
    if (!stopped) view.setBusy(false);
  });

  return () => {
    stopped = true;
    stop();
    drawing.abort();
    unqueue?.();
    if (engine) {
      try {
        engine.destroy();
      } catch (error) {
        console.error("Failed to destroy a preview engine", error);
      }
      engine = null;
    }
  };
}
