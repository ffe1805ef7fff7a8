import { afterEach, describe, expect, it } from "vitest";
import { SelectionArea } from "./SelectionArea";
import { Emitter } from "./Emitter";

afterEach(() => {
  document.body.textContent = "";
});

function items(n: number): HTMLElement[] {
  return Array.from({ length: n }, (_, i) => {
    const el = document.createElement("div");
    el.className = "item";
    el.id = "i" + i;
    document.body.appendChild(el);
    return el;
  });
}

describe("Emitter", () => {
  it("holds a handler once, runs all, and answers false when one answered false", () => {
    const e = new Emitter();
    const calls: string[] = [];
    const one = () => void calls.push("one");
    e.on("x", one).on("x", one).on("x", () => (calls.push("two"), false));
    expect(e.emit("x")).toBe(false);
    expect(calls).toEqual(["one", "two"]);
    e.off("x", one);
    e.unbindAllListeners();
    expect(e.emit("x")).toBe(true);
  });
});

describe("SelectionArea", () => {
  it("has its version and binds its methods", () => {
    expect(SelectionArea.version).toBe("zentrove-fork");
    const area = new SelectionArea();
    const { getSelectionArea } = area;
    expect(getSelectionArea()).toBe(area.getSelectionArea());
    expect(area.getSelectionArea().style.position).toBe("fixed");
  });

  it("select and deselect report only what they change, with move then stop", () => {
    const [a, b, c] = items(3);
    const area = new SelectionArea({ selectables: ".item" });
    const seen: string[] = [];
    area.on("move", ({ store, event }) =>
      seen.push(`move +${store.changed.added.map((e: Element) => e.id)} -${store.changed.removed.map((e: Element) => e.id)} ${event}`),
    );
    area.on("stop", () => void seen.push("stop"));
    expect(area.select([a, b, null])).toEqual([a, b]);
    expect(area.select("#i1")).toEqual([]);
    area.deselect([b, c]);
    area.select(c);
    expect(seen).toEqual([
      "move +i0,i1 - null",
      "stop",
      "move +i0,i1 - null",
      "stop",
      "move + -i1 null",
      "stop",
      "move +i2 - null",
      "stop",
    ]);
    expect(area.store.stored).toEqual([a, c]);
  });

  it("refuses a press of another button or outside its boundaries", () => {
    const [a] = items(1);
    const inside = document.createElement("section");
    document.body.appendChild(inside);
    const area = new SelectionArea({ boundaries: [inside], behaviour: { triggers: [0] } });
    const press = (target: Element, button: number) => {
      const e = new PointerEvent("pointerdown", { button, clientX: 1, clientY: 1, bubbles: true });
      Object.defineProperty(e, "target", { value: target });
      return area.start(e);
    };
    expect(press(inside, 2)).toBe(false);
    expect(press(a, 0)).toBe(false);
    expect(press(inside, 0)).toBe(true);
    expect(area.stop(new PointerEvent("pointerup"))).toBe(false);
  });

  it("selects only the topics of its own map when a selector matches several", () => {
    const mine = document.createElement("div");
    const theirs = document.createElement("div");
    for (const host of [mine, theirs]) {
      host.innerHTML = '<div class="item"></div><div class="item"></div>';
      document.body.appendChild(host);
    }
    const area = new SelectionArea({ selectables: ".item", zentroveInstance: { move: () => false, container: mine } });
    area.resolveSelectables();
    expect(area._selectables).toEqual(Array.from(mine.children));
  });

  it("options merge one level down and a partial threshold is completed with 10", () => {
    const area = new SelectionArea({ behaviour: { startThreshold: { x: 3 }, scrolling: { startScrollMargins: { y: 7 } } } });
    expect(area._options.startThreshold).toEqual({ x: 3, y: 10 });
    expect(area._options.startScrollMargins).toEqual({ x: 0, y: 7 });
    expect(area._options.speedDivider).toBe(10);
    expect(area._options.triggers).toEqual([0]);
  });
});
