import { afterEach, describe, expect, it } from "vitest";
import { engineOnNewHost } from "../testing/newEngine";
import { Outliner } from "./Outliner";
import { OUTLINE_DRAG_TYPE } from "./editing";
import type { Zentrove } from "../index";

const hosts: Zentrove[] = [];
afterEach(() => {
  for (const zt of hosts.splice(0)) zt.destroy();
  document.body.innerHTML = "";
});

async function engine(): Promise<Zentrove> {
  const zt = engineOnNewHost();
  hosts.push(zt);
  await zt.init({
    nodeData: { id: "root", topic: "Root", children: [{ id: "a", topic: "A", children: [] }, { id: "b", topic: "B", children: [] }] },
    arrows: [],
    summaries: [],
  });
  return zt;
}

describe("an outline row's drag", () => {
  it("carries data, which the web view needs to run the drag at all", async () => {
    const zt = await engine();
    const el = document.createElement("div");
    document.body.appendChild(el);
    const outliner = new Outliner({ el, zti: zt });
    try {
      const dot = el.querySelector('.outline-item-container[data-item-id="b"] > .outline-item-wrapper .outline-item-dot') as HTMLElement;
      const data = new Map<string, string>();
      const dataTransfer = { effectAllowed: "", dropEffect: "", setData: (t: string, v: string) => void data.set(t, v) };
      const e = new Event("dragstart", { bubbles: true }) as DragEvent;
      Object.defineProperty(e, "dataTransfer", { value: dataTransfer });
      dot.dispatchEvent(e);
      expect(outliner.draggedId).toBe("b");
      expect(dataTransfer.effectAllowed).toBe("move");
      expect([...data]).toEqual([[OUTLINE_DRAG_TYPE, "b"]]);
    } finally {
      outliner.destroy();
    }
  });
});
