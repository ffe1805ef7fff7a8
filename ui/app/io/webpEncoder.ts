//! WEBP from a canvas's pixels, for web views whose canvas cannot encode WEBP itself: libwebp built
//! to WebAssembly, loaded on the first WEBP asked for.

/** The pixels encoded as WEBP; `quality` from 0 to 1, as canvas.toBlob takes it. */
export async function encodeWebp(pixels: ImageData, quality: number): Promise<Blob> {
  const { default: encode } = await import("@jsquash/webp/encode.js");
  const bytes = await encode(pixels, { quality: Math.round(quality * 100) });
  return new Blob([bytes], { type: "image/webp" });
}
