import { afterEach, describe, expect, it, vi } from "vitest";
import { Zentrove } from "../index";
import { engineOnNewHost } from "../testing/newEngine";
import { HistoryStack } from "./HistoryStack";
import { MapSnapshot } from "./MapSnapshot";
import { installHistoryBridge, keepAppMeta, recomputeUnsaved, sameAsStored } from "./bridge";
import { createEditorStateStore } from "../host";
import type { MapData, NodeObj, TopicElement } from "../types";
import { linkParents, setParent, stringifyData } from "../model";
import { liveMapData } from "../Zentrove";

describe("HistoryStack", () => {
  it("cuts the redo part on push and notifies in order", () => {
    const s = new HistoryStack<number>();
    const calls: string[] = [];
    s.subscribe(() => calls.push("a"));
    s.subscribe(() => calls.push("b"));
    s.push("x", 0, 1);
    s.push("x", 1, 2);
    s.push("x", 2, 3);
    s.undo();
    s.undo();
    s.push("x", 1, 9);
    expect([s.size, s.currentIndex, s.canRedo]).toEqual([2, 2, false]);
    expect(calls.length).toBe(12);
    expect(calls.slice(0, 2)).toEqual(["a", "b"]);
  });

  it("answers null with nothing to undo or redo and tells nobody", () => {
    const s = new HistoryStack();
    const l = vi.fn();
    s.subscribe(l);
    expect(s.undo()).toBeNull();
    expect(s.redo()).toBeNull();
    expect(l).not.toHaveBeenCalled();
  });

  it("calls the restorer with the new index in place and hands out fresh copies", () => {
    const s = new HistoryStack<{ v: number }>();
    const seen: [number, string, number][] = [];
    s.register("m", (e, dir) => seen.push([s.currentIndex, dir, (dir === "undo" ? e.before : e.after).v]));
    s.push("m", { v: 1 }, { v: 2 });
    s.undo();
    s.redo();
    expect(seen).toEqual([
      [0, "undo", 1],
      [1, "redo", 2],
    ]);
    const e = s.getEntries()[0];
    expect(e.before).not.toBe(e.before);
    e.before.v = 99;
    expect(e.before.v).toBe(1);
  });

  it("moves the index without a restorer, and unregisters only its own restorer", () => {
    const s = new HistoryStack();
    const r1 = vi.fn();
    const off = s.register("m", r1);
    s.register("m", vi.fn());
    off();
    s.push("other", 1, 2);
    expect(s.undo()).not.toBeNull();
    expect(s.currentIndex).toBe(0);
    expect(r1).not.toHaveBeenCalled();
  });

  it("keeps memory under its caps by dropping the oldest steps", () => {
    const s = new HistoryStack<string>({ maxEntries: 5, maxChars: 1000 });
    for (let i = 0; i < 20; i++) s.push("m", "x".repeat(i), "x".repeat(i + 1));
    expect(s.size).toBe(5);
    expect(s.getEntries()[4].after).toBe("x".repeat(20));
    const big = new HistoryStack<string>({ maxChars: 500 });
    let prev = "";
    for (let i = 0; i < 50; i++) {
      const next = "y".repeat(100) + i;
      big.push("m", prev, next);
      prev = next;
    }
    expect(big.heldChars).toBeLessThanOrEqual(500);
    expect(big.size).toBeGreaterThan(0);
    expect(big.currentIndex).toBe(big.size);
  });
});

const map = (): MapData => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }] },
      { id: "b", topic: "B", expanded: false, children: [{ id: "b1", topic: "B1" }] },
      { id: "c", topic: "C" },
    ],
  },
  arrows: [],
  summaries: [],
  meta: { fontFamily: "serif", other: 1 },
});

let zt: Zentrove | null = null;
afterEach(() => {
  zt?.destroy();
  zt = null;
  document.body.textContent = "";
});

