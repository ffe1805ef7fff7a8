//! A JPEG or WEBP picture from its bands: laid together and encoded in a worker where the web view
//! gives one, else on a canvas of the picture's size. Where the web view has no WEBP encoder, the
//! worker or the page falls back on our own (webpEncoder.ts); a web view without an encoder for the
//! format answers a PNG, which is refused rather than saved under the chosen name.

import type { BandPainter } from "@app/io/bandPainter";
import { PictureJob } from "@app/io/pictureJob";
import { encodeWebp } from "@app/io/webpEncoder";
import { JPEG_MAX_SIDE, WEBP_MAX_SIDE } from "@app/io/pictureLimits";

/** Whether the web view's canvas encodes the type rather than answering a PNG for it. */
function canvasEncodes(type: string): Promise<boolean> {
  const probe = document.createElement("canvas");
  probe.width = 1;
  probe.height = 1;
  return new Promise((resolve) => probe.toBlob((blob) => resolve(blob?.type === type), type));
}

/**
 * The picture the bands draw, `pixelWidth` × `pixelHeight`, encoded as `format` at `quality` (0 to
 * 1); rejected with the picture's size when the format cannot hold it, and with a plain refusal when
 * the system cannot encode the format.
 */
export async function encodedLossy(
  bands: BandPainter,
  format: "jpeg" | "webp",
  pixelWidth: number,
  pixelHeight: number,
  quality: number,
  signal: AbortSignal | undefined,
): Promise<Blob> {
  const largest = format === "webp" ? WEBP_MAX_SIDE : JPEG_MAX_SIDE;
  if (pixelWidth > largest || pixelHeight > largest) {
    throw new Error(
      `The picture is ${pixelWidth} × ${pixelHeight} pixels; a ${format.toUpperCase()} picture holds at most ${largest} pixels a side. PNG and PDF hold it`,
    );
  }
  const refusal = `This system cannot encode ${format.toUpperCase()} images`;
  // The bands go to a worker, which lays them together and encodes them off the page's thread.
  const job = await PictureJob.start(pixelWidth, pixelHeight);
  if (job) {
    let blob: Blob | null;
    try {
      const nativeWebp = format === "webp" && (await canvasEncodes("image/webp"));
      await bands.toWorker(job);
      blob = await job.encode(format, quality, nativeWebp);
    } catch (cause) {
      job.stop();
      if (format === "webp" && !(cause instanceof DOMException && cause.name === "AbortError") && !signal?.aborted) throw new Error(refusal, { cause });
      throw cause;
    }
    if (!blob) throw new Error(refusal);
    return blob;
  }
  const canvas = document.createElement("canvas");
  canvas.width = pixelWidth;
  canvas.height = pixelHeight;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("canvas 2d context is not available");
  await bands.paint(ctx);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, `image/${format}`, quality));
  if (!blob) throw new Error("canvas.toBlob returned null");
  if (blob.type === `image/${format}`) return blob;
  // A web view without an encoder for the format answers a PNG instead; under the chosen name that
  // would be a file of the wrong kind, reported as a success. WEBP has an encoder of our own.
  if (format !== "webp") throw new Error(refusal);
  try {
    return await encodeWebp(ctx.getImageData(0, 0, canvas.width, canvas.height), quality);
  } catch (cause) {
    throw new Error(refusal, { cause });
  }
}
