//! The encoding of a map picture off the page's thread: the bands' pixels come in as rows, top to
//! bottom. For JPEG and WEBP they are laid into a canvas of the picture's size, which is then encoded
//! (by the web view's encoder, or by libwebp built to WebAssembly where the web view has none for
//! WEBP); for PNG they are filtered and compressed as they come.

/// <reference lib="webworker" />

import type { PictureRequest, PictureAnswer } from "./pictureJob";
import { PngWriter } from "./pngStream";

let canvas: OffscreenCanvas | null = null;
let png: PngWriter | null = null;
let ctx: OffscreenCanvasRenderingContext2D | null = null;
/** The canvas's next row to be laid. */
let nextRow = 0;

const answer = (message: PictureAnswer) => (self as unknown as DedicatedWorkerGlobalScope).postMessage(message);

self.onmessage = async (event: MessageEvent<PictureRequest>) => {
  const m = event.data;
  try {
    if (m.kind === "start") {
      canvas = new OffscreenCanvas(m.width, m.height);
      ctx = canvas.getContext("2d");
      if (!ctx) throw new Error("canvas 2d context is not available");
      nextRow = 0;
      answer({ kind: "ready" });
    } else if (m.kind === "png") {
      png = new PngWriter(m.width, m.height, m.channels);
      answer({ kind: "ready" });
    } else if (m.kind === "rows") {
      if (png) {
        await png.addRows(m.rgba, m.rows);
      } else {
        ctx!.putImageData(new ImageData(m.rgba, canvas!.width, m.rows), 0, nextRow);
        nextRow += m.rows;
      }
      answer({ kind: "taken" });
    } else if (m.kind === "finish") {
      answer({ kind: "done", blob: await png!.finish() });
    } else {
      const type = `image/${m.format}`;
      if (m.format !== "webp" || m.nativeWebp) {
        const blob = await canvas!.convertToBlob({ type, quality: m.quality });
        if (blob.type === type) return answer({ kind: "done", blob });
        if (m.format !== "webp") return answer({ kind: "refused" });
      }
      const { default: encode } = await import("@jsquash/webp/encode.js");
      const bytes = await encode(ctx!.getImageData(0, 0, canvas!.width, canvas!.height), { quality: Math.round(m.quality * 100) });
      answer({ kind: "done", blob: new Blob([bytes], { type }) });
    }
  } catch (error) {
    answer({ kind: "failed", message: error instanceof Error ? error.message : String(error) });
  }
};
