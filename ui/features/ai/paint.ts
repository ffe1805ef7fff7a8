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
 * Watches the frames while a run of work goes on: `due` says that the work since the last frame,
 * with `next` ms more of it (what the next piece is expected to cost), reaches `budget` ms, and
 * `yield` ends the task so that the frame can come. `stop` ends the watch.
 */
export function paintSlices(budget = PAINT_BUDGET_MS): { due(next?: number): boolean; yield(): Promise<void>; stop(): void } {
  let lastFrame = performance.now();
  let watching = true;
  const tick = () => {
    if (!watching) return;
    lastFrame = performance.now();
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return {
    due: (next = 0) => performance.now() - lastFrame + next >= budget,
    yield: nextTask,
    stop() {
      watching = false;
    },
  };
}
