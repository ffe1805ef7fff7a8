import { describe, expect, it } from "vitest";
import {
  MAX_DATA_NESTING,
  MAX_MAP_DEPTH,
  MapTooDeepError,
  levelInMap,
  mapDepthFault,
  nestingDepth,
  placementDepthFault,
  treeDepth,
} from "./depth";
import { linkParents } from "./model";
import { chain, chainEnd, chainText } from "./testing/chain";

/** A value nested `n` lists deep, built without recursion. */
function nestedLists(n: number): unknown {
  const root: unknown[] = [];
  let last = root;
  for (let i = 1; i < n; i++) {
    const next: unknown[] = [];
    last.push(next);
    last = next;
  }
  return root;
}

describe("measures", () => {
  it.each<[string, unknown, number]>([
    ["no record", null, 0],
    ["a lone topic", { id: "r", topic: "R" }, 1],
    ["a wide tree two levels deep", { id: "r", children: [{ id: "a" }, { id: "b" }, { id: "c" }] }, 2],
    ["children that are not records", { id: "r", children: [1, "x", null, [{ id: "in a list" }]] }, 1],
    ["children that is no list", { id: "r", children: { id: "x" } }, 1],
    ["the deepest branch counts", { id: "r", children: [{ id: "a" }, { id: "b", children: [{ id: "b1", children: [{ id: "b2" }] }] }] }, 4],
  ])("treeDepth of %s", (_what, tree, want) => {
    expect(treeDepth(tree)).toBe(want);
  });

  it("measures a chain of 200,000 topics read from text without exhausting the stack", () => {
    expect(treeDepth(JSON.parse(chainText(200_000)))).toBe(200_000);
  });

  it("stops counting past its limit, so a tree with a cycle ends", () => {
    const a: { id: string; children?: unknown[] } = { id: "a" };
    a.children = [a];
    expect(treeDepth(a, 50)).toBe(51);
  });

  it.each<[string, unknown, number]>([
    ["a scalar", 3, 0],
    ["an empty record", {}, 1],
    ["a record of lists of records", { a: [{ b: 1 }], c: 2 }, 3],
    ["lists 300,000 deep", nestedLists(300_000), 300_000],
  ])("nestingDepth of %s", (_what, value, want) => {
    expect(nestingDepth(value)).toBe(want);
  });

  it("leaves out the engine's parent links, as the JSON writer does, and stops past its limit", () => {
    const tree = chain(3);
    linkParents(tree);
    expect(nestingDepth(tree)).toBe(5);
    expect(nestingDepth(nestedLists(10_000), 20)).toBe(21);
  });
});

describe("mapDepthFault", () => {
  it("takes a map of the deepest allowed chain", () => {
    expect(mapDepthFault({ nodeData: chain(MAX_MAP_DEPTH) })).toBeNull();
  });

  it("refuses one more level, naming the map's depth", () => {
    const fault = mapDepthFault({ nodeData: chain(MAX_MAP_DEPTH + 1) });
    expect(fault).toBeInstanceOf(MapTooDeepError);
    expect(fault?.depth).toBe(MAX_MAP_DEPTH + 1);
    expect(fault?.message).toBe(`The map is ${MAX_MAP_DEPTH + 1} levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`);
  });

  it("refuses a map of 10,000 levels read from text", () => {
    expect(mapDepthFault(JSON.parse(`{"nodeData":${chainText(10_000)}}`))?.depth).toBe(10_000);
  });

  it("refuses data nested too deep outside the topics, counting a map file's own record", () => {
    const meta = nestedLists(MAX_DATA_NESTING);
    expect(mapDepthFault({ nodeData: { id: "r", topic: "R" }, meta })?.message).toMatch(/^The map's data is nested more than 256 levels deep/);
    const content = { nodeData: { id: "r", topic: "R" }, meta: nestedLists(MAX_DATA_NESTING - 1) };
    expect(mapDepthFault(content)).toBeNull();
    expect(mapDepthFault(content, { id: "x", content })).toBeNull();
    expect(mapDepthFault(content, { id: "x", content, extra: nestedLists(MAX_DATA_NESTING + 1) })?.depth).toBe(0);
  });
});

describe("levels of an edit", () => {
  const map = () => {
    const root = chain(MAX_MAP_DEPTH);
    linkParents(root);
    return { nodeData: root, end: chainEnd(root) };
  };

  it("counts a node's level by its parent links", () => {
    const { nodeData, end } = map();
    expect(levelInMap({ nodeData }, nodeData)).toBe(1);
    expect(levelInMap({ nodeData }, end)).toBe(MAX_MAP_DEPTH);
  });

  it("adds the levels above a focused branch", () => {
    const { nodeData, end } = map();
    const focused = nodeData.children![0].children![0];
    // The focused branch is the view's tree; its root has no parent link then.
    delete focused.parent;
    expect(levelInMap({ nodeData: focused, isFocusMode: true, nodeDataBackup: nodeData }, end)).toBe(MAX_MAP_DEPTH);
    expect(levelInMap({ nodeData: focused, isFocusMode: true, nodeDataBackup: nodeData }, focused)).toBe(3);
  });

  it.each<[string, number, boolean, number | null]>([
    ["a child of the deepest topic", 1, true, MAX_MAP_DEPTH + 1],
    ["a sibling of the deepest topic", 1, false, null],
    ["a two-level branch beside it", 2, false, MAX_MAP_DEPTH + 1],
    ["nothing", 0, true, null],
  ])("placementDepthFault of %s", (_what, depth, asChild, want) => {
    const { nodeData, end } = map();
    const fault = placementDepthFault({ nodeData }, end, depth, asChild);
    expect(fault?.depth ?? null).toBe(want);
    if (fault) expect(fault.message).toBe(`The map would be ${want} levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`);
  });
});
