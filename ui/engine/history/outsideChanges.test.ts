import { describe, expect, it } from "vitest";
import type { MapData, NodeObj } from "../types";
import { MapSnapshot } from "./MapSnapshot";
import { carryOutsideChanges, outsideChangeBetween } from "./outsideChanges";

const map = (root: NodeObj, extra: Partial<MapData> = {}): MapData => ({ nodeData: root, arrows: [], summaries: [], meta: {}, ...extra });
const base = (): MapData =>
  map({ id: "r", topic: "R", children: [{ id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }] }, { id: "b", topic: "B" }] });
/** The state a change is carried into: "a1" is gone, "c" is new. */
const other = (): MapData => map({ id: "r", topic: "R", children: [{ id: "a", topic: "A" }, { id: "b", topic: "B" }, { id: "c", topic: "C" }] });

const kids = (n: NodeObj | undefined): string[] => (n?.children ?? []).map((c) => c.id);
const node = (d: MapData, id: string): NodeObj | undefined => {
  const stack = [d.nodeData];
  while (stack.length) {
    const n = stack.pop()!;
    if (n.id === id) return n;
    stack.push(...(n.children ?? []));
  }
  return undefined;
};

/** The change made by `edit` on the base map, carried into `target`, twice when asked. */
function carried(edit: (d: MapData) => void, target: MapData, twice = false): MapData {
  const before = MapSnapshot.take(base());
  const changed = base();
  edit(changed);
  const change = outsideChangeBetween(before, MapSnapshot.take(changed, before));
  expect(change).not.toBeNull();
  carryOutsideChanges(target, twice ? [change!, change!] : [change!]);
  return target;
}

describe("carrying a change made outside the steps", () => {
  it.each<[string, (d: MapData) => void, (d: MapData) => unknown, unknown]>([
    ["a rename of a topic the state holds", (d) => (node(d, "b")!.topic = "Agent"), (d) => node(d, "b")!.topic, "Agent"],
    ["a field cleared", (d) => delete (node(d, "a") as Partial<NodeObj>).topic, (d) => "topic" in node(d, "a")!, false],
    ["a rename of a topic the state lacks", (d) => (node(d, "a1")!.topic = "Agent"), (d) => node(d, "a1"), undefined],
    ["a new topic under a parent the state holds", (d) => node(d, "b")!.children = [{ id: "n", topic: "N" }], (d) => kids(node(d, "b")), ["n"]],
    ["a new topic under a parent the state lacks", (d) => node(d, "a1")!.children = [{ id: "n", topic: "N" }], (d) => node(d, "n"), undefined],
    ["a removed topic", (d) => node(d, "r")!.children!.pop(), (d) => kids(d.nodeData), ["a", "c"]],
    ["a topic moved", (d) => node(d, "a")!.children!.push(node(d, "r")!.children!.pop()!), (d) => [kids(d.nodeData), kids(node(d, "a"))], [["a", "c"], ["b"]]],
    ["an arrow between topics the state holds", (d) => (d.arrows = [{ id: "x", label: "L", from: "a", to: "b" }]), (d) => d.arrows!.map((a) => a.id), ["x"]],
    ["an arrow to a topic the state lacks", (d) => (d.arrows = [{ id: "x", label: "L", from: "a1", to: "b" }]), (d) => d.arrows, []],
    ["a meta key", (d) => (d.meta = { fontFamily: "serif" }), (d) => d.meta, { fontFamily: "serif" }],
  ])("%s", (_name, edit, read, wanted) => {
    expect(read(carried(edit, other()))).toEqual(wanted);
    // Carried twice, as carried once.
    expect(read(carried(edit, other(), true))).toEqual(wanted);
  });

  it("never moves a topic into its own branch", () => {
    const target = map({ id: "r", topic: "R", children: [{ id: "b", topic: "B", children: [{ id: "a", topic: "A" }] }] });
    const moved = carried((d) => node(d, "a")!.children!.push(node(d, "r")!.children!.pop()!), target);
    expect([kids(moved.nodeData), kids(node(moved, "b")), kids(node(moved, "a"))]).toEqual([["b"], ["a"], []]);
  });

  it("has none to carry for another root", () => {
    const before = MapSnapshot.take(base());
    expect(outsideChangeBetween(before, MapSnapshot.take(map({ id: "other", topic: "O" }), before))).toBeNull();
  });
});
