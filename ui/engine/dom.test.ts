import { describe, it, expect, vi } from "vitest";
import { escapeHtml, parseTranslate, isTopic, addListeners, pointDistance, arrowHeadPoints, setAttributes } from "./dom";
import { EventBus } from "./EventBus";

describe("document helpers", () => {
  it.each([
    ["plain text's fine", "plain text's fine"],
    ['<a href="x">&</a>', '&lt;a href=&quot;x&quot;>&amp;&lt;/a>'],
    ["&lt;", "&amp;lt;"],
  ])("escapeHtml(%j)", (input, want) => expect(escapeHtml(input)).toBe(want));

  it.each([
    ["translate3d(10px, -20.5px, 0px) scale(1)", { x: 10, y: -20.5 }],
    ["translate3d(3px,4px,0)", { x: 3, y: 4 }],
    ["scale(2)", { x: 0, y: 0 }],
    ["", { x: 0, y: 0 }],
  ])("parseTranslate(%j)", (input, want) => expect(parseTranslate(input)).toEqual(want));

  it("isTopic needs the zt-tpc class", () => {
    const d = document.createElement("div");
    expect(isTopic(d)).toBe(false);
    d.className = "zt-tpc";
    expect(isTopic(d)).toBe(true);
    expect(isTopic(null)).toBe(false);
  });

  it("addListeners adds and removes them all", () => {
    const a = document.createElement("div");
    const f = vi.fn();
    const off = addListeners([{ dom: a, evt: "click", func: f }, { dom: a, evt: "keydown", func: f }]);
    a.dispatchEvent(new Event("click"));
    off();
    a.dispatchEvent(new Event("click"));
    a.dispatchEvent(new Event("keydown"));
    expect(f).toHaveBeenCalledTimes(1);
  });

  it("setAttributes sets each key", () => {
    const a = document.createElement("div");
    setAttributes(a, { "data-x": "1", title: "t" });
    expect(a.getAttribute("data-x")).toBe("1");
    expect(a.title).toBe("t");
  });

  it("pointDistance and arrowHeadPoints", () => {
    expect(pointDistance({ x: 0, y: 0 }, { x: 3, y: 4 })).toBe(5);
    const h = arrowHeadPoints(0, 0, 100, 0);
    // Line along +x: the sides go back at ±30° and are 12 px long.
    expect(h.x1).toBeCloseTo(100 - 12 * Math.cos(Math.PI / 6));
    expect(h.y1).toBeCloseTo(6);
    expect(h.x2).toBeCloseTo(100 - 12 * Math.cos(Math.PI / 6));
    expect(h.y2).toBeCloseTo(-6);
  });
});

describe("EventBus", () => {
  it("removes every occurrence of a function, or all listeners without one", () => {
    const bus = new EventBus();
    const f = vi.fn();
    const g = vi.fn();
    bus.addListener("e", f);
    bus.addListener("e", g);
    bus.addListener("e", f);
    bus.fire("e", 1, 2);
    expect(f).toHaveBeenCalledTimes(2);
    expect(f).toHaveBeenCalledWith(1, 2);
    bus.removeListener("e", f);
    bus.fire("e");
    expect(f).toHaveBeenCalledTimes(2);
    expect(g).toHaveBeenCalledTimes(2);
    bus.removeListener("e");
    bus.fire("e");
    expect(g).toHaveBeenCalledTimes(2);
  });
  it("fire of an unknown event does nothing; a listener added during fire runs in that pass", () => {
    const bus = new EventBus();
    expect(() => bus.fire("none")).not.toThrow();
    const late = vi.fn();
    bus.addListener("e", () => bus.addListener("e", late));
    bus.fire("e");
    expect(late).toHaveBeenCalledTimes(1);
  });
  it("a throwing listener stops the pass and reaches the firer", () => {
    const bus = new EventBus();
    const after = vi.fn();
    bus.addListener("e", () => {
      throw new Error("boom");
    });
    bus.addListener("e", after);
    expect(() => bus.fire("e")).toThrow("boom");
    expect(after).not.toHaveBeenCalled();
  });
});
