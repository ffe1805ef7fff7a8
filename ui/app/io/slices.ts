//! Pauses for the page inside a long picture: the copy of the styles, the writing of the markup and
//! the drawing of the bands each give the page its turn between slices.

/** How long a slice of the picture's work runs before it pauses for the page. */
export const SLICE_MS = 12;

/**
 * How long after the page's last frame a pause waits for the next one. The web view draws no frame
 * between tasks that follow each other closely: slice after slice went in for 100 ms and more.
 */
export const FRAME_HOLD_MS = 32;

/** How long a pause waits for a frame that does not come before it goes on. */
const FRAME_WAIT_MS = 100;

let lastFrame = 0;
let framePending = false;
const frameWaiters: (() => void)[] = [];

const drawsFrames = () => typeof requestAnimationFrame !== "undefined" && typeof document !== "undefined" && document.visibilityState !== "hidden";

function watchFrame(): void {
  if (framePending) return;
  framePending = true;
  requestAnimationFrame(() => {
    framePending = false;
    lastFrame = performance.now();
    for (const resolve of frameWaiters.splice(0)) resolve();
  });
}

/** Resolves at the next frame, or after a wait for one that does not come. */
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAME_WAIT_MS);
    frameWaiters.push(() => {
      clearTimeout(timer);
      resolve();
    });
    watchFrame();
  });
}

/** One task: a message to itself comes back without the timers' minimum delay. */
const messageTask = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

/** A pause of one task, after the next frame when the last one is `FRAME_HOLD_MS` old. */
export async function nextTask(): Promise<void> {
  if (drawsFrames()) {
    watchFrame();
    if (performance.now() - lastFrame > FRAME_HOLD_MS) await nextFrame();
  }
  await messageTask();
}
