import { describe, it, expect } from "vitest";
import { normalizeNodeArg, normalizeNodeTree } from "./normalize";
import { linkParents } from "./model";
import { balanced } from "./dev/fixtures";
import type { NodeObj } from "./types";

const ids = (n: NodeObj): string[] => [n.id, ...(n.children ?? []).flatMap(ids)];

describe("normalizeNodeArg", () => {
  const live = () => balanced(200, 5).nodeData;
  // [name, inserted record, ids that must be renewed]
  const cases: [string, () => Record<string, unknown>, string[]][] = [
    ["a new id is kept", () => ({ id: "fresh", topic: "x" }), []],
    ["an id of the map is renewed", () => ({ id: "n7", topic: "x" }), ["n7"]],
    ["an id deep in the map is renewed", () => ({ id: "n199", topic: "x" }), ["n199"]],
    ["an id repeated inside the record is renewed after its first use", () => ({ id: "a", topic: "x", children: [{ id: "a", topic: "y" }] }), ["a#2"]],
    [
      "many ids, some of the map",
      () => ({ id: "r", topic: "x", children: Array.from({ length: 12 }, (_, i) => ({ id: i % 3 ? "new" + i : "n" + (i + 1), topic: "t" })) }),
      ["n1", "n4", "n7", "n10"],
    ],
  ];
  for (const [name, make, renewed] of cases) {
    it(name, () => {
      const map = live();
      const before = new Set(ids(map));
      const rec = make();
      const wanted = ids(rec as unknown as NodeObj);
      expect(normalizeNodeArg(rec, map)).toBe(true);
      const got = ids(rec as unknown as NodeObj);
      // Every id is unique across the map and the record; only the named ones changed.
      expect(new Set([...before, ...got]).size).toBe(before.size + got.length);
      const changed = wanted.map((id, i) => (id !== got[i] ? id + (wanted.indexOf(id) !== i ? "#2" : "") : null)).filter(Boolean);
      expect(changed).toEqual(renewed);
    });
  }
  it("answers false for what is no record", () => {
    for (const v of [null, 1, "x", [], [{ id: "a" }]]) expect(normalizeNodeArg(v, live())).toBe(false);
  });
});

describe("normalizeNodeTree", () => {
  /** A tree of proxies that records every property deleted from a node, as "id.key". */
  function watched(make: () => Record<string, unknown>, link: boolean) {
    const deleted: string[] = [];
    const wrap = (n: Record<string, unknown>): Record<string, unknown> => {
      if (Array.isArray(n.children)) n.children = (n.children as Record<string, unknown>[]).map(wrap);
      return new Proxy(n, {
        deleteProperty(target, key) {
          deleted.push(`${String(target.id)}.${String(key)}`);
          return Reflect.deleteProperty(target, key);
        },
      });
    };
    const root = wrap(make()) as unknown as NodeObj;
    if (link) linkParents(root);
    deleted.length = 0;
    return { root, deleted };
  }
  // [name, tree, linked first, deletions, the parent of a1 afterwards]
  const cases: [string, () => Record<string, unknown>, boolean, string[], string][] = [
    // A refresh repairs the live tree: deleting the links made every node an object of slow properties.
    ["a live tree keeps its parent links", () => ({ id: "r", topic: "R", children: [{ id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }] }] }), true, [], "a"],
    ["a parent text from a file goes", () => ({ id: "r", topic: "R", children: [{ id: "a", topic: "A", children: [{ id: "a1", topic: "A1", parent: "r" }] }] }), false, ["a1.parent"], "none"],
    ["a parent number goes", () => ({ id: "r", topic: "R", children: [{ id: "a", topic: "A", children: [{ id: "a1", topic: "A1", parent: 5 }] }] }), false, ["a1.parent"], "none"],
  ];
  it.each(cases)("%s", (_name, make, link, deletions, parentOfA1) => {
    const { root, deleted } = watched(make, link);
    normalizeNodeTree(root);
    expect(deleted).toEqual(deletions);
    const a1 = root.children![0].children![0];
    expect(a1.parent ? (a1.parent as NodeObj).id : "parent" in a1 ? String(a1.parent) : "none").toBe(parentOfA1);
  });
});
