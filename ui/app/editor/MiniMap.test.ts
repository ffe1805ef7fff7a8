import { describe, expect, it } from "vitest";
import { viewportRect } from "./MiniMap";

describe("the minimap's viewport rectangle", () => {
  it.each([
    // A wide map: scaled by its width, centred top to bottom.
    ["wide", { x: 100, y: 50, width: 480, height: 240 }, { width: 1000, height: 600 }, { k: 0.5, width: 500, height: 300, top: 35, left: -50 }],
    // A tall map: scaled by its height, centred left to right.
    ["tall", { x: -60, y: 20, width: 240, height: 960 }, { width: 800, height: 600 }, { k: 0.25, width: 200, height: 150, top: -5, left: 105 }],
    // Square counts as tall.
    ["square", { x: 0, y: 0, width: 480, height: 480 }, { width: 480, height: 480 }, { k: 0.5, width: 240, height: 240, top: 0, left: 0 }],
  ])("%s map", (_name, nodes, container, want) => {
    const got = viewportRect(nodes, container);
    for (const [key, value] of Object.entries(want)) expect(got[key as keyof typeof got]).toBeCloseTo(value, 9);
  });
});
