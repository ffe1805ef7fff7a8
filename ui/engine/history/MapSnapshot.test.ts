import { describe, expect, it } from "vitest";
import { MapSnapshot, sharedRecords, type MapLike } from "./MapSnapshot";
import { diffNodeTree } from "../diff/diffNodeTree";
import { linkParents, stringifyData } from "../model";
import type { NodeObj } from "../types";
import { seededRandom as rng } from "../testing/seededRandom";

const textOf = (m: MapLike) =>
  stringifyData({ nodeData: m.nodeData, arrows: m.arrows, summaries: m.summaries, direction: m.direction, theme: m.theme, compact: m.compact, meta: m.meta });

function map(root: NodeObj, rest: Partial<MapLike> = {}): MapLike {
  return { nodeData: root, arrows: [], summaries: [], direction: 2, meta: { a: 1 }, ...rest };
}

/** Every node of a tree, in pre-order. */
function all(root: NodeObj): NodeObj[] {
  const out: NodeObj[] = [];
  const s = [root];
  while (s.length) {
    const n = s.pop()!;
    out.push(n);
    if (n.children) for (let i = n.children.length - 1; i >= 0; i--) s.push(n.children[i]);
  }
  return out;
}

function randomTree(r: ReturnType<typeof rng>, count: number): NodeObj {
  const root: NodeObj = { id: "r", topic: "Root", children: [] };
  const nodes = [root];
  for (let i = 0; i < count; i++) {
    const parent = r.pick(nodes);
    const n: NodeObj = { id: "n" + i, topic: "T" + i };
    if (r.next() < 0.2) n.style = { color: "red" };
    (parent.children ??= []).push(n);
    nodes.push(n);
  }
  return root;
}

/** One random change of a tree in place: text, style, move, insert, remove, reorder, collapse. */
function mutate(r: ReturnType<typeof rng>, root: NodeObj, serial: number): void {
  const nodes = all(root);
  const n = r.pick(nodes);
  const parentOf = (x: NodeObj) => nodes.find((p) => p.children?.includes(x)) ?? null;
  switch (r.int(7)) {
    case 0:
      n.topic = "changed " + serial;
      break;
    case 1:
      if (n.style) delete n.style;
      else n.style = { fontSize: "20px", color: "blue" };
      break;
    case 2: {
      const p = parentOf(n);
      const to = r.pick(nodes);
      if (!p || all(n).includes(to)) break;
      p.children!.splice(p.children!.indexOf(n), 1);
      (to.children ??= []).splice(r.int((to.children?.length ?? 0) + 1), 0, n);
      break;
    }
    case 3:
      (n.children ??= []).splice(r.int((n.children?.length ?? 0) + 1), 0, { id: "x" + serial, topic: "new", children: [{ id: "y" + serial, topic: "kid" }] });
      break;
    case 4: {
      const p = parentOf(n);
      if (p) p.children!.splice(p.children!.indexOf(n), 1);
      break;
    }
    case 5:
      if (n.children && n.children.length > 1) n.children.reverse();
      break;
    default:
      n.expanded = n.expanded === false;
  }
}

