//! Letting the page paint during a long run of engine work on one task: nodes that arrive faster
//! than they can be drawn would otherwise all go in before the next frame, and the map would sit
//! still until the answer ended.

/** How long the work may go on before the next frame gets its turn. */
export const PAINT_BUDGET_MS = 12;
/** A hidden window draws no frames; the work goes on after this long all the same. */
const NO_FRAME_MS = 50;

/** Resolves once the next frame has been painted, or after `NO_FRAME_MS` when none comes. */
export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    let settled = false;
    const go = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(go, NO_FRAME_MS);
    // The frame's callbacks run before its paint; the task after them comes once it is painted.
    requestAnimationFrame(() => setTimeout(go, 0));
  });
}

/**
 * Watches the frames while a run of work goes on: `due` says that no frame has been drawn for
 * `budget` ms, `yield` waits for the next paint. `stop` ends the watch.
 */
export function paintSlices(budget = PAINT_BUDGET_MS): { due(): boolean; yield(): Promise<void>; stop(): void } {
  let lastFrame = performance.now();
  let watching = true;
  const tick = () => {
    if (!watching) return;
    lastFrame = performance.now();
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return {
    due: () => performance.now() - lastFrame >= budget,
    async yield() {
      await afterNextPaint();
      lastFrame = performance.now();
    },
    stop() {
      watching = false;
    },
  };
}
