import { describe, expect, it } from "vitest";
import { braceGeometry, summaryNesting, summaryRangeOf, type NestingBox } from "./geometry";
import type { NodeObj, Summary } from "../types";
import { linkParents } from "../model";

const boxes = [
  { L: 300, T: 100, W: 120, H: 40 },
  { L: 300, T: 150, W: 160, H: 50 },
  { L: 300, T: 210, W: 100, H: 30 },
];

function tree(): NodeObj {
  const root: NodeObj = {
    id: "r",
    topic: "r",
    children: [
      { id: "m", topic: "m", children: [{ id: "a", topic: "a", children: [{ id: "a1", topic: "a1" }] }, { id: "b", topic: "b" }, { id: "c", topic: "c" }, { id: "d", topic: "d" }] },
      { id: "m2", topic: "m2" },
    ],
  };
  linkParents(root);
  return root;
}

describe("summary geometry", () => {
  it("matches the worked example exactly", () => {
    const s1: Summary = { id: "s1", label: "x", parent: "p", start: 0, end: 1 };
    const s2: Summary = { id: "s2", label: "y", parent: "p", start: 0, end: 2 };
    const root: NodeObj = { id: "root", topic: "", children: [{ id: "p", topic: "", children: boxes.map((_, i) => ({ id: "c" + i, topic: "" })) }] };
    const { order, contained } = summaryNesting(root, [s2, s1]);
    expect(order.map((s) => s.id)).toEqual(["s1", "s2"]);
    expect(contained.get("s2")!.map((s) => s.id)).toEqual(["s1"]);
    const b1 = braceGeometry({ side: "rhs", boxes: boxes.slice(0, 2), single: false, parentIsRoot: false, enclosed: [] });
    expect(b1.d).toBe("M 450,130 c 5,0 10,5 10,10 L 460,180 c 0,5 -5,10 -10,10 M 460,160 h 10");
    expect([b1.x, b1.y, b1.anchor]).toEqual([480, 160, "start"]);
    const box1: NestingBox = b1.box(60, 20);
    expect(box1.right).toBe(540);
    const b2 = braceGeometry({ side: "rhs", boxes, single: false, parentIsRoot: false, enclosed: [box1] });
    expect(b2.d.startsWith("M 552,130 c 5,0 10,5 10,10 L 562,")).toBe(true);
    expect(b2.x).toBe(582);
  });

  it("insets a single child by 10 and points a top-down brace down", () => {
    const b = braceGeometry({ side: "down", boxes: [boxes[0]], single: true, parentIsRoot: false, enclosed: [] });
    // lowest covered bottom is 140: the brace line lies 20 below it, the label 20 below that
    expect(b.d).toBe("M 310,150 c 0,5 5,10 10,10 L 400,160 c 5,0 10,-5 10,-10 M 360,160 v 10");
    expect([b.x, b.y, b.anchor]).toEqual([360, 180, "middle"]);
    const l = braceGeometry({ side: "lhs", boxes: [boxes[0]], single: true, parentIsRoot: true, enclosed: [] });
    expect(l.d).toBe("M 310,110 c -5,0 -10,5 -10,10 L 300,120 c 0,5 5,10 10,10 M 300,120 h -10");
    expect(l.anchor).toBe("end");
  });

  it.each([
    ["one topic", ["b"], { parent: "m", start: 1, end: 1 }],
    ["second and fourth", ["b", "d"], { parent: "m", start: 1, end: 3 }],
    ["topic and descendant", ["a", "a1"], { parent: "m", start: 0, end: 0 }],
    ["root alone", ["r"], null],
    ["root among others", ["r", "b"], null],
    ["two main topics", ["m", "m2"], null],
    ["main topic and descendant", ["m", "b"], null],
    ["one main topic", ["m"], { parent: "r", start: 0, end: 0 }],
  ] as const)("range of %s", (_n, ids, expected) => {
    const root = tree();
    const find = (id: string, n: NodeObj = root): NodeObj | null => (n.id === id ? n : (n.children ?? []).map((c) => find(id, c)).find(Boolean) ?? null);
    expect(summaryRangeOf(ids.map((id) => find(id)!))).toEqual(expected);
  });

  it("orders later-starting then shorter runs first, children before parents", () => {
    const root = tree();
    const list: Summary[] = [
      { id: "outer", label: "", parent: "r", start: 0, end: 1 },
      { id: "wide", label: "", parent: "m", start: 0, end: 3 },
      { id: "late", label: "", parent: "m", start: 2, end: 3 },
      { id: "deep", label: "", parent: "a", start: 0, end: 0 },
      { id: "same", label: "", parent: "m", start: 0, end: 3 },
    ];
    const { order, contained } = summaryNesting(root, list);
    expect(order.map((s) => s.id)).toEqual(["deep", "late", "wide", "same", "outer"]);
    expect(contained.get("wide")!.map((s) => s.id)).toEqual(["deep", "late"]);
    expect(contained.get("same")!.map((s) => s.id)).toEqual(["deep", "late", "wide"]);
    expect(contained.get("outer")!.map((s) => s.id)).toEqual(["deep", "late", "wide", "same"]);
  });
});
