import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { debounce } from "./debounce";
import { iconChoices, toggleIcon } from "./iconChoices";
import { initialImageSize, MAX_IMAGE_SIDE, resizeKeepingRatio } from "./imageSizing";
import { loadRecentColors, MAX_RECENT_COLORS, recordRecentColor, RECENT_COLORS_KEY, shownColor } from "./recentColors";
import { normalizeColor } from "./normalizeColor";

describe("iconChoices", () => {
  it("holds the 24 emoji in display order, variation selectors included", () => {
    expect(iconChoices).toHaveLength(24);
    expect(iconChoices.map((e) => [...e].map((c) => c.codePointAt(0)!.toString(16)).join(" "))).toEqual([
      "2b50", "2705", "274c", "26a0 fe0f", "1f4dd", "1f4a1", "1f4cc", "1f50d", "1f525", "1f4c5", "23f3", "1f512",
      "1f680", "1f31f", "1f6e0 fe0f", "1f4da", "1f3af", "1f58d fe0f", "1f4ac", "1f30d", "1f3a8", "2764 fe0f", "1f504", "1f389",
    ]);
  });

  it("keeps the order icons were switched on in", () => {
    const [star, check] = iconChoices;
    const both = toggleIcon(toggleIcon(undefined, star, true), check, true);
    expect(both).toEqual([star, check]);
    expect(toggleIcon(both, star, false)).toEqual([check]);
    expect(toggleIcon([check], star, true)).toEqual([check, star]);
  });
});

describe("recent colours", () => {
  beforeEach(() => localStorage.clear());

  it("records upper-cased, newest first, without repeats, at most ten", () => {
    let list = loadRecentColors();
    expect(list).toEqual([]);
    for (let i = 0; i < 11; i++) list = recordRecentColor(list, `#00000${i.toString(16)}`);
    expect(list).toHaveLength(MAX_RECENT_COLORS);
    expect(list[0]).toBe("#00000A");
    expect(list).not.toContain("#000000");
    list = recordRecentColor(list, "#000005");
    expect(list.slice(0, 2)).toEqual(["#000005", "#00000A"]);
    expect(list.filter((c) => c === "#000005")).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(RECENT_COLORS_KEY)!)).toEqual(list);
  });

  it("starts empty on a stored list that is not JSON", () => {
    localStorage.setItem(RECENT_COLORS_KEY, "{broken");
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(loadRecentColors()).toEqual([]);
    expect(spy).toHaveBeenCalledWith("Failed to parse recent colors:", expect.anything());
    spy.mockRestore();
  });

  it("starts empty, and still answers the new list, when web storage refuses", () => {
    const read = vi.spyOn(localStorage, "getItem").mockImplementation(() => {
      throw new Error("blocked");
    });
    const write = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      expect(loadRecentColors()).toEqual([]);
      expect(recordRecentColor([], "#abcdef")).toEqual(["#ABCDEF"]);
      expect(spy).toHaveBeenCalledWith("Failed to store recent colors");
    } finally {
      read.mockRestore();
      write.mockRestore();
      spy.mockRestore();
    }
  });

  it.each([
    [undefined, "#ffffff"],
    ["", "#ffffff"],
    ["#AbC", "#aabbcc"],
    ["#ABCDEF", "#abcdef"],
    ["#xyz", "#xyz"],
    ["rgb(1, 2, 3)", "rgb(1, 2, 3)"],
  ])("shows %j as %j", (value, shown) => expect(shownColor(value)).toBe(shown));
});

