import { afterEach, describe, expect, it, vi } from "vitest";
import { afterNextPaint, paintSlices, PAINT_BUDGET_MS } from "./paint";

const busy = (ms: number) => {
  const end = performance.now() + ms;
  while (performance.now() < end);
};

describe("paint slices", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("is due once the work held the page past its budget, and not after the next paint", async () => {
    const slices = paintSlices();
    expect(slices.due()).toBe(false);
    busy(PAINT_BUDGET_MS + 3);
    expect(slices.due()).toBe(true);
    await slices.yield();
    expect(slices.due()).toBe(false);
    slices.stop();
  });

  it("goes on without frames, as in a hidden window", async () => {
    const frame = vi.fn();
    vi.stubGlobal("requestAnimationFrame", frame);
    const t0 = performance.now();
    await afterNextPaint();
    expect(frame).toHaveBeenCalledOnce();
    expect(performance.now() - t0).toBeLessThan(1000);
  });
});
