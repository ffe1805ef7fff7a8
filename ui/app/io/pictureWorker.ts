//! The encoding of a map picture off the page's thread: the bands come in as bitmaps and are laid
//! into a canvas of the picture's size, which is then encoded as JPEG or WEBP (by the web view's
//! encoder, or by libwebp built to WebAssembly where the web view has none for WEBP).

/// <reference lib="webworker" />

import type { PictureRequest, PictureAnswer } from "./pictureJob";

let canvas: OffscreenCanvas | null = null;
let ctx: OffscreenCanvasRenderingContext2D | null = null;

const answer = (message: PictureAnswer) => (self as unknown as DedicatedWorkerGlobalScope).postMessage(message);

self.onmessage = async (event: MessageEvent<PictureRequest>) => {
  const m = event.data;
  try {
    if (m.kind === "start") {
      canvas = new OffscreenCanvas(m.width, m.height);
      ctx = canvas.getContext("2d");
      if (!ctx) throw new Error("canvas 2d context is not available");
      answer({ kind: "ready" });
    } else if (m.kind === "band") {
      ctx!.drawImage(m.bitmap, 0, m.y);
      m.bitmap.close();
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
