import { describe, expect, it } from "vitest";
import { edgeAxis, mergeStored, panStep, touches, updateSelection } from "./geometry";

const r = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });

describe("touches", () => {
  it.each([
    ["overlapping", r(0, 0, 10, 10), r(5, 5, 15, 15), true],
    ["sharing an edge", r(0, 0, 10, 10), r(10, 0, 20, 10), true],
    ["sharing a corner", r(0, 0, 10, 10), r(10, 10, 20, 20), true],
    ["one pixel apart", r(0, 0, 10, 10), r(11, 0, 20, 10), false],
    ["below", r(0, 0, 10, 10), r(0, 11, 10, 20), false],
  ])("%s", (_, a, b, want) => {
    expect(touches(a, b)).toBe(want);
    expect(touches(b, a)).toBe(want);
  });
});

describe("edge panning", () => {
  // Boundary 0..1000 with the engine's 50 px bands and divider 10.
  it.each([
    ["5 px inside the right edge", 995, 5, 995],
    ["5 px inside the left edge", 5, -4, 5],
    ["45 px inside the right edge", 955, 1, 955],
    ["45 px inside the left edge", 45, 0, 45],
    ["in the middle", 500, 0, 500],
    ["past the right edge", 1030, 8, 1000],
    ["past the left edge", -40, -9, 0],
  ])("%s", (_, x, step, clamped) => {
    const a = edgeAxis(x, 0, 1000, 50);
    expect(panStep(a.speed, 10)).toBe(step);
    expect(a.v).toBe(clamped);
  });
});

describe("updateSelection", () => {
  const all = ["a", "b", "c", "d"];
  const run = (hit: string[], kept: string[], selected: string[]) =>
    updateSelection(all, (t) => hit.includes(t), kept, selected);

  it("takes in what the rectangle touches, in candidate order", () => {
    expect(run(["c", "a"], [], [])).toEqual({ selected: ["a", "c"], added: ["a", "c"], removed: [] });
  });
  it("drops what the rectangle left", () => {
    expect(run(["a"], [], ["a", "c"])).toEqual({ selected: ["a"], added: [], removed: ["c"] });
  });
  it("reports a kept element removed while touched and added every frame", () => {
    expect(run(["b"], ["b", "d"], [])).toEqual({ selected: [], added: ["b", "d"], removed: ["b"] });
    expect(run([], ["b", "d"], [])).toEqual({ selected: [], added: ["b", "d"], removed: [] });
  });
  it("merges into the kept list: new first, then kept ones not removed", () => {
    expect(mergeStored(["b", "d"], ["a", "b"], ["b"])).toEqual(["a", "d"]);
    expect(mergeStored(["b"], [], [])).toEqual(["b"]);
  });
});