async function engine(data: MapData = map()): Promise<Zentrove> {
  zt = engineOnNewHost();
  await zt.init(data);
  return zt;
}

const ids = (z: Zentrove) => z.currentNodes.map((t) => t.nodeObj.id);
const strip = (d: MapData) => JSON.stringify({ nodeData: d.nodeData, arrows: d.arrows, summaries: d.summaries, meta: d.meta });

describe("history on an engine", () => {
  it.each<[string, (z: Zentrove) => Promise<void> | void, string[], string[]]>([
    ["addChild", async (z) => z.addChild(z.findEle("c"), { id: "new", topic: "N" }), ["c"], ["new"]],
    ["insertSibling", async (z) => z.insertSibling("after", z.findEle("c"), { id: "new", topic: "N" }), ["c"], ["new"]],
    ["reshapeNode", async (z) => z.reshapeNode(z.findEle("c"), { topic: "C!" }), ["c"], ["c"]],
    ["moveNodesIn", async (z) => z.moveNodesIn([z.findEle("c")], z.findEle("a")), ["c"], ["c"]],
    ["removeNodes", async (z) => z.removeNodes([z.findEle("a1")]), ["a1"], ["a"]],
    ["expandNode", (z) => z.expandNode(z.findEle("b"), true), ["c"], ["c"]],
    ["createArrow", (z) => z.createArrow(z.findEle("a"), z.findEle("c")), ["c"], []],
    ["createSummary", (z) => z.createSummaryFrom({ label: "S", parent: "a", start: 0, end: 0 }), ["c"], []],
  ])("%s: undo and redo restore the data and the selection", async (_name, op, undoSel, redoSel) => {
    const z = await engine();
    z.selectNode(z.findEle(undoSel[0] === "a1" ? "a1" : "c"));
    const before = strip(z.getData());
    await op(z);
    const after = strip(z.getData());
    expect(after).not.toBe(before);
    z.undo!();
    expect(strip(z.getData())).toBe(before);
    expect(ids(z)).toEqual(undoSel);
    z.redo!();
    expect(strip(z.getData())).toBe(after);
    if (_name === "createArrow") expect(z.currentArrow?.getAttribute("data-linkid")).toBe(z.arrows[0].id);
    else if (_name === "createSummary") expect(z.currentSummary?.id).toBe("s-" + z.summaries[0].id);
    else expect(ids(z)).toEqual(redoSel);
  });

  // Two frames and a task: when history makes its first state after load.
  const settled = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => setTimeout(r, 0), 0))));

  it.each(["before the hand change", "after the hand change", "not before the step"])(
    "the first step undoes to the map as loaded when history makes its first state %s",
    async (when) => {
      const take = vi.spyOn(MapSnapshot, "take");
      try {
        const z = await engine();
        const loaded = strip(z.getData());
        expect(take).not.toHaveBeenCalled();
        if (when === "before the hand change") await settled();
        // Changed in place without an operation: it joins the next step, as it always did.
        z.getObjById("c")!.topic = "by hand";
        if (when === "after the hand change") await settled();
        expect(take).toHaveBeenCalledTimes(when === "not before the step" ? 0 : 1);
        await z.reshapeNode(z.findEle("a"), { topic: "A!" });
        z.undo!();
        expect(strip(z.getData())).toBe(loaded);
        z.redo!();
        expect(z.getObjById("c")!.topic).toBe("by hand");
        expect(z.getObjById("a")!.topic).toBe("A!");
      } finally {
        take.mockRestore();
      }
    },
  );

  it("undoing an arrow creation selects the nodes selected before", async () => {
    const z = await engine();
    z.selectNode(z.findEle("a"));
    z.createArrow(z.findEle("a"), z.findEle("c"));
    z.undo!();
    expect(z.arrows).toEqual([]);
    expect(ids(z)).toEqual(["a"]);
  });

  it("keeps element identity for unchanged nodes through undo", async () => {
    const z = await engine();
    const a = z.findEle("a");
    const c = z.findEle("c");
    await z.reshapeNode(c, { topic: "changed" });
    z.undo!();
    expect(z.findEle("a")).toBe(a);
    expect(z.findEle("c")).toBe(c);
    expect(c.nodeObj.topic).toBe("C");
  });

  it("adding a child to a collapsed node is one step that collapses it again", async () => {
    const z = await engine();
    await z.addChild(z.findEle("b"), { id: "nb", topic: "NB" });
    expect(z.historyStack && (z.historyStack as HistoryStack).size).toBe(1);
    z.undo!();
    expect(z.getData().nodeData.children![1].expanded).toBe(false);
    expect(z.getObjById("nb")).toBeNull();
  });

  it("a refresh with new data can be undone and redone without losing the new map", async () => {
    const z = await engine();
    await z.reshapeNode(z.findEle("c"), { topic: "edited" });
    const edited = strip(z.getData());
    const next = map();
    next.nodeData.children!.push({ id: "d", topic: "D" });
    z.refresh(next);
    await Promise.resolve();
    const loaded = strip(z.getData());
    z.undo!();
    expect(strip(z.getData())).toBe(edited);
    z.redo!();
    expect(strip(z.getData())).toBe(loaded);
  });

  it("leaves direction and theme alone and ignores keys in a read-only engine", async () => {
    const z = await engine();
    await z.reshapeNode(z.findEle("c"), { topic: "x" });
    z.initDown();
    z.undo!();
    expect(z.direction).toBe(3);
    z.redo!();
    z.editable = false;
    z.container.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true }));
    expect(z.getObjById("c")!.topic).toBe("x");
    z.editable = true;
    z.container.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true }));
    expect(z.getObjById("c")!.topic).toBe("C");
    z.container.dispatchEvent(new KeyboardEvent("keydown", { key: "Z", ctrlKey: true, shiftKey: true }));
    expect(z.getObjById("c")!.topic).toBe("x");
    z.undo!();
    z.container.dispatchEvent(new KeyboardEvent("keydown", { key: "y", metaKey: true }));
    expect(z.getObjById("c")!.topic).toBe("x");
  });

  it("the bridge publishes depths, keeps app meta and recomputes the unsaved flag", async () => {
    const z = await engine();
    const store = createEditorStateStore({ file: { id: "m", content: z.getData(), createdAt: 0, updatedAt: 0 } });
    installHistoryBridge(z, store);
    installHistoryBridge(z, store);
    expect(store.getState().historyReady).toBe(true);
    await z.reshapeNode(z.findEle("c"), { topic: "x" });
    expect([store.getState().undoDepth, store.getState().redoDepth]).toEqual([1, 0]);
    z.meta = { ...z.meta, fontFamily: "mono", other: 2 };
    z.undo!();
    expect(z.meta).toEqual({ fontFamily: "mono", other: 1 });
    expect([store.getState().undoDepth, store.getState().redoDepth]).toEqual([0, 1]);
    // The font survives the undo, so the map differs from the stored file.
    expect(store.getState().isUnsaved).toBe(true);
    z.meta = { ...z.meta, fontFamily: "serif" };
    z.redo!();
    z.undo!();
    expect(store.getState().isUnsaved).toBe(false);
  });

  it.each<[string, (d: MapData) => unknown, boolean]>([
    ["the stored map itself", (d) => d, false],
    ["the same map with keys in another order", (d) => {
      const { id, ...rest } = d.nodeData;
      return { ...d, nodeData: { ...rest, id } };
    }, true],
    ["another map", (d) => ({ ...d, meta: { other: 2 } }), true],
    ["no stored content", () => undefined, true],
  ])("recomputeUnsaved compares the map's text with %s", async (_name, content, unsaved) => {
    const z = await engine();
    const store = createEditorStateStore({ file: { id: "m", content: content(z.getData()) as MapData, createdAt: 0, updatedAt: 0 } });
    recomputeUnsaved(z, store);
    expect(store.getState().isUnsaved).toBe(unsaved);
  });

  const tree = (): NodeObj => ({ id: "r", topic: "R", children: [{ id: "a", topic: "A" }, { id: "b", topic: "B", children: [{ id: "b1", topic: "B1" }] }] });
  const deepChain = (depth: number, last: string) => {
    const root: NodeObj = { id: "c0", topic: "c0" };
    let at = root;
    for (let i = 1; i < depth; i++) {
      const next: NodeObj = { id: "c" + i, topic: i === depth - 1 ? last : "c" + i };
      at.children = [next];
      setParent(next, at);
      at = next;
    }
    return root;
  };
  it.each<[string, () => NodeObj, () => unknown]>([
    ["the same tree", () => tree(), () => tree()],
    ["a topic deep in the tree", () => tree(), () => { const t = tree(); t.children![1].children![0].topic = "other"; return t; }],
    ["keys in another order", () => tree(), () => { const { id, ...rest } = tree(); return { ...rest, id }; }],
    ["a key the map lacks", () => tree(), () => ({ ...tree(), expanded: true })],
    ["values JSON leaves out", () => ({ ...tree(), note: undefined, f: () => 1 } as NodeObj), () => tree()],
    ["numbers JSON writes alike", () => ({ ...tree(), metadata: { a: NaN, b: -0, c: [undefined] } } as NodeObj), () => ({ ...tree(), metadata: { a: null, b: 0, c: [null] } })],
    ["a stored parent record", () => tree(), () => { const t = tree(); (t.children![0] as unknown as Record<string, unknown>).parent = { id: "r" }; return t; }],
    ["a longer child list", () => { const t = tree(); t.children!.push({ id: "z", topic: "z" }); return t; }, () => tree()],
  ])("sameAsStored answers as comparing the texts for %s", (_name, live, stored) => {
    const nodeData = live();
    linkParents(nodeData);
    const zt = { nodeData, arrows: [], summaries: [], direction: 2, getDataString() { return stringifyData(liveMapData(zt as unknown as Zentrove)); } };
    const content = { nodeData: stored(), arrows: [], summaries: [], direction: 2 };
    const texts = zt.getDataString() === JSON.stringify(content);
    expect(sameAsStored(zt as unknown as Zentrove, content)).toBe(texts);
  });

  it("a tree too deep to walk or to write leaves the map unsaved", () => {
    const nodeData = deepChain(20000, "end");
    const zt = { nodeData, arrows: [], summaries: [], getDataString() { return stringifyData(liveMapData(zt as unknown as Zentrove)); } };
    const store = createEditorStateStore({ file: { id: "m", content: { nodeData: deepChain(20000, "end") } as MapData, createdAt: 0, updatedAt: 0 } });
    recomputeUnsaved(zt as unknown as Zentrove, store);
    expect(store.getState().isUnsaved).toBe(true);
  });

  it("keepAppMeta takes the restored value of a key that was undefined", async () => {
    const z = await engine();
    z.meta = {};
    keepAppMeta(z, () => {
      z.meta = { branchStyle: "rough" };
    });
    expect(z.meta).toEqual({ branchStyle: "rough" });
  });

  it("two undos then a new operation leave nothing to redo", async () => {
    const z = await engine();
    const t = (id: string) => z.findEle(id) as TopicElement;
    await z.reshapeNode(t("a"), { topic: "1" });
    await z.reshapeNode(t("a"), { topic: "2" });
    await z.reshapeNode(t("a"), { topic: "3" });
    z.undo!();
    z.undo!();
    await z.reshapeNode(t("c"), { topic: "4" });
    const s = z.historyStack as HistoryStack;
    expect([s.size, s.canRedo]).toEqual([2, false]);
  });
});
