import { describe, it, expect } from "vitest";
import type { Zentrove } from "./Zentrove";
import { forgetScrollPlace, noteScrollPlace, takeScrollPlace } from "./scrollPlace";

/** An engine's window and nodes layer and a topic, whose boxes report a mutable top. */
function fixture() {
  const at = { top: 20 };
  const boxOf = (el: Element, dy: () => number) => Object.defineProperty(el, "getBoundingClientRect", { value: () => new DOMRect(0, dy(), 100, 30) });
  const container = document.createElement("div");
  const nodes = document.createElement("div");
  const el = document.createElement("div");
  boxOf(container, () => 0);
  boxOf(nodes, () => at.top - 10);
  boxOf(el, () => at.top);
  const zt = { container, nodes } as unknown as Zentrove;
  return { zt, el, at };
}

describe("the scroll check's place", () => {
  it.each([
    ["taken in this task: the noted boxes", false, false, 20],
    ["taken after the task: none", true, false, null],
    ["taken after a forget: none", false, true, null],
  ] as const)("%s", async (_name, afterTask, forget, want) => {
    const { zt, el, at } = fixture();
    noteScrollPlace(zt, el);
    at.top = 99;
    if (forget) forgetScrollPlace();
    // The note lapses in a microtask queued when it was made.
    if (afterTask) await Promise.resolve();
    const place = takeScrollPlace(zt, el);
    expect(place ? place.el.top : null).toBe(want);
    if (place) expect([place.container.top, place.nodes.top]).toEqual([0, 10]);
  });

  it("is taken once, and only for the element and engine it was noted for", () => {
    const a = fixture();
    const b = fixture();
    noteScrollPlace(a.zt, a.el);
    expect(takeScrollPlace(b.zt, a.el)).toBeNull();
    noteScrollPlace(a.zt, a.el);
    expect(takeScrollPlace(a.zt, b.el)).toBeNull();
    noteScrollPlace(a.zt, a.el);
    expect(takeScrollPlace(a.zt, a.el)).not.toBeNull();
    expect(takeScrollPlace(a.zt, a.el)).toBeNull();
  });
});
