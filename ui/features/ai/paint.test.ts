import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTask, paintSlices } from "./paint";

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

  // The next piece's expected cost counts: a piece that would run past the budget waits for the frame.
  it.each([
    ["nothing spent, nothing next", 0, 0, false],
    ["nothing spent, the next piece past the budget", 0, BUDGET + 5, true],
    ["half spent, a small piece next", BUDGET / 2, 1, false],
    ["half spent, the next piece past the rest", BUDGET / 2, BUDGET / 2 + 5, true],
    ["all spent, nothing next", BUDGET + 3, 0, true],
  ] as const)("with %s: due is %s", (_name, spent, next, want) => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const slices = paintSlices(BUDGET);
    try {
      busy(spent);
      expect(slices.due(next)).toBe(want);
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
});
