//! The page's end of the picture worker: one picture's bands handed over as they are drawn, then
//! its encoding awaited, so that neither the picture's full-size canvas nor its encoder holds the
//! page.

/** What the page tells the worker. */
export type PictureRequest =
  | { kind: "start"; width: number; height: number }
  | { kind: "encode"; format: "jpeg" | "webp"; quality: number; nativeWebp: boolean }
  | { kind: "png"; width: number; height: number; channels: 3 | 4 }
  | { kind: "rows"; rgba: Uint8ClampedArray<ArrayBuffer>; rows: number }
  | { kind: "finish" };

/** What the worker answers. */
export type PictureAnswer =
  | { kind: "ready" }
  | { kind: "taken" }
  | { kind: "done"; blob: Blob }
  | { kind: "refused" }
  | { kind: "failed"; message: string };

/** Bands of rows on their way to the worker at most: more wait, so memory stays bounded. */
const ROWS_IN_FLIGHT = 3;

/** A picture being put together in the worker. */
export class PictureJob {
  private constructor(private readonly worker: Worker) {}

  private inFlight = 0;
  private taken: (() => void) | null = null;
  private failure: Error | null = null;
  private finished: ((answer: PictureAnswer) => void) | null = null;

  /** A worker laying rows into a canvas of the picture's size, or null where the web view cannot give one. */
  static async start(width: number, height: number): Promise<PictureJob | null> {
    if (typeof OffscreenCanvas === "undefined") return null;
    return PictureJob.open({ kind: "start", width, height });
  }

  /** A worker encoding a PNG from rows handed over in turn, or null where the web view has no workers. */
  static pngWriter(width: number, height: number, channels: 3 | 4): Promise<PictureJob | null> {
    if (typeof CompressionStream === "undefined") return Promise.resolve(null);
    return PictureJob.open({ kind: "png", width, height, channels });
  }

  private static async open(first: PictureRequest): Promise<PictureJob | null> {
    if (typeof Worker === "undefined") return null;
    let worker: Worker;
    try {
      worker = new Worker(new URL("./pictureWorker.ts", import.meta.url), { type: "module" });
    } catch {
      return null;
    }
    const job = new PictureJob(worker);
    const answer = await job.next(first).catch(() => null);
    if (answer?.kind !== "ready") {
      worker.terminate();
      return null;
    }
    return job;
  }

  /** Hands over the next rows of the picture, top to bottom; waits while too many are on their way. */
  async rows(rgba: Uint8ClampedArray<ArrayBuffer>, rows: number): Promise<void> {
    if (this.inFlight === 0) this.listen();
    if (this.failure) throw this.failure;
    this.inFlight++;
    const message: PictureRequest = { kind: "rows", rgba, rows };
    this.worker.postMessage(message, [rgba.buffer]);
    while (this.inFlight >= ROWS_IN_FLIGHT && !this.failure) await new Promise<void>((r) => (this.taken = r));
    if (this.failure) throw this.failure;
  }

  /** The finished PNG. */
  async png(): Promise<Blob> {
    const done = await this.finish({ kind: "finish" });
    if (done.kind !== "done") throw new Error("The picture worker gave no picture");
    return done.blob;
  }

  /** The encoded picture; null when the worker's encoder answered another format. */
  async encode(format: "jpeg" | "webp", quality: number, nativeWebp: boolean): Promise<Blob | null> {
    const done = await this.finish({ kind: "encode", format, quality, nativeWebp });
    return done.kind === "done" ? done.blob : null;
  }

  /**
   * The worker's last answer, after every band it still had to take: those answers come first and
   * are counted, not taken for the picture.
   */
  private async finish(message: PictureRequest): Promise<PictureAnswer> {
    try {
      this.listen();
      if (this.failure) throw this.failure;
      const done = await new Promise<PictureAnswer>((resolve) => {
        this.finished = resolve;
        this.worker.postMessage(message);
      });
      if (done.kind === "failed") throw new Error(done.message);
      return done;
    } finally {
      this.worker.terminate();
    }
  }

  // The worker's answers while rows stream in: each "taken" lets one more band go.
  private listen(): void {
    this.worker.onmessage = (e: MessageEvent<PictureAnswer>) => {
      const a = e.data;
      if (a.kind === "taken") {
        this.inFlight--;
      } else if (a.kind === "failed" && !this.finished) {
        this.failure = new Error(a.message);
      } else {
        this.finished?.(a);
        return;
      }
      const wake = this.taken;
      this.taken = null;
      wake?.();
    };
    this.worker.onerror = (e) => {
      e.preventDefault();
      this.failure = new Error(e.message || "The picture worker failed");
      this.finished?.({ kind: "failed", message: this.failure.message });
      const wake = this.taken;
      this.taken = null;
      wake?.();
    };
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
