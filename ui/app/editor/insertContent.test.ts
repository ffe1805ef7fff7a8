import { afterEach, describe, expect, it, vi } from "vitest";
import type { Arrow, MapData, NodeObj, Summary } from "@engine/types";
import type { Zentrove } from "@engine/Zentrove";
import type { HistoryStack } from "@engine/history/HistoryStack";
import { destroyEngines, engineWithMap } from "@engine/testing/newEngine";
import { hasSeveralTopItems, insertContent, looksLikeJson, type InsertTarget } from "./insertContent";
import { linkParents } from "@engine/model";
import { MAX_MAP_DEPTH, MapTooDeepError } from "@engine/depth";
import { chainText } from "@engine/testing/chain";

function node(id: string, topic: string, ...children: NodeObj[]): NodeObj {
  return children.length ? { id, topic, children } : { id, topic };
}

/** A map root > target (with `kids` children) and a sibling "other", the target selected. */
function engine(kids = 3, select = true): InsertTarget & { refreshes: number; target: NodeObj } {
  const target: NodeObj = {
    ...node("t", "Target", ...Array.from({ length: kids }, (_, i) => node(`k${i}`, `Kid ${i}`))),
    style: { color: "red" },
    tags: ["keep"],
    note: "n",
  };
  if (!kids) delete target.children;
  const e = {
    nodeData: node("root", "Root", target, node("other", "Other")),
    currentNodes: select ? [{ nodeObj: target }] : [],
    arrows: [] as Arrow[],
    summaries: [] as Summary[],
    refreshes: 0,
    target,
    refresh() {
      e.refreshes++;
    },
  };
  return e;
}

const topics = (n: NodeObj) => (n.children ?? []).map((c) => c.topic);

describe("path choice", () => {
  it.each([
    ["  \n [1]", true],
    ["{}", true],
    ["- a", false],
    ["plain [x]", false],
  ])("%j looks like JSON: %s", (text, json) => expect(looksLikeJson(text)).toBe(json));

  it.each([
    ["- a\n- b", true],
    ["- a\n  - b", false],
    ["- a\n- > [^a] >-x-> [^b]", true],
    // The reader takes these as two top-level topics, with or without "- ".
    ["a\nb", true],
    ["-a\n-b", true],
    [" - a\n - b", true],
    ["one sentence", false],
  ])("%j has several top items: %s", (text, several) => expect(hasSeveralTopItems(text)).toBe(several));
});

