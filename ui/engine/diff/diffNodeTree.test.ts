import { describe, expect, it } from "vitest";
import { diffNodeTree, jsonEqual, type NodePatchOp } from "./diffNodeTree";
import type { NodeObj } from "../types";

/** `n("a", n("b"))` builds {id: "a", topic: "a", children: [...]}; a record argument adds fields. */
function n(id: string, ...rest: (NodeObj | Partial<NodeObj>)[]): NodeObj {
  const node: NodeObj = { id, topic: id };
  for (const r of rest) {
    if ("id" in r && typeof r.id === "string") (node.children ??= []).push(r as NodeObj);
    else Object.assign(node, r);
  }
  return node;
}

const cases: [string, NodeObj, NodeObj, NodePatchOp[], boolean?][] = [
  ["same data", n("r", n("a")), n("r", n("a")), []],
  ["changed topic", n("r", n("a")), n("r", n("a", { topic: "A!" })), [{ type: "update", id: "a", patch: { topic: "A!" } }]],
  ["removed style", n("r", n("a", { style: { color: "red" } })), n("r", n("a")), [{ type: "update", id: "a", patch: { style: undefined } }]],
  ["first child of a leaf", n("r", n("a")), n("r", n("a", n("b"))), [{ type: "insert", parentId: "a", index: 0, node: { id: "b", topic: "b" } }, { type: "children", id: "a", present: true }]],
  ["swap of adjacent siblings", n("r", n("a"), n("b"), n("c")), n("r", n("b"), n("a"), n("c")), [{ type: "move", id: "a", parentId: "r", before: "c" }]],
  ["removed subtree", n("r", n("a", n("b", n("c")))), n("r", n("a", { children: [] })), [{ type: "remove", id: "b" }]],
  [
    "child kept under a new parent",
    n("r", n("a", n("b"))),
    n("r", n("x", n("b"))),
    [
      { type: "insert", parentId: "r", index: 1, node: { id: "x", topic: "x", children: [] } },
      { type: "move", id: "b", parentId: "x", before: null },
      { type: "remove", id: "a" },
    ],
  ],
  [
    "new subtree holding an old child",
    n("r", n("a"), n("b")),
    n("r", n("a"), n("x", n("y"), n("b"))),
    [
      { type: "insert", parentId: "r", index: 2, node: { id: "x", topic: "x", children: [{ id: "y", topic: "y" }] } },
      { type: "move", id: "b", parentId: "x", before: null },
    ],
  ],
  ["insert before an old sibling", n("r", n("a"), n("b")), n("r", n("a"), n("x"), n("b")), [{ type: "insert", parentId: "r", index: 1, node: { id: "x", topic: "x" } }]],
  ["note, metadata, direction only", n("r", n("a", n("b"))), n("r", n("a", n("b", { note: "n", metadata: { k: 1 }, direction: 1 }))), [{ type: "update", id: "b", patch: { note: "n", metadata: { k: 1 }, direction: 1 } }]],
  ["other root", n("r"), n("s"), [{ type: "resync" }]],
  ["main topic changes side", n("r", n("a", { direction: 0 })), n("r", n("a", { direction: 1 })), [{ type: "resync" }]],
  ["side layout without a side", n("r", n("a", { direction: 0 })), n("r", n("a", { direction: 0 }), n("b")), [{ type: "resync" }], true],
];

describe("diffNodeTree", () => {
  it.each(cases)("%s", (_name, a, b, ops, side) => {
    const before = JSON.stringify([a, b]);
    expect(diffNodeTree(a, b, { sideLayout: side })).toEqual(ops);
    expect(JSON.stringify([a, b])).toBe(before);
  });

  it("gives nothing for the same object", () => {
    const t = n("r", n("a"));
    expect(diffNodeTree(t, t)).toEqual([]);
  });

  it("reverses a list with one move per misplaced child", () => {
    const ops = diffNodeTree(n("r", n("a"), n("b"), n("c"), n("d")), n("r", n("d"), n("c"), n("b"), n("a")));
    expect(ops.every((o) => o.type === "move")).toBe(true);
    expect(ops.length).toBe(3);
  });

  it("patch values are copies, never shared with the new data", () => {
    const b = n("r", n("a", { style: { color: "red" } }));
    const [op] = diffNodeTree(n("r", n("a")), b) as { type: "update"; patch: { style: object } }[];
    expect(op.patch.style).toEqual({ color: "red" });
    expect(op.patch.style).not.toBe(b.children![0].style);
  });
});

describe("jsonEqual", () => {
  it.each([
    [1, 1, true],
    [1, 2, false],
    [null, null, true],
    [null, {}, false],
    [undefined, [], false],
    [[], [], true],
    [{ a: 1, b: 2 }, { b: 2, a: 1 }, false],
    ["x", "x", true],
  ])("%j vs %j", (a, b, eq) => expect(jsonEqual(a, b)).toBe(eq));
});

describe("many siblings", () => {
  it("inserts thousands of siblings between and around kept ones, each index its final place", () => {
    const k = 4000;
    const oldRoot = n("r", n("k1"), n("k2"));
    const kids: NodeObj[] = [];
    for (let i = 0; i < k; i++) {
      if (i === 1000) kids.push(n("k1"));
      if (i === 3000) kids.push(n("k2"));
      kids.push(n("x" + i));
    }
    const newRoot = n("r", ...kids);
    // How its time grows with k is measured by the engine's size sweep (bench/engine/sweep.mjs).
    const ops = diffNodeTree(oldRoot, newRoot);
    const list = ["k1", "k2"];
    for (const op of ops) {
      expect(op.type).toBe("insert");
      if (op.type === "insert") list.splice(op.index, 0, op.node.id);
    }
    expect(list).toEqual(kids.map((c) => c.id));
  });
});
