import { afterEach, describe, expect, it } from "vitest";
import { Zentrove } from "../index";
import { destroyEngines, engineWithMap } from "../testing/newEngine";
import { applyNodePatch } from "./applyNodePatch";
import { diffNodeTree } from "./diffNodeTree";
import { setParent } from "../model";
import type { MapData, NodeObj } from "../types";

const map = (): MapData => ({
  nodeData: {
    id: "r",
    topic: "R",
    children: [
      { id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }, { id: "a2", topic: "A2" }] },
      { id: "b", topic: "B", expanded: false, children: [{ id: "b1", topic: "B1", children: [{ id: "b11", topic: "B11" }] }] },
      { id: "c", topic: "C" },
    ],
  },
});

afterEach(destroyEngines);

const engine = () => engineWithMap(map(), { allowUndo: false });

function find(n: NodeObj, id: string): NodeObj {
  if (n.id === id) return n;
  for (const c of n.children ?? []) {
    const hit = find(c, id);
    if (hit) return hit;
  }
  return null as unknown as NodeObj;
}

/** Counts the parent links written on `node` (a walk of the whole tree writes every one). */
function countLinks(node: NodeObj): { writes: number } {
  const seen = { writes: 0 };
  let value = node.parent;
  Object.defineProperty(node, "parent", {
    get: () => value,
    set: (v) => {
      seen.writes++;
      value = v;
    },
    enumerable: false,
    configurable: true,
  });
  return seen;
}

// Each case: the change to the map's data, and whether the nodes it names are all shown (then the
// indexed patch finds them through their topics and walks nothing).
const cases: [string, (d: NodeObj) => void, (z: Zentrove) => void, boolean][] = [
  ["a shown topic's text", (d) => (find(d, "a1").topic = "A1!"), () => {}, true],
  ["a shown leaf removed", (d) => find(d, "a").children!.splice(1, 1), () => {}, true],
  ["a child added to a shown leaf", (d) => (find(d, "c").children = [{ id: "c1", topic: "C1" }]), () => {}, true],
  ["a topic inside a collapsed branch", (d) => (find(d, "b11").topic = "B11!"), () => {}, false],
  [
    "a shown topic whose node was swapped for an equal copy",
    (d) => (find(d, "a1").topic = "A1!"),
    (z) => {
      const a = find(z.nodeData, "a");
      const copy = { ...a.children![0] };
      setParent(copy, a);
      a.children![0] = copy;
    },
    false,
  ],
];

describe("applyNodePatch through the topics' index", () => {
  it.each(cases)("%s: patches as the whole walk does", async (_name, change, prepare, shown) => {
    const walked = await engine();
    const indexed = await engine();
    const target = map().nodeData;
    change(target);
    for (const z of [walked, indexed]) prepare(z);
    const far = countLinks(find(indexed.nodeData, "b1"));
    expect(applyNodePatch(walked, diffNodeTree(walked.nodeData, target))).toBe(true);
    expect(applyNodePatch(indexed, diffNodeTree(indexed.nodeData, target), false, true)).toBe(true);
    expect(indexed.getDataString()).toBe(walked.getDataString());
    expect(JSON.parse(indexed.getDataString()).nodeData).toEqual(target);
    expect(indexed.nodes.innerHTML).toBe(walked.nodes.innerHTML);
    if (shown) expect(far.writes).toBe(0);
    else expect(far.writes).toBeGreaterThan(0);
  });
});