describe("image sizes", () => {
  it.each([
    [800, 600, 200, 150],
    [120, 90, 120, 90],
    [201, 100, 200, 100],
    [0, 0, 0, 0],
    [8000, 10, 200, 1],
    [10, 100000, 2, 16383],
  ])("%i×%i is shown at %i×%i", (w, h, ww, hh) => expect(initialImageSize(w, h)).toEqual({ width: ww, height: hh }));

  it.each([
    [{ width: 200, height: 150 }, "width", 100, true, { width: 100, height: 75 }],
    [{ width: 200, height: 150 }, "width", 100, false, { width: 100, height: 150 }],
    [{ width: 200, height: 150 }, "height", 300, true, { width: 400, height: 300 }],
    [{ width: 0, height: 0 }, "width", 50, true, { width: 50, height: 0 }],
    [{ width: 200, height: 2 }, "width", 1, true, { width: 1, height: 1 }],
    [{ width: 2, height: 200 }, "height", 1, true, { width: 1, height: 1 }],
    [{ width: 200, height: 150 }, "width", 0, true, { width: 1, height: 1 }],
    [{ width: 200, height: 150 }, "height", 0, false, { width: 200, height: 1 }],
    // Held to the largest side the map draws, the ratio kept when it is kept.
    [{ width: 200, height: 150 }, "width", 5080, true, { width: 5080, height: 3810 }],
    [{ width: 50, height: 40 }, "height", 508038, true, { width: 16383, height: 13106 }],
    [{ width: 50, height: 200 }, "width", 10000, true, { width: 4096, height: 16383 }],
    [{ width: 200, height: 150 }, "width", 99999, false, { width: 16383, height: 150 }],
    [{ width: 200, height: 150 }, "height", 1e12, true, { width: 16383, height: 12287 }],
  ] as const)("%j, %s → %i (ratio %s)", (size, side, value, keep, want) => expect(resizeKeepingRatio(size, side, value, keep)).toEqual(want));

  it("no typed size passes the largest side, whatever the ratio", () => {
    for (const base of [{ width: 1, height: 16383 }, { width: 16383, height: 1 }, { width: 37, height: 211 }])
      for (const side of ["width", "height"] as const)
        for (const value of [1, 16383, 16384, 1e6, 1e300])
          for (const keep of [true, false]) {
            const pair = resizeKeepingRatio(base, side, value, keep);
            expect(Math.max(pair.width, pair.height)).toBeLessThanOrEqual(MAX_IMAGE_SIDE);
            expect(Math.min(pair.width, pair.height)).toBeGreaterThanOrEqual(1);
          }
  });

  // Typing a number key by key from the size the field was entered with ends where typing it at
  // once does, whatever the keystrokes on the way.
  it.each([
    [{ width: 200, height: 150 }, "width", "100"],
    [{ width: 200, height: 150 }, "height", "1234"],
    [{ width: 200, height: 3 }, "width", "1999"],
    [{ width: 37, height: 211 }, "height", "907"],
  ] as const)("%j: typing into the %s, %s", (base, side, digits) => {
    for (let i = 1; i <= digits.length; i++) {
      const typed = Number(digits.slice(0, i));
      const pair = resizeKeepingRatio(base, side, typed, true);
      expect(pair[side]).toBe(typed);
      const other = side === "width" ? pair.height : pair.width;
      const ratio = side === "width" ? base.height / base.width : base.width / base.height;
      expect(other).toBe(Math.max(1, Math.round(typed * ratio)));
    }
  });
});

describe("debounce", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs only the last call of a burst, with its arguments", () => {
    const fn = vi.fn();
    const d = debounce(fn, 200);
    d(1);
    vi.advanceTimersByTime(150);
    d(2);
    vi.advanceTimersByTime(199);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn.mock.calls).toEqual([[2]]);
    d(3);
    d.cancel();
    vi.advanceTimersByTime(500);
    expect(fn).toHaveBeenCalledTimes(1);
  });
});

describe("normalizeColor without a drawing context", () => {
  it.each([
    [undefined, ""],
    ["", ""],
    ["  #AbC ", "#aabbcc"],
    ["#A1B2C3", "#a1b2c3"],
    // Only hex digits are doubled.
    ["#xyz", "#xyz"],
    ["transparent", ""],
    ["rgba(16, 32, 48, 0.5)", "#102030"],
    ["rgb(227, 125, 116)", "#e37d74"],
    ["HSL(1, 2%, 3%)", "hsl(1, 2%, 3%)"],
  ])("%j → %j", (input, want) => expect(normalizeColor(input)).toBe(want));
});
