//! A PNG written a band of rows at a time: the rows go through the web view's own deflate
//! (CompressionStream) as they come, so no step holds the page for the whole picture and no canvas
//! of the picture's full size is needed.

import { joinBytes } from "./bytes";

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(parts: Uint8Array[]): number {
  let c = 0xffffffff;
  for (const part of parts) for (let i = 0; i < part.length; i++) c = crcTable[(c ^ part[i]!) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array[] {
  const head = new Uint8Array(8);
  const view = new DataView(head.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) head[4 + i] = type.charCodeAt(i);
  const tail = new Uint8Array(4);
  new DataView(tail.buffer).setUint32(0, crc32([head.subarray(4), data]));
  return [head, data, tail];
}

const SIGNATURE = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** Writes a PNG of `width` × `height` pixels; `channels` 3 (RGB, every pixel opaque) or 4 (RGBA). */
export class PngWriter {
  private readonly writer: WritableStreamDefaultWriter<BufferSource>;
  private readonly compressed: Uint8Array[] = [];
  private readonly reading: Promise<void>;
  private rowsWritten = 0;

  constructor(
    readonly width: number,
    readonly height: number,
    readonly channels: 3 | 4,
  ) {
    const stream = new CompressionStream("deflate");
    this.writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    this.reading = (async () => {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        this.compressed.push(value);
      }
    })();
  }

  /** Adds the next rows from canvas pixels (RGBA, `rows` × `width`); resolves when they are taken. */
  async addRows(rgba: Uint8ClampedArray, rows: number): Promise<void> {
    const { width, channels } = this;
    const stride = width * channels;
    const raw = new Uint8Array(rows * (stride + 1));
    for (let y = 0; y < rows; y++) {
      // Filter "Sub": each byte less the one a pixel to its left, which flat runs turn into zeros.
      const out = y * (stride + 1);
      raw[out] = 1;
      const src = y * width * 4;
      if (channels === 4) {
        for (let i = 0; i < stride; i++) raw[out + 1 + i] = (rgba[src + i]! - (i >= 4 ? rgba[src + i - 4]! : 0)) & 0xff;
      } else {
        let pr = 0;
        let pg = 0;
        let pb = 0;
        for (let x = 0, o = out + 1, s = src; x < width; x++, o += 3, s += 4) {
          const r = rgba[s]!;
          const g = rgba[s + 1]!;
          const b = rgba[s + 2]!;
          raw[o] = (r - pr) & 0xff;
          raw[o + 1] = (g - pg) & 0xff;
          raw[o + 2] = (b - pb) & 0xff;
          pr = r;
          pg = g;
          pb = b;
        }
      }
    }
    this.rowsWritten += rows;
    await this.writer.write(raw);
  }

  /** The finished file. */
  async finish(): Promise<Blob> {
    if (this.rowsWritten !== this.height) throw new Error(`The picture has ${this.rowsWritten} of its ${this.height} rows`);
    await this.writer.close();
    await this.reading;
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, this.width);
    view.setUint32(4, this.height);
    header[8] = 8;
    header[9] = this.channels === 4 ? 6 : 2;
    const parts: Uint8Array[] = [SIGNATURE, ...chunk("IHDR", header)];
    for (const data of this.compressed) if (data.length > 0) parts.push(...chunk("IDAT", data));
    parts.push(...chunk("IEND", new Uint8Array(0)));
    return new Blob(parts as BlobPart[], { type: "image/png" });
  }

  /** Ends the stream without a file. */
  abort(reason: unknown): void {
    void this.writer.abort(reason).catch(() => undefined);
  }
}

/** What a PNG's header says, and its compressed rows: the IDAT chunks' data joined. */
export interface PngImageData {
  width: number;
  height: number;
  bitDepth: number;
  colourType: number;
  interlaced: boolean;
  /** The zlib stream of the filtered rows. */
  data: Uint8Array;
}

/** Reads a PNG's chunks (nothing is decompressed). */
export function readPngChunks(bytes: Uint8Array): PngImageData {
  for (let i = 0; i < 8; i++) if (bytes[i] !== SIGNATURE[i]) throw new Error("The map picture is no PNG");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let header: Omit<PngImageData, "data"> | null = null;
  const idat: Uint8Array[] = [];
  for (let at = 8; at + 8 <= bytes.length; ) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(bytes[at + 4]!, bytes[at + 5]!, bytes[at + 6]!, bytes[at + 7]!);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      const h = new DataView(data.buffer, data.byteOffset, data.byteLength);
      header = { width: h.getUint32(0), height: h.getUint32(4), bitDepth: data[8]!, colourType: data[9]!, interlaced: data[12] !== 0 };
    } else if (type === "IDAT") {
      idat.push(data);
    } else if (type === "IEND") break;
    at += 12 + length;
  }
  if (!header) throw new Error("The map picture is no PNG");
  return { ...header, data: joinBytes(idat) };
}
