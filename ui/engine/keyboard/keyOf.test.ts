import { afterEach, describe, expect, it } from "vitest";
import { keyOf } from "./keyOf";
import { engineOnNewHost } from "../testing/newEngine";
import { Outliner } from "../outline/Outliner";
import type { Zentrove } from "../index";
import type { MapData, NodeObj } from "../types";

describe("keyOf", () => {
  it.each([
    // [key, code, meant]
    ["Tab", "Tab", "Tab"],
    ["Unidentified", "Tab", "Tab"],
    ["", "Enter", "Enter"],
    ["Unidentified", "ArrowLeft", "ArrowLeft"],
    ["Unidentified", "Escape", "Escape"],
    ["a", "KeyA", "a"],
    ["A", "KeyA", "A"],
    ["Unidentified", "KeyA", "Unidentified"],
    ["Unidentified", "", "Unidentified"],
    ["+", "NumpadAdd", "+"],
    ["Enter", "NumpadEnter", "Enter"],
  ])("key %j with code %j means %j", (key, code, meant) => {
    expect(keyOf({ key, code })).toBe(meant);
  });

  it("reads an event without a code", () => {
    expect(keyOf({ key: "Unidentified" })).toBe("Unidentified");
    expect(keyOf({ key: "k" })).toBe("k");
  });
});

// WebKitGTK reports Shift+Tab as key "Unidentified" with code "Tab": every handler must treat it
// as the Shift+Tab a browser that names it reports.
const SHIFT_TAB = [
  { key: "Tab", code: "Tab", shiftKey: true },
  { key: "Unidentified", code: "Tab", shiftKey: true },
];

const hosts: Zentrove[] = [];
afterEach(() => {
  for (const zt of hosts.splice(0)) zt.destroy();
  document.body.innerHTML = "";
});

function map(): MapData {
  return {
    nodeData: {
      id: "root",
      topic: "Root",
      children: [{ id: "a", topic: "A", children: [{ id: "a1", topic: "A one", children: [] }] }, { id: "b", topic: "B", children: [] }],
    },
    arrows: [],
    summaries: [],
  };
}

async function engine(): Promise<Zentrove> {
  const zt = engineOnNewHost();
  hosts.push(zt);
  await zt.init(map());
  return zt;
}

/** The tree's shape by topics, ids of new nodes left out. */
function shape(node: NodeObj): unknown {
  return [node.topic, (node.children ?? []).map(shape)];
}

describe("Shift+Tab however the platform names it", () => {
  it.each(SHIFT_TAB)("adds a child on the map (%o)", async (init) => {
    const zt = await engine();
    zt.selectNode(zt.findEle("b")!);
    zt.container.dispatchEvent(new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true }));
    await new Promise((r) => setTimeout(r, 0));
    expect(zt.nodeData.children![1].children).toHaveLength(1);
  });

  it.each(SHIFT_TAB)("outdents an outline row and keeps the key from moving the focus (%o)", async (init) => {
    const zt = await engine();
    const el = document.createElement("div");
    document.body.appendChild(el);
    const outliner = new Outliner({ el, zti: zt });
    try {
      const row = el.querySelector('[data-outline-item][data-item-id="a1"]') as HTMLElement;
      row.focus();
      const e = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
      row.dispatchEvent(e);
      expect(e.defaultPrevented).toBe(true);
      expect(shape(zt.nodeData)).toEqual(["Root", [["A", []], ["A one", []], ["B", []]]]);
    } finally {
      outliner.destroy();
    }
  });
});