describe("JSON path", () => {
  it("adds a list after the existing children, giving ids where missing", () => {
    const e = engine(3);
    expect(insertContent(e, ' [{"topic":"A"},{"id":"given","topic":"B","children":[{"id":"deep","topic":"D"}]}]')).toEqual({ ok: true, path: "json" });
    expect(topics(e.target)).toEqual(["Kid 0", "Kid 1", "Kid 2", "A", "B"]);
    expect(e.target.children![3].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(e.target.children![4].id).toBe("given");
    expect(e.target.children![4].children![0].id).toBe("deep");
    expect(e.refreshes).toBe(1);
  });

  it("an empty list changes nothing yet succeeds", () => {
    const e = engine(3);
    expect(insertContent(e, "[]").ok).toBe(true);
    expect(topics(e.target)).toEqual(["Kid 0", "Kid 1", "Kid 2"]);
  });

  it.each([
    ["a node", '{"id":"x","topic":"New","style":{"color":"blue"},"children":[{"id":"c","topic":"C"}]}'],
    ["map data", '{"nodeData":{"id":"x","topic":"New","children":[{"id":"c","topic":"C"}]},"arrows":[{"id":"a","label":"l","from":"x","to":"c"}],"summaries":[{"id":"s","label":"s","parent":"x","start":0,"end":0}]}'],
  ])("%s replaces topic and children only", (_name, text) => {
    const e = engine(3);
    expect(insertContent(e, text).ok).toBe(true);
    expect(e.target).toMatchObject({ id: "t", topic: "New", style: { color: "red" }, tags: ["keep"], note: "n" });
    expect(topics(e.target)).toEqual(["C"]);
    expect(e.arrows).toEqual([]);
    expect(e.summaries).toEqual([]);
  });

  it("a node without children leaves the target without children", () => {
    const e = engine(2);
    insertContent(e, '{"id":"x","topic":"Leaf"}');
    expect(e.target.children).toBeUndefined();
  });

  it("gives fresh ids to inserted nodes whose ids the map already holds", () => {
    const e = engine(1);
    insertContent(e, '[{"id":"other","topic":"A","children":[{"id":"k0","topic":"B"},{"id":"dup","topic":"C"},{"id":"dup","topic":"D"}]}]');
    const a = e.target.children![1];
    const ids = [a.id, ...a.children!.map((c) => c.id)];
    expect(ids).not.toContain("other");
    expect(ids).not.toContain("k0");
    expect(new Set(ids).size).toBe(4);
    expect(ids.filter((id) => id === "dup")).toHaveLength(1);
  });

  it.each([
    ["bad JSON", "{nope", "invalidJson"],
    ["a number list", "[1, 2]", "invalidJsonFormat"],
    ["an object without id", '{"topic":"x"}', "invalidJsonFormat"],
    ["an empty topic", '{"id":"x","topic":""}', "invalidJsonFormat"],
    ["nested children that are no list", '[{"topic":"x","children":{"a":1}}]', "invalidJsonFormat"],
    ["nodeData that is no object", '{"nodeData":"x"}', "invalidJsonFormat"],
  ])("%s changes nothing", (_name, text, reason) => {
    const e = engine(3);
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(insertContent(e, text)).toEqual({ ok: false, reason });
    spy.mockRestore();
    expect(topics(e.target)).toEqual(["Kid 0", "Kid 1", "Kid 2"]);
    expect(e.refreshes).toBe(0);
  });
});

describe("plaintext path", () => {
  it("one tree replaces topic and children and takes its style", () => {
    const e = engine(3);
    expect(insertContent(e, '- New {"color":"green"}\n  - A\n  - B')).toEqual({ ok: true, path: "plaintext" });
    expect(e.target).toMatchObject({ id: "t", topic: "New", style: { color: "green" } });
    expect(topics(e.target)).toEqual(["A", "B"]);
  });

  it("a plain sentence becomes the topic and the children go", () => {
    const e = engine(3);
    insertContent(e, "Just a sentence");
    expect(e.target.topic).toBe("Just a sentence");
    expect(e.target.children).toBeUndefined();
    expect(e.target.style).toEqual({ color: "red" });
  });

  it("several top items are added after the children, with a top summary shifted", () => {
    const e = engine(3);
    insertContent(e, "- A\n- B\n- } both");
    expect(topics(e.target)).toEqual(["Kid 0", "Kid 1", "Kid 2", "A", "B"]);
    expect(e.summaries).toHaveLength(1);
    expect(e.summaries[0]).toMatchObject({ parent: "t", start: 3, end: 4, label: "both" });
  });

  it("ties arrows to the target and to nodes of the map", () => {
    const e = engine(3);
    insertContent(e, "- A [^a]\n- B\n- > [^a] >-see-> [^other]\n- > [^a] <-both-> [^k0]");
    expect(e.arrows).toHaveLength(2);
    const aId = e.target.children![3].id;
    expect(e.arrows[0]).toMatchObject({ from: aId, to: "other", metadata: { parentId: "t", index: 5 } });
    expect(e.arrows[1]).toMatchObject({ from: aId, to: "k0", bidirectional: true });
  });

  it("an arrow to the parsed root points at the target", () => {
    const e = engine(0);
    insertContent(e, "- Top [^top]\n  - A [^a]\n  - > [^a] >-up-> [^top]");
    expect(e.arrows[0].to).toBe("t");
    expect(e.arrows[0].metadata).toMatchObject({ parentId: "t", index: 1 });
  });

  it.each([
    ["only an arrow line", "- > [^a] >-x-> [^b]"],
    ["only a summary line", "- } s"],
  ])("%s fails", (_name, text) => {
    const e = engine(3);
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(insertContent(e, text)).toEqual({ ok: false, reason: "invalidPlaintext", error: new Error("Failed to parse plaintext: no root node found") });
    spy.mockRestore();
    expect(e.refreshes).toBe(0);
  });
});

describe("plaintext goes in whole or not at all", () => {
  const quiet = () => vi.spyOn(console, "error").mockImplementation(() => undefined);

  it("a topic and an arrow at the top level go after the children, the arrow beside its topic", () => {
    const e = engine(3);
    e.nodeData.children!.push(node("o", "O"));
    linkParents(e.nodeData);
    expect(insertContent(e, "- A [^p]\n- > [^p] >-lnk-> [^o]")).toEqual({ ok: true, path: "plaintext" });
    expect(topics(e.target)).toEqual(["Kid 0", "Kid 1", "Kid 2", "A"]);
    const a = e.target.children![3];
    expect(e.arrows).toEqual([expect.objectContaining({ from: a.id, to: "o", label: "lnk", metadata: { parentId: "t", index: 4 } })]);
    // The index names a place among the target's children: at most after the last one.
    expect((e.arrows[0].metadata as { index: number }).index).toBeLessThanOrEqual(e.target.children!.length);
  });

  it("a topic with a summary line beside it is added with its brace", () => {
    const e = engine(3);
    expect(insertContent(e, "- A\n- } about A")).toEqual({ ok: true, path: "plaintext" });
    expect(topics(e.target)).toEqual(["Kid 0", "Kid 1", "Kid 2", "A"]);
    expect(e.summaries).toEqual([expect.objectContaining({ parent: "t", start: 3, end: 3, label: "about A" })]);
  });

  it.each([
    ["an arrow line of no form", "- A [^a]\n  - > [^a] points at [^b]", 'Failed to parse plaintext: line 2: "> [^a] points at [^b]" is no arrow ("[^from] >-label-> [^to]")'],
    ["a summary over nothing", "- A\n  - } lonely", 'Failed to parse plaintext: line 2: the summary "- } lonely" covers no topic above it'],
    ["an arrow to no topic", "- A [^a]\n- > [^a] >-x-> [^nowhere]", 'Failed to insert plaintext: the arrow "x" names [^nowhere], which is no topic of the text or the map'],
    ["an arrow to a child the topic replaces", "- New [^n]\n  - > [^n] >-x-> [^k1]", 'Failed to insert plaintext: the arrow "x" names [^k1], which is no topic of the text or the map'],
  ])("%s is refused with the reason, and nothing changes", (_name, text, message) => {
    const e = engine(3);
    const before = JSON.stringify({ tree: e.nodeData, arrows: e.arrows, summaries: e.summaries });
    const spy = quiet();
    expect(insertContent(e, text)).toEqual({ ok: false, reason: "invalidPlaintext", error: new Error(message) });
    spy.mockRestore();
    expect(JSON.stringify({ tree: e.nodeData, arrows: e.arrows, summaries: e.summaries })).toBe(before);
    expect(e.refreshes).toBe(0);
  });

  it("a topic that replaces the target takes the braces and arrows of the children it replaces away", () => {
    const e = engine(3);
    linkParents(e.nodeData);
    e.summaries.push({ id: "s", label: "kids", parent: "t", start: 0, end: 1 });
    e.arrows.push({ id: "ar", label: "", from: "k0", to: "other" }, { id: "keep", label: "", from: "t", to: "other" });
    expect(insertContent(e, "- New\n  - A\n  - B")).toEqual({ ok: true, path: "plaintext" });
    expect(topics(e.target)).toEqual(["A", "B"]);
    expect(e.summaries).toEqual([]);
    expect(e.arrows.map((a) => a.id)).toEqual(["keep"]);
  });
});

describe("checks before anything changes", () => {
  it.each([
    ["", "emptyContent"],
    ["   \n ", "emptyContent"],
  ])("%j is refused", (text, reason) => expect(insertContent(engine(), text)).toEqual({ ok: false, reason }));

  it.each([["[]"], ["- a"]])("%j needs a selected node", (text) => {
    expect(insertContent(engine(3, false), text)).toEqual({ ok: false, reason: "selectNode" });
    expect(insertContent(null, text)).toEqual({ ok: false, reason: "selectNode" });
  });
});

describe("the depth limit", () => {
  // The target is the map's second level; its parent links are those the engine keeps.
  const linked = () => {
    const e = engine(1);
    linkParents(e.nodeData);
    return e;
  };
  const lines = (levels: number, top = 1) =>
    Array.from({ length: top }, (_, t) => Array.from({ length: levels }, (_, i) => `${"  ".repeat(i)}- t${t} level ${i + 1}`).join("\n")).join("\n");

  it.each<[string, string, number]>([
    ["a JSON list one level too deep", `[${chainText(MAX_MAP_DEPTH - 1)}]`, MAX_MAP_DEPTH + 1],
    ["a JSON node one level too deep (it takes the target's place)", chainText(MAX_MAP_DEPTH), MAX_MAP_DEPTH + 1],
    ["JSON map data 20,000 levels deep", `{"nodeData":${chainText(20_000)}}`, 20_001],
    ["one plaintext tree one level too deep", lines(MAX_MAP_DEPTH), MAX_MAP_DEPTH + 1],
    ["several plaintext trees one level too deep", lines(MAX_MAP_DEPTH - 1, 2), MAX_MAP_DEPTH + 1],
  ])("refuses %s before anything changes", (_what, text, depth) => {
    const e = linked();
    const before = JSON.stringify(e.nodeData);
    const result = insertContent(e, text);
    expect(result).toMatchObject({ ok: false, reason: "tooDeep" });
    const error = (result as { error?: MapTooDeepError }).error;
    expect(error).toBeInstanceOf(MapTooDeepError);
    expect(error?.depth).toBe(depth);
    expect(JSON.stringify(e.nodeData)).toBe(before);
    expect(e.refreshes).toBe(0);
  });

  it("takes what reaches the limit exactly", () => {
    expect(insertContent(linked(), `[${chainText(MAX_MAP_DEPTH - 2)}]`)).toEqual({ ok: true, path: "json" });
    expect(insertContent(linked(), lines(MAX_MAP_DEPTH - 1))).toEqual({ ok: true, path: "plaintext" });
  });

  it("refuses JSON too deep for any map even with nothing selected", () => {
    expect(insertContent(engine(3, false), `[${chainText(20_000)}]`)).toMatchObject({ ok: false, reason: "tooDeep", error: { depth: 20_000 } });
  });
});

describe("an insert in the history", () => {
  afterEach(destroyEngines);

  const map = (): MapData => ({
    nodeData: { id: "root", topic: "Plan", children: [{ id: "a", topic: "Alpha" }, { id: "b", topic: "Beta" }, { id: "g", topic: "Gamma" }] },
    arrows: [],
    summaries: [],
  });
  const alpha = (z: Zentrove) => (z.getObjById("a")!.children ?? []).map((c) => c.topic);
  const key = (z: Zentrove, k: string) => z.container.dispatchEvent(new KeyboardEvent("keydown", { key: k, ctrlKey: true, bubbles: true }));

  it.each([
    ["plaintext", "- X\n- Y"],
    ["JSON", '[{"topic":"X"},{"topic":"Y"}]'],
  ])("after a rename, the %s insert is a step of its own that undo takes alone and redo gives back", async (_path, text) => {
    const z = await engineWithMap(map(), { allowUndo: true });
    await z.reshapeNode(z.findEle("g"), { topic: "Gamma two" });
    z.selectNode(z.findEle("a"));
    expect(insertContent(z as unknown as InsertTarget, text).ok).toBe(true);
    expect(alpha(z)).toEqual(["X", "Y"]);
    key(z, "z");
    expect([alpha(z), z.getObjById("g")!.topic]).toEqual([[], "Gamma two"]);
    // The insert's target is selected again, as before the insert.
    expect(z.currentNodes.map((t) => t.nodeObj.id)).toEqual(["a"]);
    key(z, "y");
    expect([alpha(z), z.getObjById("g")!.topic]).toEqual([["X", "Y"], "Gamma two"]);
    key(z, "z");
    key(z, "z");
    expect([alpha(z), z.getObjById("g")!.topic]).toEqual([[], "Gamma"]);
    key(z, "y");
    key(z, "y");
    expect([alpha(z), z.getObjById("g")!.topic]).toEqual([["X", "Y"], "Gamma two"]);
    expect((z.historyStack as HistoryStack).size).toBe(2);
  });
});
