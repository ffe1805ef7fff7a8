import { describe, it, expect } from "vitest";
import { downBranchPath, defaultMainBranch, defaultSubBranch } from "./branch";
import { RUN_CHARS, runsOf } from "./branchDrawings";
import { roundedElbowPath, roughBranchPath, branchStyles, themeList, themesByName, themeBackgroundColor } from "./styles";
import { THEME, DARK_THEME, themeVariables } from "./theme";
import type { BranchGeometry } from "./types";

const g = (over: Partial<BranchGeometry>): BranchGeometry => ({
  pT: 100, pL: 200, pW: 120, pH: 50, cT: 40, cL: 400, cW: 80, cH: 30, direction: "rhs", containerHeight: 600, ...over,
});

describe("downBranchPath", () => {
  it.each([
    [[10, 0, 10, 40], "M 10 0 V 40"],
    [[0, 0, 10, 40], "M 0 0 V 15 Q 0 20 5 20 H 5 Q 10 20 10 25 V 40"],
    [[100, 0, 0, 100], "M 100 0 V 42 Q 100 50 92 50 H 8 Q 0 50 0 58 V 100"],
  ])("%j", (args, want) => expect(downBranchPath(...(args as [number, number, number, number]))).toBe(want));
});

describe("default generators", () => {
  it("main branch, right side", () => {
    const geo = g({});
    const ys = 125;
    const ye = 55;
    const b = (1 - Math.abs(ye - ys) / 600) * 0.25 * 60;
    const xs = 260 + 12 + b;
    expect(defaultMainBranch(geo)).toBe(`M ${xs} ${ys} Q ${xs} ${ye} 400 ${ye}`);
  });
  it("main branch, left side ends at the topic's right edge", () => {
    const geo = g({ direction: "lhs", cL: 20 });
    expect(defaultMainBranch(geo).endsWith(" 100 55")).toBe(true);
  });
  it("sub-branch reads the gap from the engine's container", () => {
    const container = document.createElement("div");
    container.style.setProperty("--node-gap-x", "15px");
    const zt = { container } as never;
    const geo = g({ isFirst: true, pT: 0, pH: 40, cT: 100, cH: 20, pL: 0, pW: 100, cL: 150, cW: 60 });
    const y0 = 20;
    const y1 = 120;
    const w = Math.min((Math.abs(y0 - y1) / 300) * 15, 15);
    expect(defaultSubBranch.call(zt, geo)).toBe(`M 85 ${y0} C ${100 + w} ${y0} ${100 - w} ${y1} 115 ${y1} H 195`);
  });
  it("sub-branch under DOWN is the elbow", () => {
    const zt = { container: document.createElement("div") } as never;
    expect(defaultSubBranch.call(zt, g({ direction: "down", pL: 0, pW: 20, pT: 0, pH: 10, cL: 0, cW: 20, cT: 50 }))).toBe("M 10 10 V 50");
  });
});

describe("runsOf", () => {
  // A branch walked depth first: the main topic's lines (parent -1) come between its children's.
  const line = (parent: number, d: string, color = "red") => ({ parent, color, d });
  const long = "M 0 0 " + "H 1 ".repeat(RUN_CHARS / 4);
  it.each([
    ["each parent's lines stay together, fans in the order they start", [line(-1, "a"), line(0, "b"), line(0, "c"), line(-1, "d"), line(3, "e")], [["red", "a d b c e"]]],
    ["a colour of its own starts a path", [line(-1, "a"), line(0, "b", "blue"), line(-1, "c")], [["red", "a c"], ["blue", "b"]]],
    ["a full run lets the next fan start a path, but a fan is never cut", [line(-1, long), line(-1, "b"), line(0, "c"), line(0, "d")], [["red", `${long} b`], ["red", "c d"]]],
  ] as const)("%s", (_name, lines, want) => {
    expect(runsOf(lines).map((r) => [r.color, r.d])).toEqual(want);
  });

  it("draws a big branch's hundreds of lines in paths of a few thousand characters", () => {
    // Ten children under the main topic, ten lines under each of them, each line 100 characters.
    const lines: ReturnType<typeof line>[] = [];
    for (let c = 0; c < 10; c++) {
      const at = lines.push(line(-1, "M".padEnd(100, "0"))) - 1;
      for (let k = 0; k < 10; k++) lines.push(line(at, "L".padEnd(100, "0")));
    }
    const runs = runsOf(lines);
    expect(runs.length).toBeGreaterThan(1);
    expect(Math.max(...runs.map((r) => r.d.length))).toBeLessThan(RUN_CHARS + 1200);
    expect(runs.map((r) => r.d).join(" ").length).toBe(lines.map((l) => l.d).join(" ").length);
  });
});

