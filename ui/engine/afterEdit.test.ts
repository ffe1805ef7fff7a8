import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Zentrove } from "./index";
import { engineOnNewHost } from "./testing/newEngine";
import { afterEditPending, flushAfterEdit, holdAfterEdit } from "./afterEdit";
import type { MapData, NodeObj, OperationEvent, TopicElement } from "./types";

const sample = (): MapData => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }] },
      { id: "b", topic: "B", children: [{ id: "b1", topic: "B1" }] },
    ],
  },
});

let zt: Zentrove;
let redraws: number;

beforeEach(async () => {
  document.body.textContent = "";
  zt = engineOnNewHost();
  await zt.init(sample());
  redraws = 0;
  zt.bus.addListener("linkDiv", () => redraws++);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const topic = (id: string) => zt.findEle(id);

async function heldAdds(adds: [parent: string, id: string][]): Promise<void> {
  const release = holdAfterEdit(zt);
  for (const [parent, id] of adds) await zt.addChild(topic(parent), { id, topic: id });
  release();
}

describe("holdAfterEdit", () => {
  it.each<[string, [string, string][], number]>([
    ["three adds in one branch", [["a", "x1"], ["a", "x2"], ["a1", "x3"]], 1],
    ["adds in two branches", [["a", "x1"], ["b", "x2"], ["a", "x3"]], 2],
    // A new main topic is a branch of its own: three branches, each drawn once.
    ["an add on the root (a branch of its own)", [["a", "x1"], ["root", "x2"], ["b", "x3"]], 3],
    ["two adds on the root and one under the first", [["root", "x1"], ["root", "x2"], ["x1", "x3"]], 2],
  ])("draws the lines of %s once, at the next frame", async (_, adds, wanted) => {
    await heldAdds(adds);
    expect(redraws).toBe(0);
    expect(afterEditPending(zt)).toBe(true);
    // The model and the topics are there before any drawing.
    for (const [, id] of adds) expect(topic(id).nodeObj.id).toBe(id);
    vi.advanceTimersToNextFrame();
    expect(redraws).toBe(wanted);
    expect(afterEditPending(zt)).toBe(false);
    vi.runAllTimers();
    expect(redraws).toBe(wanted);
  });

  it("scrolls once, to the last topic asked for, after the lines are drawn", async () => {
    const seen: string[] = [];
    zt.bus.addListener("linkDiv", () => seen.push("lines"));
    const scroll = vi.spyOn(Zentrove.prototype, "scrollIntoView");
    await heldAdds([["a", "x1"], ["b", "x2"]]);
    expect(seen).toEqual([]);
    scroll.mockClear();
    scroll.mockImplementation(function (this: Zentrove, el: Element) {
      seen.push(`scroll ${(el as TopicElement).nodeObj?.id}`);
    });
    flushAfterEdit(zt);
    expect(seen).toEqual(["lines", "lines", "scroll x2"]);
  });

  it("does the held work first when a redraw is asked outside the hold", async () => {
    await heldAdds([["a", "x1"]]);
    expect(redraws).toBe(0);
    zt.linkDiv(null);
    expect(redraws).toBe(2);
    expect(afterEditPending(zt)).toBe(false);
    vi.advanceTimersToNextFrame();
    expect(redraws).toBe(2);
  });

  it("waits for the last of nested holds", async () => {
    const outer = holdAfterEdit(zt);
    await heldAdds([["a", "x1"]]);
    vi.advanceTimersToNextFrame();
    expect(redraws).toBe(0);
    outer();
    outer();
    vi.advanceTimersToNextFrame();
    expect(redraws).toBe(1);
  });

  it("redraws every branch when a held branch left the page before its frame", async () => {
    await heldAdds([["a", "x1"]]);
    const linkDiv = vi.spyOn(zt, "linkDiv");
    const release = holdAfterEdit(zt);
    await zt.removeNodes([topic("a")]);
    release();
    expect(redraws).toBe(0);
    vi.advanceTimersToNextFrame();
    expect(linkDiv.mock.calls.some((args) => !args[0])).toBe(true);
    expect(afterEditPending(zt)).toBe(false);
  });

  it("without frames (a hidden window) draws after a short time all the same", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    try {
      await heldAdds([["a", "x1"]]);
      vi.advanceTimersByTime(99);
      expect(redraws).toBe(0);
      vi.advanceTimersByTime(1);
      expect(redraws).toBe(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("draws nothing for an engine taken off the page", async () => {
    await heldAdds([["a", "x1"]]);
    zt.destroy();
    document.body.textContent = "";
    expect(() => vi.advanceTimersToNextFrame()).not.toThrow();
    expect(redraws).toBe(0);
    expect(afterEditPending(zt)).toBe(false);
  });
});

describe("a hold of one edit", () => {
  const ids = (node: { children?: { id: string }[] }) => (node.children ?? []).map((c) => c.id);

  it("leaves the add's listeners and selection until the release, still before its drawing", async () => {
    const seen: string[] = [];
    zt.bus.addListener("operation", (e: OperationEvent) => seen.push(`${e.name}, selected ${zt.currentNode?.nodeObj.id ?? "none"}`));
    zt.bus.addListener("selectNewNode", (n: NodeObj) => seen.push(`selected ${n.id}`));
    const release = holdAfterEdit(zt, { oneEdit: true });
    await zt.addChild(topic("a"), { id: "x1", topic: "x1" });
    // Changed in the model and on the page, with nothing told yet.
    expect(ids(zt.nodeData.children![0])).toEqual(["a1", "x1"]);
    expect(topic("x1").nodeObj.id).toBe("x1");
    expect(seen).toEqual([]);
    release();
    expect(seen).toEqual(["addChild, selected none", "selected x1"]);
    expect(zt.currentNode?.nodeObj.id).toBe("x1");
    expect(redraws).toBe(0);
    vi.advanceTimersToNextFrame();
    expect(redraws).toBe(1);
  });

  it.each<[string, (z: Zentrove) => unknown]>([
    ["an add", (z) => z.addChild(z.findEle("a"), { id: "x1", topic: "x1" })],
    ["a summary", (z) => z.createSummaryFrom({ label: "s", parent: "a", start: 0, end: 0 })],
    ["an arrow", (z) => z.createArrowFrom({ label: "l", from: "a1", to: "b", bidirectional: false })],
  ])("tells the history of %s at the release", async (_, edit) => {
    const seen: string[] = [];
    zt.bus.addListener("operation", (e: OperationEvent) => seen.push(e.name));
    const release = holdAfterEdit(zt, { oneEdit: true });
    await edit(zt);
    expect(seen).toEqual([]);
    release();
    expect(seen).toHaveLength(1);
    // Without a hold: at once, as before.
    await edit(zt);
    expect(seen).toHaveLength(2);
  });

  it("keeps one undo step per edit", async () => {
    for (const id of ["x1", "x2"]) {
      const release = holdAfterEdit(zt, { oneEdit: true });
      await zt.addChild(topic("a"), { id, topic: id });
      release();
    }
    zt.undo!();
    expect(ids(zt.nodeData.children![0])).toEqual(["a1", "x1"]);
    zt.undo!();
    expect(ids(zt.nodeData.children![0])).toEqual(["a1"]);
  });

  it("logs a listener that fails at the release, which still ends the hold", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    zt.bus.addListener("operation", () => {
      throw new Error("listener broke");
    });
    const release = holdAfterEdit(zt, { oneEdit: true });
    await zt.addChild(topic("a"), { id: "x1", topic: "x1" });
    expect(() => release()).not.toThrow();
    expect(logged).toHaveBeenCalledWith("Zentrove: the listeners of an edit failed:", expect.any(Error));
    vi.advanceTimersToNextFrame();
    expect(redraws).toBe(1);
  });

  it("an add from outside leaves the user's selection, its view and the user's next Tab where they were", async () => {
    zt.selectNode(topic("b1"));
    const scrolled = vi.spyOn(zt, "scrollIntoView");
    const seen: string[] = [];
    zt.bus.addListener("selectNewNode", (n: NodeObj) => seen.push(`selected ${n.id}`));
    for (const id of ["x1", "x2"]) {
      const release = holdAfterEdit(zt, { oneEdit: true, fromOutside: true });
      await zt.addChild(topic("a"), { id, topic: id });
      release();
    }
    vi.advanceTimersToNextFrame();
    expect(zt.currentNodes.map((t: TopicElement) => t.nodeObj.id)).toEqual(["b1"]);
    expect(scrolled).not.toHaveBeenCalled();
    expect(seen).toEqual([]);
    // The undo step of the add records the user's selection; the user's own Tab lands on it.
    expect(zt.historyStack && (zt.undo!(), zt.currentNodes.map((t: TopicElement) => t.nodeObj.id))).toEqual(["b1"]);
    await zt.addChild();
    expect(zt.getObjById("b1")!.children!.length).toBe(1);
    // Without the mark an add selects its child, as the user's own adds do.
    const release = holdAfterEdit(zt, { oneEdit: true });
    await zt.addChild(topic("a"), { id: "x3", topic: "x3" });
    release();
    expect(zt.currentNode?.nodeObj.id).toBe("x3");
  });

  it("a plain hold tells the listeners at once, edit by edit", async () => {
    const seen: string[] = [];
    zt.bus.addListener("operation", (e: OperationEvent) => seen.push(`${e.name} ${(e.target as NodeObj).id}`));
    const release = holdAfterEdit(zt);
    await zt.addChild(topic("a"), { id: "x1", topic: "x1" });
    expect(seen).toEqual(["addChild x1"]);
    await zt.addChild(topic("b"), { id: "x2", topic: "x2" });
    expect(seen).toEqual(["addChild x1", "addChild x2"]);
    release();
    expect(seen).toHaveLength(2);
  });
});
