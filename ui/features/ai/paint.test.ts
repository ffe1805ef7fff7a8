import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTask, paintSlices, type PaintSlices } from "./paint";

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
    const slices = paintSlices(BUDGET);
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

  describe("an edit's frame", () => {
    // Frames come only when the test runs them.
    let callbacks: FrameRequestCallback[] = [];
    const runFrame = () => {
      for (const fn of callbacks.splice(0)) fn(performance.now());
    };
    const settled = async (p: Promise<void>) => {
      let done = false;
      void p.then(() => (done = true));
      await nextTask();
      return done;
    };
    afterEach(() => {
      callbacks = [];
      vi.unstubAllGlobals();
    });
    const stubFrames = () => vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => callbacks.push(fn));

    it("comes with the next frame, and each wait takes a frame of its own", async () => {
      stubFrames();
      const slices = paintSlices(BUDGET, 60_000);
      try {
        for (let i = 0; i < 2; i++) {
          const waited = slices.frame();
          expect(await settled(waited)).toBe(false);
          runFrame();
          expect(await settled(waited)).toBe(true);
        }
      } finally {
        slices.stop();
      }
    });

    const hide = () => void vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    const none = () => undefined;
    it.each([
      ["the page is hidden", hide, 60_000, none],
      ["no frame comes for its longest wait", none, 40, none],
      ["the watch stops", none, 60_000, (s: PaintSlices) => s.stop()],
    ])("goes on without frames when %s", async (_, setUp, maxWait, meanwhile) => {
      stubFrames();
      setUp();
      const slices = paintSlices(BUDGET, maxWait);
      try {
        const waited = slices.frame();
        meanwhile(slices);
        await waited;
      } finally {
        slices.stop();
        vi.restoreAllMocks();
      }
    });
  });
});
