import { describe, expect, it } from "vitest";
import { MAX_PASTE_DEPTH, isWellFormed, parsePaste } from "./payload";

describe("parsePaste", () => {
  it.each([
    ["", "foreign"],
    ["plain words", "foreign"],
    ["[1,2]", "foreign"],
    ['{"magic":"other","data":[]}', "foreign"],
    ['{"magic":"ZENTROVE-WAIT-COPY"}', "foreign"],
    ['{"magic":"ZENTROVE-WAIT-COPY","data":"x"}', "foreign"],
    ['{"magic":"ZENTROVE-WAIT-COPY","data":[]}', "payload"],
    ['{"data":[{"topic":"a"}],"magic":"ZENTROVE-WAIT-COPY"}', "payload"],
  ])("%j is %s", (text, kind) => {
    expect(parsePaste(text).kind).toBe(kind);
  });
});

describe("isWellFormed", () => {
  const deep = (n: number) => {
    const root: Record<string, unknown> = { topic: "0" };
    let cur = root;
    for (let i = 1; i < n; i++) {
      const next = { topic: String(i) };
      cur.children = [next];
      cur = next;
    }
    return root;
  };
  const shared = { topic: "s" };
  it.each([
    ["records with topics", [{ topic: "a", children: [{ topic: "b", id: "x" }] }], true],
    ["a missing topic", [{ id: "a" }], false],
    ["a number topic", [{ topic: 3 }], false],
    ["children that are no list", [{ topic: "a", children: {} }], false],
    ["a null child", [{ topic: "a", children: [null] }], false],
    ["a list as record", [["topic"]], false],
    ["a number id", [{ topic: "a", id: 4 }], false],
    ["one object twice", [shared, shared], false],
    ["as deep as allowed", [deep(MAX_PASTE_DEPTH)], true],
    ["deeper than allowed", [deep(MAX_PASTE_DEPTH + 1)], false],
  ])("%s", (_, data, want) => {
    expect(isWellFormed(data as unknown[])).toBe(want);
  });
});

describe("fresh ids of pasted copies", () => {
  it("never repeat within one paste, even when the random source does", async () => {
    const { renewIds } = await import("../model");
    const { vi } = await import("vitest");
    const real = Math.random;
    const seq = [0.123456789, 0.123456789, 0.123456789, 0.987654321];
    const spy = vi.spyOn(Math, "random").mockImplementation(() => seq.shift() ?? real());
    const now = vi.spyOn(Date, "now").mockReturnValue(1700000000000);
    try {
      const node = { id: "a", topic: "a", children: [{ id: "a", topic: "b" }] };
      const other = { id: "a", topic: "c" };
      // One subtree, then another in the same millisecond, as a paste of two topics does.
      renewIds(node);
      renewIds(other);
      const ids = [node.id, node.children[0].id, other.id];
      expect(new Set(ids).size).toBe(3);
      expect(ids).not.toContain("a");
    } finally {
      spy.mockRestore();
      now.mockRestore();
    }
  });
});
