import { describe, it, expect } from "vitest";
import {
  generateNodeId, getObjById, linkParents, setExpandedRecursive, renewIds, cloneWithoutParent,
  stringifyData, topmostNodes, normalizeTree,
} from "./model";
import { node, tree } from "./dev/fixtures";
import type { NodeObj } from "./types";

const sample = () => node("root", node("a", node("a1", node("a1x")), node("a2")), node("b"));

describe("generateNodeId", () => {
  it("is the time in base 36 followed by six base-36 characters", () => {
    const before = Date.now();
    const id = generateNodeId();
    const prefix = id.slice(0, -6);
    const t = parseInt(prefix, 36);
    expect(t).toBeGreaterThanOrEqual(before);
    expect(t).toBeLessThanOrEqual(Date.now());
    expect(id).toMatch(/^[0-9a-z]+$/);
  });
  it("differs between calls", () => {
    const ids = new Set(Array.from({ length: 200 }, generateNodeId));
    expect(ids.size).toBe(200);
  });
});

describe("tree helpers", () => {
  it("finds by id in pre-order and answers null when missing", () => {
    const r = sample();
    expect(getObjById("root", r)).toBe(r);
    expect(getObjById("a1x", r)?.topic).toBe("a1x");
    expect(getObjById("nope", r)).toBeNull();
  });
  it("links parents and leaves the root without one", () => {
    const r = sample();
    (r as NodeObj).parent = { id: "x", topic: "x" };
    linkParents(r);
    expect(r.parent).toBeUndefined();
    const a1 = getObjById("a1", r)!;
    expect(a1.parent?.id).toBe("a");
    expect(a1.parent?.parent).toBe(r);
  });
  it.each([
    [true, 0, { root: true, a: false, a1: false, a1x: false, b: false }],
    [false, undefined, { root: false, a: false, a1: false, a1x: false, b: false }],
    [true, 1, { root: true, a: true, a1: false, a1x: false, b: true }],
  ])("setExpandedRecursive(%s, level %s)", (state, level, want) => {
    const r = sample();
    setExpandedRecursive(r, state, level);
    for (const [id, v] of Object.entries(want)) expect(getObjById(id, r)!.expanded).toBe(v);
  });
  it("renews every id of a subtree", () => {
    const r = sample();
    const before = ["root", "a", "a1", "a1x", "a2", "b"];
    renewIds(r);
    for (const id of before) expect(getObjById(id, r)).toBeNull();
  });
  it("clones without any parent key, summaries included", () => {
    const r = sample();
    linkParents(r);
    const c = cloneWithoutParent(getObjById("a", r)!);
    expect(JSON.stringify(c)).not.toContain("parent");
    expect(cloneWithoutParent({ id: "s", parent: "a", start: 0, end: 0, label: "" })).not.toHaveProperty("parent");
  });
  it("stringifies node parents away but keeps a summary's parent id", () => {
    const r = sample();
    linkParents(r);
    const text = stringifyData({ nodeData: r, summaries: [{ id: "s", parent: "a", start: 0, end: 1, label: "x" }] });
    const back = JSON.parse(text);
    expect(back.summaries[0].parent).toBe("a");
    expect(JSON.stringify(back.nodeData)).not.toContain('"parent"');
  });
  it.each([
    ["node and grandchild", ["a", "a1x"], ["a"]],
    ["root and child", ["root", "b"], []],
    ["root alone", ["root"], []],
    ["siblings keep order", ["b", "a2", "a1"], ["b", "a2", "a1"]],
  ])("topmostNodes: %s", (_label, ids, want) => {
    const r = sample();
    linkParents(r);
    const els = ids.map((id) => ({ nodeObj: getObjById(id, r)! }));
    expect(topmostNodes(els).map((e) => e.nodeObj.id)).toEqual(want);
  });
  it("tree builder makes a map", () => {
    expect(tree(node("r")).nodeData.id).toBe("r");
  });
});

describe("normalizeTree", () => {
  it("repairs children that are not lists of records and ids that are not texts", () => {
    const root = { id: 7, topic: "r", children: [null, { id: "a", topic: "a", children: "oops" }, 3, { topic: "no id" }] } as unknown as NodeObj;
    expect(normalizeTree(root)).toBe(true);
    expect(root.id).toBe("7");
    expect(root.children!.map((c) => typeof c.id)).toEqual(["string", "string"]);
    expect(root.children![0].children).toBeUndefined();
    expect(normalizeTree(root)).toBe(false);
  });
});
