import { describe, expect, it } from "vitest";
import { normalizeWheelDelta, wheelZoomDelta } from "./wheel";
import { TapDetector } from "./TapDetector";

describe("wheel", () => {
  it.each([
    [100, 0, -0.1],
    [3, 1, -0.1],
    [-4, 0, 0.04],
    [4, 0, -0.04],
    [-1000, 0, 0.1],
    [0.01, 2, -0.07],
  ])("deltaY %d in mode %d zooms by %d", (deltaY, deltaMode, want) => {
    expect(wheelZoomDelta({ deltaY, deltaMode }, 0.1, 700)).toBeCloseTo(want, 10);
  });
  it("converts lines and pages into pixels", () => {
    expect(normalizeWheelDelta({ deltaY: 2, deltaMode: 1 }, 700)).toBe(80);
    expect(normalizeWheelDelta({ deltaY: 1, deltaMode: 2 }, 700)).toBe(700);
  });
});

describe("TapDetector", () => {
  const up = (target: EventTarget, button = 0) => {
    const e = new PointerEvent("pointerup", { button });
    Object.defineProperty(e, "target", { value: target });
    return e;
  };
  it.each([
    ["250 ms apart on one target", [0, 250], [1, 1], 1],
    ["350 ms apart", [0, 350], [1, 1], 0],
    ["on two targets", [0, 100], [1, 2], 0],
    ["three releases in a row", [0, 100, 200], [1, 1, 1], 2],
    ["at the same instant", [5, 5], [1, 1], 0],
  ])("%s", (_, times, targets, doubles) => {
    let now = 1000;
    const tap = new TapDetector(() => now);
    const els = [document.createElement("a"), document.createElement("b")];
    let count = 0;
    times.forEach((t, i) => {
      now = 1000 + t;
      tap.detect(up(els[targets[i] - 1]), () => void count++);
    });
    expect(count).toBe(doubles);
  });
  it("a release of another button forgets the last one", () => {
    let now = 0;
    const tap = new TapDetector(() => now);
    const el = document.createElement("div");
    let count = 0;
    tap.detect(up(el), () => void count++);
    now = 50;
    tap.detect(up(el, 2), () => void count++);
    now = 100;
    tap.detect(up(el), () => void count++);
    expect(count).toBe(0);
  });
});
