//! Letting the page paint during a long run of engine work: nodes that arrive faster than they can
//! be drawn would otherwise all go in before the next frame, and the map would sit still until the
//! answer ended.

/** How long the work may go on before a frame that is due gets its turn. */
export const PAINT_BUDGET_MS = 12;

/**
 * The longest an edit waits for the frame that shows the one before it. Frames may stop while the
 * page still says it is visible (an occluded window); the run then goes on at this pace.
 */
export const FRAME_WAIT_MS = 100;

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

/** What `paintSlices` answers. */
export interface PaintSlices {
  /** No frame has been drawn for the budget. */
  due(): boolean;
  /** Ends the task so that a due frame can come. */
  yield(): Promise<void>;
  /**
   * Resolves in the next frame, before its style, layout and paint: an edit made then is drawn by
   * that frame, and edits that each wait for this go in one a frame. Two in one frame made it last
   * as long as both, plus its own layout and paint. In a hidden page it answers after a task, and
   * after `maxWait` at the latest.
   */
  frame(): Promise<void>;
  /** Ends the watch; edits still waiting go on. */
  stop(): void;
}

/**
 * Watches the frames while a run of work goes on (see `PaintSlices`). Edits wait for `frame`;
 * other work that may run long checks `due` and calls `yield`.
 */
export function paintSlices(budget = PAINT_BUDGET_MS, maxWait = FRAME_WAIT_MS): PaintSlices {
  let lastFrame = performance.now();
  let watching = true;
  let waiters: (() => void)[] = [];
  const release = () => {
    const woken = waiters;
    waiters = [];
    for (const wake of woken) wake();
  };
  const tick = () => {
    if (!watching) return;
    lastFrame = performance.now();
    requestAnimationFrame(tick);
    release();
  };
  requestAnimationFrame(tick);
  return {
    due: () => performance.now() - lastFrame >= budget,
    yield: nextTask,
    frame() {
      if (!watching) return Promise.resolve();
      if (typeof document !== "undefined" && document.hidden) return nextTask();
      return new Promise<void>((resolve) => {
        const wake = () => {
          clearTimeout(timer);
          resolve();
        };
        const timer = setTimeout(() => {
          waiters = waiters.filter((w) => w !== wake);
          resolve();
        }, maxWait);
        waiters.push(wake);
      });
    },
    stop() {
      watching = false;
      release();
    },
  };
}
