import { afterEach, describe, expect, it, vi } from "vitest";
import { afterFrame, FRAME_WAIT_MS, nextTask, paintSlices } from "./paint";

const busy = (ms: number) => {
  const end = performance.now() + ms;
  while (performance.now() < end);
};
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
// Far above the pauses a busy machine gives a test process between two lines.
const BUDGET = 250;

describe("paint slices", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("is due once the work held the page past its budget, and not after the next paint", async () => {
    const slices = paintSlices(BUDGET, 4 * BUDGET);
    try {
      expect(slices.due()).toBe(false);
      busy(BUDGET + 3);
      expect(slices.due()).toBe(true);
      await slices.yield();
      await frame();
      expect(slices.due()).toBe(false);
    } finally {
      slices.stop();
    }
  });

  // The next piece's expected cost counts: a piece that would run past the budget waits for the frame.
  it.each([
    ["nothing spent, nothing next", 0, 0, false],
    ["nothing spent, the next piece past the budget", 0, BUDGET + 5, true],
    ["half spent, a small piece next", BUDGET / 2, 1, false],
    ["half spent, the next piece past the rest", BUDGET / 2, BUDGET / 2 + 5, true],
    ["all spent, nothing next", BUDGET + 3, 0, true],
  ] as const)("with %s: due is %s", (_name, spent, next, want) => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    // A clock of the test's own: a pause of a loaded test process must not count as work.
    let now = 1000;
    const clock = vi.spyOn(performance, "now").mockImplementation(() => now);
    const slices = paintSlices(BUDGET);
    try {
      now += spent;
      expect(slices.due(next)).toBe(want);
    } finally {
      slices.stop();
      clock.mockRestore();
    }
  });

  /** Frames the test draws by hand: each call runs the callbacks asked for so far. */
  const handFrames = () => {
    const callbacks: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => callbacks.push(fn));
    return () => {
      for (const fn of callbacks.splice(0)) fn(performance.now());
    };
  };
  const settled = (p: Promise<unknown>) => {
    let done = false;
    void p.then(() => (done = true));
    return () => done;
  };
  // Draws the held frame: what waits for it goes on in a task after the frame, not inside its callbacks.
  const goesOnAfterFrame = async (draw: () => void, done: () => boolean) => {
    draw();
    await Promise.resolve();
    expect(done()).toBe(false);
    await nextTask();
    await nextTask();
    expect(done()).toBe(true);
  };

  it("past the hold waits for the next frame, and goes on in a task after it", async () => {
    const draw = handFrames();
    const slices = paintSlices(BUDGET, BUDGET);
    try {
      busy(BUDGET + 3);
      const done = settled(slices.yield());
      for (let i = 0; i < 5; i++) await nextTask();
      expect(done()).toBe(false);
      await goesOnAfterFrame(draw, done);
      // Below the hold a piece only ends its task.
      expect(settled(slices.yield())()).toBe(false);
      await nextTask();
      await nextTask();
    } finally {
      slices.stop();
    }
  });

  it("counts the next frame's cost, as the last frames took, towards the hold", async () => {
    const draw = handFrames();
    const slices = paintSlices(BUDGET, 2 * BUDGET);
    try {
      // A frame whose own work (after its callbacks) takes more than the budget.
      draw();
      busy(BUDGET + 3);
      await nextTask();
      // Past the budget since that frame: with the next frame's cost, past the hold too.
      const done = settled(slices.yield());
      for (let i = 0; i < 5; i++) await nextTask();
      expect(done()).toBe(false);
      draw();
      await nextTask();
      await nextTask();
      expect(done()).toBe(true);
    } finally {
      slices.stop();
    }
  });

  it("past the hold without frames waits once, then goes on without waiting until frames come", async () => {
    handFrames();
    const slices = paintSlices(BUDGET, BUDGET);
    try {
      busy(BUDGET + 3);
      const t0 = performance.now();
      await slices.yield();
      expect(performance.now() - t0).toBeGreaterThanOrEqual(FRAME_WAIT_MS - 1);
      busy(3);
      // Raced against a wait's whole length started with it: the yield only ends its task now.
      const first = await Promise.race([slices.yield().then(() => "yield"), new Promise((r) => setTimeout(() => r("timer"), FRAME_WAIT_MS))]);
      expect(first).toBe("yield");
    } finally {
      slices.stop();
    }
  });

  it("past the hold in a hidden window goes on at once, and stopping lets a waiting piece go", async () => {
    handFrames();
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    const slices = paintSlices(BUDGET, BUDGET);
    try {
      busy(BUDGET + 3);
      const first = await Promise.race([slices.yield().then(() => "yield"), new Promise((r) => setTimeout(() => r("timer"), FRAME_WAIT_MS))]);
      expect(first).toBe("yield");
      visibility.mockReturnValue("visible");
      const done = settled(slices.yield());
      await nextTask();
      await nextTask();
      expect(done()).toBe(false);
      slices.stop();
      await nextTask();
      expect(done()).toBe(true);
    } finally {
      slices.stop();
      visibility.mockRestore();
    }
  });

  it("after a frame resolves in a task after it, or after its wait when no frame comes", async () => {
    const draw = handFrames();
    const done = settled(afterFrame(10 * FRAME_WAIT_MS));
    await nextTask();
    expect(done()).toBe(false);
    await goesOnAfterFrame(draw, done);
    const t0 = performance.now();
    await afterFrame(FRAME_WAIT_MS);
    expect(performance.now() - t0).toBeGreaterThanOrEqual(FRAME_WAIT_MS - 1);
  });

  it("goes on without frames, as in a hidden window, and in order", async () => {
    const frames = vi.fn();
    vi.stubGlobal("requestAnimationFrame", frames);
    const slices = paintSlices(BUDGET);
    try {
      const order: number[] = [];
      const t0 = performance.now();
      await Promise.all([1, 2, 3].map((n) => slices.yield().then(() => order.push(n))));
      await nextTask();
      expect(order).toEqual([1, 2, 3]);
      expect(frames).toHaveBeenCalledOnce();
      expect(performance.now() - t0).toBeLessThan(1000);
    } finally {
      slices.stop();
    }
  });
});