describe("branch styles", () => {
  it.each([
    [[0, 5, 100, 5, 50], "M 0 5 H 100"],
    [[0, 0, 100, 50, 50], "M 0 0 H 40 Q 50 0 50 10 V 40 Q 50 50 60 50 H 100"],
    [[0, 0, 100, 50, 0], "M 0 0 H 0 V 50 H 100"],
  ])("roundedElbowPath %j", (args, want) => expect(roundedElbowPath(...(args as [number, number, number, number, number]))).toBe(want));

  it("straight main branch on the right", () => {
    const geo = g({});
    // xs = 200+120-15 = 305, xn = 385, xm = 345, pc = 125, cc = 55
    expect(branchStyles.straight.generateMainBranch!(geo)).toBe("M 305 125 H 345 V 55 H 385");
  });
  it("markmap sub-branch at a deeper level on the left", () => {
    const geo = g({ direction: "lhs", pL: 300, pW: 100, pT: 0, pH: 30, cL: 100, cW: 80, cT: 60, cH: 30 });
    // xs = 315, xn = 165, xf = 115, xm = 240, pb = 30, cb = 90
    expect(branchStyles.markmap.generateSubBranch!(geo)).toBe("M 315 30 C 240 30 240 90 165 90 H 115");
  });
  it("rough paths are deterministic for the same geometry and change with it", () => {
    const a = roughBranchPath(0, 0, 100, 50, 150, "rhs");
    expect(roughBranchPath(0, 0, 100, 50, 150, "rhs")).toBe(a);
    expect(roughBranchPath(0, 1, 100, 50, 150, "rhs")).not.toBe(a);
    expect(a.startsWith("M")).toBe(true);
  });
  it("a geometry whose seed comes to 0 is drawn the same every time too", () => {
    // 31·1039 + 17·403 + 23·1000 + 11·316 = 65536
    const a = roughBranchPath(1039, 403, 1000, 316, 779, "lhs");
    expect(roughBranchPath(1039, 403, 1000, 316, 779, "lhs")).toBe(a);
  });
});

describe("themes", () => {
  it("catalogue order and lookup", () => {
    expect(themeList.map((t) => t.name)).toEqual(["Latte", "Dark", "BW", "Dopamine", "Dracula", "Horizon", "Tokyo Night", "Rosé Pine Dawn"]);
    expect(themeList[0]).toBe(THEME);
    expect(themesByName["Dracula"].cssVar["--main-gap-x"]).toBe("65px");
    expect(themesByName["Dracula"].cssVar["--root-bgcolor"]).toBe("#44475a");
    for (const t of themeList) expect(Object.keys(t.cssVar)).toHaveLength(22);
  });
  it("a dark theme without variables is completed from DARK_THEME; compact goes on top", () => {
    const set = themeVariables({ name: "x", type: "dark", palette: ["red"], cssVar: undefined as never }, true);
    expect(set["--bgcolor"]).toBe(DARK_THEME.cssVar["--bgcolor"]);
    expect(set["--node-gap-x"]).toBe("15px");
    expect(Object.keys(set)).toHaveLength(22);
  });
  it.each([
    [{ name: "Tokyo Night" }, "#1a1b26"],
    [{ name: "x", cssVar: { "--bgcolor": "#123" } }, "#123"],
    [{ name: "Unknown" }, undefined],
    [undefined, "#f6f6f6"],
  ])("themeBackgroundColor(%j)", (theme, want) => expect(themeBackgroundColor(theme as never)).toBe(want));
});
