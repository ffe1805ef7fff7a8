//! Card pictures are drawn one at a time, those of cards on screen first and of those the smaller
//! maps first, each in tasks of its own after a pause for the page: drawn together, a page of new
//! maps held the page for seconds, and the cards on screen waited for those below them.

import { afterNextFrame } from "@app/stores/afterFrame";

interface Job {
  host: Element;
  run: () => Promise<void>;
  /** The map's topics: a small map's picture is ready soonest. */
  size: number;
  shown: boolean;
  /** Whether the observer has told the card's visibility yet. */
  known: boolean;
}

const waiting: Job[] = [];
let pumping = false;
let observer: IntersectionObserver | null = null;

function watch(job: Job): void {
  if (typeof IntersectionObserver === "undefined") return;
  observer ??= new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const job = waiting.find((j) => j.host === entry.target);
      if (!job) continue;
      job.shown = entry.isIntersecting;
      job.known = true;
    }
  });
  observer.observe(job.host);
}

function unwatch(job: Job): void {
  observer?.unobserve(job.host);
}

// After the next frame on a visible page, so input waiting meanwhile is handled and the cards' first
// visibility is known; a hidden page draws no frames, so there the next task.
const pause = () => new Promise<void>((resolve) => void afterNextFrame(resolve));

/** The smallest map's job among the cards on screen, else among all, the first queued on a tie. */
function next(): Job | undefined {
  const shown = waiting.filter((j) => j.shown);
  const among = shown.length > 0 ? shown : waiting;
  return among.reduce<Job | undefined>((best, j) => (!best || j.size < best.size ? j : best), undefined);
}

const UNKNOWN_FRAMES = 5;

async function pump(): Promise<void> {
  if (pumping) return;
  pumping = true;
  try {
    while (waiting.length > 0) {
      await pause();
      // A card's visibility comes a frame after it was queued: a few frames are waited for it.
      for (let frames = 0; frames < UNKNOWN_FRAMES && waiting.some((j) => !j.known); frames++) await pause();
      const job = next();
      if (!job) break;
      waiting.splice(waiting.indexOf(job), 1);
      unwatch(job);
      try {
        await job.run();
      } catch (error) {
        console.error("Failed to draw a card's picture", error);
      }
    }
  } finally {
    pumping = false;
  }
}

/**
 * Queues the drawing of the picture of the card at `host`, a map of `size` topics; `run` resolves
 * once it is done (or has seen its card go). The answer takes the job out of the queue when it has
 * not started yet.
 */
export function queuePicture(host: Element, size: number, run: () => Promise<void>): () => void {
  const job: Job = { host, run, size, shown: false, known: typeof IntersectionObserver === "undefined" };
  waiting.push(job);
  watch(job);
  void pump();
  return () => {
    const at = waiting.indexOf(job);
    if (at < 0) return;
    waiting.splice(at, 1);
    unwatch(job);
  };
}
