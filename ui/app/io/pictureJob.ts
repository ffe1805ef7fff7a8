//! The page's end of the picture worker: one picture's bands handed over as they are drawn, then
//! its encoding awaited, so that neither the picture's full-size canvas nor its encoder holds the
//! page.

/** What the page tells the worker. */
export type PictureRequest =
  | { kind: "start"; width: number; height: number }
  | { kind: "band"; bitmap: ImageBitmap; y: number }
  | { kind: "encode"; format: "jpeg" | "webp"; quality: number; nativeWebp: boolean };

/** What the worker answers. */
export type PictureAnswer = { kind: "ready" } | { kind: "done"; blob: Blob } | { kind: "refused" } | { kind: "failed"; message: string };

/** A picture being put together in the worker. */
export class PictureJob {
  private constructor(private readonly worker: Worker) {}

  /** A worker with a canvas of the picture's size, or null where the web view cannot give one. */
  static async start(width: number, height: number): Promise<PictureJob | null> {
    if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined" || typeof createImageBitmap === "undefined") return null;
    let worker: Worker;
    try {
      worker = new Worker(new URL("./pictureWorker.ts", import.meta.url), { type: "module" });
    } catch {
      return null;
    }
    const job = new PictureJob(worker);
    const first = await job.next({ kind: "start", width, height }).catch(() => null);
    if (first?.kind !== "ready") {
      worker.terminate();
      return null;
    }
    return job;
  }

  /** Hands over the rows of `source` (its top `rows`) for the picture's row `y`. */
  async band(source: HTMLCanvasElement, width: number, rows: number, y: number): Promise<void> {
    const bitmap = await createImageBitmap(source, 0, 0, width, rows);
    const message: PictureRequest = { kind: "band", bitmap, y };
    this.worker.postMessage(message, [bitmap]);
  }

  /** The encoded picture; null when the worker's encoder answered another format. */
  async encode(format: "jpeg" | "webp", quality: number, nativeWebp: boolean): Promise<Blob | null> {
    try {
      const done = await this.next({ kind: "encode", format, quality, nativeWebp });
      if (done.kind === "failed") throw new Error(done.message);
      return done.kind === "done" ? done.blob : null;
    } finally {
      this.worker.terminate();
    }
  }

  /** Ends the worker without a picture. */
  stop(): void {
    this.worker.terminate();
  }

  private next(message: PictureRequest): Promise<PictureAnswer> {
    return new Promise((resolve, reject) => {
      this.worker.onmessage = (e: MessageEvent<PictureAnswer>) => resolve(e.data);
      this.worker.onerror = (e) => {
        e.preventDefault();
        reject(new Error(e.message || "The picture worker failed"));
      };
      this.worker.postMessage(message);
    });
  }
}
