import { describe, it, expect } from "vitest";
import {
  generateNodeId, getObjById, linkParents, setExpandedRecursive, renewIds, cloneWithoutParent,
  stringifyData, topmostNodes, normalizeTree, freeOfParentLinks, setParent,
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
  it("keeps parent links out of keys, spreads and the JSON writer", () => {
    const r = sample();
    linkParents(r);
    const a1 = getObjById("a1", r)!;
    expect(Object.keys(a1)).not.toContain("parent");
    expect({ ...a1 }).not.toHaveProperty("parent");
    expect(JSON.stringify(r)).not.toContain("parent");
    // Linking again, by either helper, keeps the link hidden and follows the new holder.
    const b = getObjById("b", r)!;
    setParent(a1, b);
    linkParents(a1, b);
    expect(a1.parent).toBe(b);
    expect(Object.keys(a1)).not.toContain("parent");
    expect(freeOfParentLinks({ nodeData: r })).toBe(true);
  });
  const dropLinks = (value: unknown) => JSON.stringify(value, (k, v) => (k === "parent" && typeof v !== "string" ? undefined : v));
  const chain = (depth: number, link: boolean) => {
    const root: NodeObj = { id: "c0", topic: "c0" };
    let at = root;
    for (let i = 1; i < depth; i++) {
      const next: NodeObj = { id: "c" + i, topic: "c" + i };
      at.children = [next];
      if (link) next.parent = at;
      at = next;
    }
    return root;
  };
  it.each([
    ["a linked tree with a summary", () => { const r = sample(); linkParents(r); return { nodeData: r, summaries: [{ id: "s", parent: "a", start: 0, end: 0 }] }; }, true],
    ["a link set by plain assignment", () => { const r = sample(); r.children![0].parent = r; return { nodeData: r }; }, false],
    ["a parent record inside metadata", () => ({ nodeData: { id: "r", topic: "r", metadata: { parent: { id: "x" }, keep: 1 } } }), false],
    ["a parent number", () => ({ nodeData: { id: "r", topic: "r", metadata: { parent: 7 } } }), false],
    ["an undefined parent", () => ({ nodeData: { id: "r", topic: "r", parent: undefined } }), true],
    ["a value with a JSON form of its own", () => ({ nodeData: { id: "r", topic: "r", metadata: { at: { toJSON: () => ({ parent: { id: "x" }, y: 1 }) } } } }), false],
    ["an instance of a class", () => ({ nodeData: { id: "r", topic: "r", metadata: { at: new (class { parent = { id: "x" }; y = 2; })() } } }), false],
    ["a record without a prototype", () => ({ nodeData: { id: "r", topic: "r", metadata: Object.assign(Object.create(null), { parent: "p", z: [1, null] }) } }), true],
    ["lists with holes and values JSON leaves out", () => ({ list: [1, undefined, () => 1, , { parent: "p" }], n: NaN, f: () => 2 }), true],
    ["a chain deeper than the plain walk", () => ({ nodeData: chain(1100, false) }), false],
    ["a linked chain deeper than the plain walk", () => ({ nodeData: chain(1100, true) }), false],
  ])("stringifyData writes %s as the writer that drops links", (_label, make, free) => {
    const value = make();
    expect(freeOfParentLinks(value)).toBe(free);
    expect(stringifyData(value)).toBe(dropLinks(value));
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