describe("MapSnapshot", () => {
  it.each<[string, () => NodeObj]>([
    ["plain records", () => ({ id: "r", topic: "R", children: [{ id: "a", topic: "A" }] })],
    ["children before other keys", () => ({ id: "r", children: [{ id: "a", topic: "A" }], topic: "R", style: { color: "red" } } as NodeObj)],
    ["undefined, functions and runtime parents are left out", () => {
      const r: NodeObj = { id: "r", topic: "R", note: undefined, children: [{ id: "a", topic: "A" }] };
      r.children![0].parent = r;
      (r as unknown as Record<string, unknown>).fn = () => 1;
      return r;
    }],
    ["numbers JSON cannot write become null", () => ({ id: "r", topic: "R", metadata: { n: NaN, i: Infinity, list: [1, undefined, () => 1] } } as NodeObj)],
    ["a text parent is kept, nested object parents are not", () => ({ id: "r", topic: "R", metadata: { parent: "p", inner: { parent: { x: 1 } } } } as unknown as NodeObj)],
    ["values with toJSON", () => ({ id: "r", topic: "R", metadata: { when: new Date(0) } } as NodeObj)],
    ["a __proto__ key stays a key", () => JSON.parse('{"id":"r","topic":"R","__proto__":{"x":1},"children":[]}')],
    ["repeated ids", () => ({ id: "r", topic: "R", children: [{ id: "a", topic: "A" }, { id: "a", topic: "A2" }] })],
    ["a child list that is not a list", () => ({ id: "r", topic: "R", children: null } as unknown as NodeObj)],
  ])("writes the same text as the map: %s", (_name, make) => {
    const live = map(make(), { theme: { name: "t" } as never });
    const s = MapSnapshot.take(live);
    expect(s.text()).toBe(textOf(live));
    expect(JSON.stringify(s.read())).toBe(textOf(live));
    // Taken again against itself, an unchanged map answers the same snapshot.
    expect(MapSnapshot.take(live, s)).toBe(s);
  });

  it("a NaN that becomes null writes the same text, so nothing changed", () => {
    const root = { id: "r", topic: "R", metadata: { v: NaN as unknown } } as NodeObj;
    const live = map(root);
    const s = MapSnapshot.take(live);
    root.metadata!.v = null;
    expect(MapSnapshot.take(live, s)).toBe(s);
  });

  it("is walkable only with unique ids and child lists", () => {
    expect(MapSnapshot.take(map({ id: "r", topic: "R", children: [{ id: "a", topic: "A" }] })).walkable).toBe(true);
    expect(MapSnapshot.take(map({ id: "r", topic: "R", children: [{ id: "r", topic: "again" }] })).walkable).toBe(false);
  });

  it.each<[string, NodeObj[], boolean]>([
    ["new children with new ids", [{ id: "n1", topic: "N1", children: [{ id: "n2", topic: "N2" }] }, { id: "n3", topic: "N3" }], true],
    ["two new children with one id", [{ id: "n1", topic: "N1" }, { id: "n1", topic: "N1 again" }], false],
    ["a new child under a new one repeating its id", [{ id: "n1", topic: "N1", children: [{ id: "n1", topic: "N1 below" }] }], false],
    ["a new child repeating an id of the map", [{ id: "b", topic: "B again" }], false],
    ["a new child repeating the root's id", [{ id: "r", topic: "R again" }], false],
  ])("new records against a base are checked for repeated ids: %s", (_name, added, walkable) => {
    const root: NodeObj = { id: "r", topic: "R", children: [{ id: "a", topic: "A", children: [{ id: "b", topic: "B" }] }] };
    const live = map(root);
    const base = MapSnapshot.take(live);
    root.children![0].children!.push(...added.map((n) => JSON.parse(JSON.stringify(n)) as NodeObj));
    const s = MapSnapshot.take(live, base);
    expect(s.text()).toBe(textOf(live));
    expect(s.walkable).toBe(walkable);
  });

  it.each<[string, (n: NodeObj & Record<string, unknown>) => void]>([
    ["a changed text", (n) => (n.topic = "B")],
    ["an added field", (n) => (n.note = "x")],
    ["a removed field", (n) => delete n.style],
    ["a nested value", (n) => ((n.style as Record<string, string>).color = "blue")],
    ["key order", (n) => {
      const s = n.style;
      delete n.style;
      delete (n as Partial<NodeObj>).topic;
      n.style = s;
      n.topic = "A";
    }],
    ["a value in a nested list", (n) => ((n.metadata as Record<string, unknown[]>).list[1] = 3)],
    ["an order of children", (n) => n.children!.reverse()],
    ["a child list that goes", (n) => delete n.children],
  ])("notices %s and shares everything else", (_name, change) => {
    const root: NodeObj = {
      id: "r",
      topic: "R",
      children: [
        { id: "a", topic: "A", style: { color: "red" }, metadata: { v: NaN, list: [1, 2] }, children: [{ id: "a1", topic: "1" }, { id: "a2", topic: "2" }] },
        { id: "b", topic: "B", children: [{ id: "b1", topic: "B1" }] },
      ],
    };
    const live = map(root);
    const before = MapSnapshot.take(live);
    change(root.children![0] as NodeObj & Record<string, unknown>);
    const after = MapSnapshot.take(live, before);
    expect(after).not.toBe(before);
    expect(after.text()).toBe(textOf(live));
    expect(before.text()).not.toBe(after.text());
    // The untouched branch is the very same record; only the changed node and the root are new.
    expect(after.root.children![1]).toBe(before.root.children![1]);
    expect(all(after.root).filter((n) => after.isOwn(n)).map((n) => n.id)).toEqual(["r", "a"]);
    expect(after.costOver(before)).toBeLessThan(after.size);
  });

  it.each<[string, (kids: NodeObj[], other: NodeObj[]) => void, string[], boolean]>([
    ["a leaf put in the middle", (k) => k.splice(2, 0, { id: "new", topic: "N" }), ["r", "a", "new"], true],
    ["a leaf put first", (k) => k.unshift({ id: "new", topic: "N" }), ["r", "a", "new"], true],
    ["a leaf appended", (k) => k.push({ id: "new", topic: "N" }), ["r", "a", "new"], true],
    ["a leaf taken out of the middle", (k) => k.splice(2, 1), ["r", "a"], true],
    ["a leaf moved in from another branch", (k, o) => k.splice(1, 0, o.shift()!), ["r", "a", "b1", "b"], true],
    ["two leaves swapped", (k) => k.splice(1, 2, k[2], k[1]), ["r", "a"], true],
    ["a leaf put in repeating an id of another branch", (k) => k.splice(2, 0, { id: "b1", topic: "again" }), [], false],
    ["a leaf put in repeating a sibling's id", (k) => k.splice(2, 0, { id: "a4", topic: "again" }), [], false],
    ["two new leaves with one id", (k) => k.splice(1, 0, { id: "x", topic: "X" }, { id: "x", topic: "X2" }), [], false],
  ])("a change in a list of siblings shares the rest: %s", (_name, change, own, walkable) => {
    const root: NodeObj = {
      id: "r",
      topic: "R",
      children: [
        { id: "a", topic: "A", children: Array.from({ length: 6 }, (_, i) => ({ id: "a" + i, topic: "A" + i, ...(i === 3 ? { children: [{ id: "a3x", topic: "X" }] } : {}) })) },
        { id: "b", topic: "B", children: [{ id: "b1", topic: "B1" }, { id: "b2", topic: "B2" }] },
      ],
    };
    const live = map(root);
    const before = MapSnapshot.take(live);
    change(root.children![0].children!, root.children![1].children!);
    const after = MapSnapshot.take(live, before);
    expect(after.text()).toBe(textOf(live));
    expect(after.walkable).toBe(walkable);
    if (!walkable) return;
    expect(all(after.root).filter((n) => after.isOwn(n)).map((n) => n.id).sort()).toEqual(own.slice().sort());
    // Records of siblings that stayed are the very same objects.
    const old = new Set(all(before.root));
    for (const n of all(after.root)) if (!after.isOwn(n)) expect(old.has(n)).toBe(true);
  });

  it("counts map-level parts once while they stay equal", () => {
    const live = map({ id: "r", topic: "R" }, { theme: { name: "x".repeat(500) } as never });
    const a = MapSnapshot.take(live);
    live.meta = { a: 2 };
    const b = MapSnapshot.take(live, a);
    expect(b.parts.theme).toBe(a.parts.theme);
    expect(b.costOver(a)).toBeLessThan(100);
    expect(b.text()).toBe(textOf(live));
  });

  it("leaves put in, taken out and repeated anywhere give the map's text and a sound diff", () => {
    const r = rng(11);
    for (let round = 0; round < 40; round++) {
      const root = randomTree(r, 60);
      const live = map(root);
      let prev = MapSnapshot.take(live);
      for (let step = 0; step < 15; step++) {
        const nodes = all(root);
        const n = r.pick(nodes);
        const kids = (n.children ??= []);
        const at = r.int(kids.length + 1);
        const roll = r.int(4);
        if (roll === 0) kids.splice(at, 0, { id: "l" + round + "-" + step, topic: "leaf" });
        else if (roll === 1 && kids.length) kids.splice(Math.min(at, kids.length - 1), 1);
        else if (roll === 2) kids.splice(at, 0, { id: r.pick(nodes).id, topic: "repeat" });
        else mutate(r, root, round * 100 + step);
        const next = MapSnapshot.take(live, prev);
        expect(next.text()).toBe(textOf(live));
        const ids = all(root).map((x) => x.id);
        expect(next.walkable).toBe(new Set(ids).size === ids.length);
        if (next !== prev && next.walkable && prev.walkable) {
          const shared = sharedRecords(next);
          const unchanged = (x: NodeObj) => shared.has(x);
          expect(diffNodeTree(prev.root, next.root, { sideLayout: false, unchanged })).toEqual(diffNodeTree(prev.root, next.root, { sideLayout: false }));
        }
        // A repeated id is taken out again, so that the walk against a whole copy is tried too.
        if (roll === 2) kids.splice(at, 1);
        prev = next.walkable ? next : MapSnapshot.take(live);
      }
    }
  });

  it("a diff that skips shared records equals the whole diff over random edits", () => {
    const r = rng(7);
    for (let round = 0; round < 40; round++) {
      const root = randomTree(r, 60);
      const live = map(root);
      let prev = MapSnapshot.take(live);
      for (let step = 0; step < 15; step++) {
        mutate(r, root, round * 100 + step);
        const next = MapSnapshot.take(live, prev);
        expect(next.text()).toBe(textOf(live));
        if (next !== prev) {
          const shared = sharedRecords(next);
          const unchanged = (n: NodeObj) => shared.has(n);
          for (const side of [false, true]) {
            expect(diffNodeTree(prev.root, next.root, { sideLayout: side, unchanged })).toEqual(diffNodeTree(prev.root, next.root, { sideLayout: side }));
            expect(diffNodeTree(next.root, prev.root, { sideLayout: side, unchanged })).toEqual(diffNodeTree(next.root, prev.root, { sideLayout: side }));
          }
        }
        prev = next;
      }
    }
  });
});
