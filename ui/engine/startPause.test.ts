import { afterEach, describe, expect, it } from "vitest";
import { Zentrove } from "./index";
import type { MapData } from "./types";

const sample = (): MapData => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }] },
      { id: "b", topic: "B" },
    ],
  },
});

function host(): HTMLElement {
  const el = document.createElement("div");
  document.body.appendChild(el);
  return el;
}

const drawnLines = (zt: Zentrove) => zt.el.querySelectorAll("path").length;

describe("a start with pauses", () => {
  afterEach(() => {
    document.body.textContent = "";
  });

  it("waits between building, laying out and drawing the lines, and ends as a start without them", async () => {
    const plain = new Zentrove({ el: host(), editable: false });
    await plain.init(sample());

    const paused = new Zentrove({ el: host(), editable: false });
    const seen: { topics: boolean; lines: number }[] = [];
    await paused.init(sample(), undefined, async () => {
      seen.push({ topics: !!paused.findEle("a1"), lines: drawnLines(paused) });
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(seen).toEqual([
      { topics: true, lines: 0 },
      { topics: true, lines: 0 },
    ]);
    expect(drawnLines(paused)).toBeGreaterThan(0);
    expect(paused.el.innerHTML).toBe(plain.el.innerHTML);
    expect(paused.getData()).toEqual(plain.getData());
    paused.destroy();
    plain.destroy();
  });

  it.each([1, 2])("stops without an error when destroyed in pause %i", async (at) => {
    const zt = new Zentrove({ el: host(), editable: false });
    let pauses = 0;
    const result = await zt.init(sample(), undefined, async () => {
      pauses += 1;
      if (pauses === at) zt.destroy();
    });
    expect(result).toBeUndefined();
    expect(pauses).toBe(at);
    expect(zt.nodes).toBeUndefined();
  });
});
