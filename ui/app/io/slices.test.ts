import { afterEach, describe, expect, it, vi } from "vitest";
import { FRAME_HOLD_MS, nextTask } from "./slices";

// Frames come only when the test says so; the clock is the test's too.
let now = 0;
let frames: FrameRequestCallback[] = [];
const frame = () => {
  const due = frames;
  frames = [];
  for (const f of due) f(now);
};

describe("the picture's pauses", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    frames = [];
  });

  it("let a task in while the last frame is recent, and wait for the next frame once it is not", async () => {
    vi.spyOn(performance, "now").mockImplementation(() => now);
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    // A first pause sees a frame drawn: from here on the clock counts.
    const first = nextTask();
    frame();
    await first;

    now += FRAME_HOLD_MS - 1;
    let done = false;
    await nextTask().then(() => (done = true));
    expect(done).toBe(true);

    now += 2;
    done = false;
    const late = nextTask().then(() => (done = true));
    await new Promise((r) => setTimeout(r, 10));
    // Slice after slice went in without a frame between them; this one waits for it.
    expect(done).toBe(false);
    frame();
    await late;
    expect(done).toBe(true);
  });

  it("go on after a while when no frame comes", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const started = Date.now();
    await nextTask();
    await nextTask();
    expect(Date.now() - started).toBeLessThan(1000);
  });
});
