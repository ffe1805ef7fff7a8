//! The loaded picture drawn a band of rows at a time, with a pause for the page between bands: one
//! band's drawing is one block of the page's time, and no canvas of the picture's size is needed.

import { PngWriter } from "@app/io/pngStream";
import { PictureJob } from "@app/io/pictureJob";
import { nextTask } from "@app/io/slices";
import { readColour } from "@app/io/colour";

/** What the bands take from the picture's options. */
export interface BandOptions {
  backgroundColor?: string;
  /** Ends the work at its next pause or step, rejecting with the signal's reason. */
  signal?: AbortSignal;
  /** Told how far the picture is, from 0 to 1, as its steps advance. */
  onProgress?: (fraction: number) => void;
}

/** About how many pixels one band of the picture holds: one band's drawing is one block of the page's time. */
const BAND_PIXELS = 1 << 21;

/**
 * Draws the loaded picture a band of rows at a time, each band on the background and twice over,
 * with a pause for the page between bands: the web view draws only the band's part of the picture.
 */
export class BandPainter {
  private readonly rows: number;

  constructor(
    private readonly img: HTMLImageElement,
    private readonly width: number,
    private readonly height: number,
    private readonly options: BandOptions,
  ) {
    this.rows = Math.max(1, Math.min(height, Math.floor(BAND_PIXELS / Math.max(1, width))));
  }

  /** Each band in turn, painted into `ctx` at the row `place` answers; `done` takes it from there. */
  private async each(ctx: CanvasRenderingContext2D, place: (y: number) => number, done: (y: number, rows: number) => Promise<void> | void): Promise<void> {
    const { img, width, height, options } = this;
    for (let y = 0; y < height; y += this.rows) {
      const rows = Math.min(this.rows, height - y);
      const dy = place(y);
      ctx.clearRect(0, dy, width, rows);
      if (options.backgroundColor) {
        ctx.fillStyle = options.backgroundColor;
        ctx.fillRect(0, dy, width, rows);
      }
      ctx.drawImage(img, 0, y, width, rows, 0, dy, width, rows);
      ctx.drawImage(img, 0, y, width, rows, 0, dy, width, rows);
      await done(y, rows);
      options.onProgress?.(0.5 + (0.5 * (y + rows)) / height);
      await nextTask();
      options.signal?.throwIfAborted();
    }
  }

  /** Every band drawn once, to be thrown away: what it starts decoding is ready for the drawings after it. */
  async warmUp(): Promise<void> {
    const band = document.createElement("canvas");
    band.width = this.width;
    band.height = this.rows;
    const ctx = band.getContext("2d");
    if (!ctx) return;
    for (let y = 0; y < this.height; y += this.rows) {
      ctx.drawImage(this.img, 0, y, this.width, Math.min(this.rows, this.height - y), 0, 0, this.width, Math.min(this.rows, this.height - y));
      await nextTask();
      this.options.signal?.throwIfAborted();
    }
  }

  /** The picture into a canvas of its size. */
  paint(ctx: CanvasRenderingContext2D): Promise<void> {
    return this.each(ctx, (y) => y, () => undefined);
  }

  /**
   * Each band's pixels in turn, top to bottom, from a canvas of one band that is drawn over for the
   * next: what `take` gets is a copy of the band's rows, never a view of that canvas. A bitmap made
   * from it is not: in the web view it can be read after the canvas holds a later band.
   */
  async bandPixels(take: (rgba: Uint8ClampedArray<ArrayBuffer>, rows: number) => Promise<void> | void): Promise<void> {
    const { width } = this;
    const band = document.createElement("canvas");
    band.width = width;
    band.height = this.rows;
    const ctx = band.getContext("2d", { willReadFrequently: true });
    if (!ctx) throw new Error("canvas 2d context is not available");
    await this.each(ctx, () => 0, (_, rows) => take(ctx.getImageData(0, 0, width, rows).data, rows));
  }

  /** The picture handed to the worker band by band, for a JPEG or WEBP it lays together. */
  toWorker(job: PictureJob): Promise<void> {
    return this.bandPixels((rgba, rows) => job.rows(rgba, rows));
  }

  /** The picture as a PNG, encoded band by band. */
  async png(): Promise<Blob> {
    const { width, height, options } = this;
    const channels = isOpaqueColour(options.backgroundColor) ? 3 : 4;
    // The rows' filtering and compression run in a worker while the next bands are drawn.
    const job = await PictureJob.pngWriter(width, height, channels);
    if (job) {
      try {
        await this.toWorker(job);
        return await job.png();
      } catch (error) {
        job.stop();
        throw error;
      }
    }
    const writer = new PngWriter(width, height, channels);
    try {
      await this.bandPixels((rgba, rows) => writer.addRows(rgba, rows));
      return await writer.finish();
    } catch (error) {
      writer.abort(error);
      throw error;
    }
  }
}

/** Whether a colour paints every pixel fully: a picture on it needs no alpha channel. */
function isOpaqueColour(colour: string | undefined): boolean {
  return readColour(colour)?.a === 1;
}
