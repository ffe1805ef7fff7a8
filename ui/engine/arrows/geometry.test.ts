import { describe, expect, it } from "vitest";
import { arrowPoints, autoControlDeltas, curveMiddle, endGeometry, headPath, topicBorderPoint } from "./geometry";
import { arrowHeadPoints } from "../dom";

const centred = (cx: number, cy: number, w: number, h: number) => ({ L: cx - w / 2, T: cy - h / 2, w, h });

describe("arrow geometry", () => {
  it("matches the worked example exactly", () => {
    const A = centred(0, 0, 100, 40);
    const B = centred(400, 0, 80, 40);
    const { delta1, delta2 } = autoControlDeltas(A, B, "none");
    expect(delta1).toEqual({ x: 170, y: 0 });
    expect(delta2).toEqual({ x: -160, y: 0 });
    const p = arrowPoints(endGeometry(A, delta1), endGeometry(B, delta2));
    expect(p.C1).toEqual({ x: 170, y: 0 });
    expect(p.C2).toEqual({ x: 240, y: 0 });
    expect(p.S).toEqual({ x: 50, y: 0 });
    expect(p.T).toEqual({ x: 360, y: 0 });
    const arms = arrowHeadPoints(p.C2.x, p.C2.y, p.T.x, p.T.y);
    expect(arms.x1).toBeCloseTo(349.61, 2);
    expect(arms.y1).toBeCloseTo(6, 6);
    expect(arms.x2).toBeCloseTo(349.61, 2);
    expect(arms.y2).toBeCloseTo(-6, 6);
    expect(curveMiddle(p)).toEqual({ x: 205, y: 0 });
    const nums = headPath(p.C2, p.T).match(/-?[\d.]+/g)!.map(Number);
    expect(headPath(p.C2, p.T).replace(/-?[\d.]+/g, "#")).toBe("M # # L # # L # #");
    [349.61, 6, 360, 0, 349.61, -6].forEach((v, i) => expect(nums[i]).toBeCloseTo(v, 2));
  });

  it.each([
    // close topics: both control points 200 px to one side
    ["left column", centred(0, 0, 50, 20), centred(100, 0, 50, 20), "lhs", { x: -200, y: 0 }, { x: -200, y: 0 }],
    ["right column", centred(0, 0, 50, 20), centred(100, 0, 50, 20), "other", { x: 200, y: 0 }, { x: 200, y: 0 }],
    ["root, target right", centred(0, 0, 50, 20), centred(100, 0, 50, 20), "none", { x: -200, y: 0 }, { x: -200, y: 0 }],
    ["self loop", centred(0, 0, 50, 20), centred(0, 0, 50, 20), "none", { x: 200, y: 0 }, { x: 200, y: 0 }],
    // g clamps: 160 px apart gives 50, 1000 px apart gives 200
    ["lower clamp", centred(0, 0, 40, 20), centred(160, 0, 40, 20), "other", { x: 70, y: 0 }, { x: -70, y: 0 }],
    ["upper clamp", centred(0, 0, 40, 20), centred(1000, 0, 40, 20), "other", { x: 220, y: 0 }, { x: -220, y: 0 }],
    ["vertical", centred(0, 0, 40, 20), centred(0, -400, 40, 30), "other", { x: 0, y: -130 }, { x: 0, y: 135 }],
  ] as const)("%s", (_name, A, B, side, d1, d2) => {
    const r = autoControlDeltas(A, B, side);
    expect(r.delta1).toEqual(d1);
    expect(r.delta2).toEqual(d2);
  });

  it("rounds diagonal deltas to integers", () => {
    const r = autoControlDeltas(centred(0, 0, 100, 40), centred(300, 300, 100, 40), "other");
    for (const v of [r.delta1.x, r.delta1.y, r.delta2.x, r.delta2.y]) expect(Number.isInteger(v)).toBe(true);
    expect(r.delta1.x).toBeGreaterThan(0);
    expect(r.delta2.y).toBeLessThan(0);
  });

  it("answers the centre for a zero offset or an empty box", () => {
    expect(topicBorderPoint(endGeometry(centred(10, 10, 20, 20), { x: 0, y: 0 }))).toEqual({ x: 10, y: 10 });
    expect(topicBorderPoint(endGeometry(centred(10, 10, 0, 0), { x: 5, y: 5 }))).toEqual({ x: 10, y: 10 });
  });
});
