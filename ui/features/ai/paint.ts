//! Letting the page paint during a long run of engine work: nodes that arrive faster than they can
//! be drawn would otherwise all go in before the next frame, and the map would sit still until the
//! answer ended.

/** How long the work may go on before a frame that is due gets its turn. */
export const PAINT_BUDGET_MS = 12;

let channel: MessageChannel | null = null;
const waiting: (() => void)[] = [];

/**
 * Resolves in a task of its own. The browser draws a due frame between two tasks, so this lets one
 * in without waiting for the next one when it is not due yet (that wait left the page idle), and
 * it goes on without frames, as in a hidden window. A message is not held back like a nested timer.
 */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof MessageChannel === "undefined") {
      setTimeout(resolve, 0);
      return;
    }
    if (!channel) {
      channel = new MessageChannel();
      channel.port1.onmessage = () => waiting.shift()?.();
    }
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });
}

/**
 * Resolves in a task after the next frame, so that work started then runs after the page has shown
 * what changed before it; after `ms` without a frame (a hidden window draws none) it goes on all
 * the same.
 */
export function afterFrame(ms = 100): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      void nextTask().then(resolve);
    };
    const timer = setTimeout(go, ms);
    if (typeof requestAnimationFrame !== "undefined") requestAnimationFrame(go);
  });
}

/**
 * How long the work since the last frame may go on at all, the next frame's own work (its layout
 * and paint, as the last frames took) counted in: past it the next piece waits for the frame.
 * Below it pieces go in one a task, and a frame that is due comes between two; one that is late
 * (its raster or its draw still running) let piece after piece in, each one more for that frame
 * to lay out. Three refreshes: a big map's frame and a piece often take two, and a hold within
 * them would leave the page idle until the frame that was coming anyway.
 */
export const FRAME_HOLD_MS = 48;

/** How long a piece waits for a frame that does not come (a window that draws none) before going on. */
export const FRAME_WAIT_MS = 100;

/** How much of a frame's measured cost the estimate keeps from one frame to the next. */
const FRAME_COST_KEPT = 0.75;

const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";

/**
 * Watches the frames while a run of work goes on: `due` says that the work since the last frame,
 * with `next` ms more of it (what the next piece is expected to cost), reaches `budget` ms, and
 * `yield` ends the task so that the frame can come; once that work and the next frame's expected
 * cost reach `hold` ms it also waits for that frame, unless frames do not come (a hidden window,
 * or a wait that ran out). `stop` ends the watch.
 */
export function paintSlices(
  budget = PAINT_BUDGET_MS,
  hold = FRAME_HOLD_MS,
): { due(next?: number): boolean; yield(next?: number): Promise<void>; stop(): void } {
  let lastFrame = performance.now();
  let frames = 0;
  let watching = true;
  // Whether frames come: a wait for one that ran out says they do not, the next frame that they do.
  let drawing = true;
  // What a frame costs the page after its callbacks (style, layout, paint): from its callback to
  // the first of this watch's tasks after it. Spikes fade over a few frames.
  let frameCost = 0;
  let measuring = false;
  const frameEnded = () => {
    if (!measuring) return;
    measuring = false;
    frameCost = Math.max(performance.now() - lastFrame, frameCost * FRAME_COST_KEPT);
  };
  let waiting: (() => void)[] = [];
  const release = () => {
    const all = waiting;
    waiting = [];
    for (const go of all) go();
  };
  const tick = () => {
    if (!watching) return;
    lastFrame = performance.now();
    frames++;
    drawing = true;
    measuring = true;
    // What waited for this frame goes on in a task after it, not inside the frame's callbacks.
    void nextTask().then(() => {
      frameEnded();
      release();
    });
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const frame = () =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        drawing = false;
        resolve();
      }, FRAME_WAIT_MS);
      waiting.push(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  return {
    due: (next = 0) => performance.now() - lastFrame + next >= budget,
    async yield(next = 0) {
      const seen = frames;
      await nextTask();
      frameEnded();
      if (frames === seen && watching && drawing && !hidden() && performance.now() - lastFrame + next + frameCost >= hold) await frame();
    },
    stop() {
      watching = false;
      release();
    },
  };
}
