// Summaries stay on their topics through every change of the tree's shape, and undo gives back
// exactly what was there.
import { afterEach, describe, expect, it } from "vitest";
import { Zentrove } from "../index";
import { destroyEngines, engineWithMap } from "../testing/newEngine";
import { seededRandom } from "../testing/seededRandom";
import type { MapData, NodeObj, Summary, TopicElement } from "../types";
import type { HistoryStack } from "../history/HistoryStack";

afterEach(destroyEngines);

const engine = (data: MapData, direction: number = Zentrove.RIGHT) => engineWithMap(data, { direction });

function alphaMap(): MapData {
  return {
    nodeData: {
      id: "root",
      topic: "Root",
      children: [
        {
          id: "alpha",
          topic: "Alpha",
          children: [
            { id: "a1", topic: "Alpha one" },
            { id: "a2", topic: "Alpha two" },
            { id: "a3", topic: "Alpha three" },
          ],
        },
        { id: "beta", topic: "Beta", children: [{ id: "b1", topic: "Beta one" }] },
      ],
    },
    summaries: [{ id: "s", label: "Both", parent: "alpha", start: 0, end: 1 }],
  };
}

/** The topics a summary covers now, by id. */
function coveredTopics(z: Zentrove, s: Summary): string[] {
  const parent = z.getObjById(s.parent);
  return (parent?.children ?? []).slice(s.start, s.end + 1).map((n) => n.topic);
}

const ele = (z: Zentrove, id: string) => z.findEle(id);

describe("a summary keeps its topics", () => {
  it.each<[string, (z: Zentrove) => unknown, string[]]>([
    ["Alt+Up on the topic after the run", (z) => z.moveUpNode(ele(z, "a3")), ["Alpha one", "Alpha three", "Alpha two"]],
    ["Alt+Down on the run's last topic", (z) => z.moveDownNode(ele(z, "a2")), ["Alpha one", "Alpha three", "Alpha two"]],
    ["a sibling inserted before the run", (z) => z.insertSibling("before", ele(z, "a1"), { id: "n", topic: "New" }), ["Alpha one", "Alpha two"]],
    ["a sibling inserted after the run", (z) => z.insertSibling("after", ele(z, "a2"), { id: "n", topic: "New" }), ["Alpha one", "Alpha two"]],
    ["a sibling inserted inside the run", (z) => z.insertSibling("after", ele(z, "a1"), { id: "n", topic: "New" }), ["Alpha one", "New", "Alpha two"]],
    ["a parent put over a covered topic", (z) => z.insertParent(ele(z, "a1"), { id: "n", topic: "Wrap" }), ["Wrap", "Alpha two"]],
    ["a covered topic moved to another branch", (z) => z.moveNodesIn([ele(z, "a1")], ele(z, "beta")), ["Alpha two"]],
    ["a topic dropped before the run", (z) => z.moveNodesBefore([ele(z, "b1")], ele(z, "a1")), ["Alpha one", "Alpha two"]],
    ["the run's first topic removed", (z) => z.removeNodes([ele(z, "a1")]), ["Alpha two"]],
    ["two covered topics swapped", (z) => z.moveNodesAfter([ele(z, "a1")], ele(z, "a2")), ["Alpha two", "Alpha one"]],
  ])("%s", async (_name, change, want) => {
    const z = await engine(alphaMap());
    await change(z);
    const s = z.summaries.find((x) => x.id === "s")!;
    expect(coveredTopics(z, s)).toEqual(want);
    // The file holds it so, and undo puts the old run back in the same step.
    expect(z.getData().summaries!.find((x) => x.id === "s")).toEqual(s);
    z.undo!();
    expect(z.summaries.find((x) => x.id === "s")).toMatchObject({ start: 0, end: 1 });
    expect(coveredTopics(z, z.summaries[0])).toEqual(["Alpha one", "Alpha two"]);
  });

  it("goes with the last of its topics", async () => {
    const z = await engine(alphaMap());
    z.moveNodesIn([ele(z, "a1"), ele(z, "a2")], ele(z, "beta"));
    expect(z.summaries).toEqual([]);
    z.undo!();
    expect(z.getData().summaries).toEqual(alphaMap().summaries);
  });
});

// ---- property: random changes of shape --------------------------------------------------

type Rng = ReturnType<typeof seededRandom>;

function randomMap(r: Rng): MapData {
  const root: NodeObj = { id: "root", topic: "Root", children: [] };
  const nodes = [root];
  for (let i = 0; i < 28; i++) {
    const parent = r.pick(nodes);
    const n: NodeObj = { id: "n" + i, topic: "Topic " + i };
    if (parent === root) n.direction = i % 2;
    (parent.children ??= []).push(n);
    nodes.push(n);
  }
  const summaries: Summary[] = [];
  for (let i = 0; i < 8; i++) {
    const parents = nodes.filter((n) => n.children && n.children.length);
    const p = r.pick(parents);
    const len = p.children!.length;
    const start = r.int(len);
    summaries.push({ id: "s" + i, label: "sum " + i, parent: p.id, start, end: start + r.int(len - start) });
  }
  return { nodeData: root, arrows: [], summaries };
}

/** What each summary covers, by node id: the children of its parent from start to end. */
function runs(data: MapData): Map<string, { parent: string; covered: string[] }> {
  const byId = new Map<string, NodeObj>();
  const stack = [data.nodeData];
  while (stack.length) {
    const n = stack.pop()!;
    byId.set(n.id, n);
    for (const c of n.children ?? []) stack.push(c);
  }
  const out = new Map<string, { parent: string; covered: string[] }>();
  for (const s of data.summaries ?? []) {
    const kids = byId.get(s.parent)?.children ?? [];
    out.set(s.id, { parent: s.parent, covered: kids.slice(s.start, s.end + 1).map((k) => k.id) });
  }
  return out;
}

/** Ids of a subtree, found by a fresh walk (no runtime links). */
function idsUnder(n: NodeObj): Set<string> {
  const ids = new Set<string>();
  const stack = [n];
  while (stack.length) {
    const x = stack.pop()!;
    ids.add(x.id);
    for (const c of x.children ?? []) stack.push(c);
  }
  return ids;
}

/** Where the summaries must stand after a change, worked out afresh from the new tree. */
function expectedRuns(before: Map<string, { parent: string; covered: string[] }>, after: MapData): Map<string, { start: number; end: number }> {
  const want = new Map<string, { start: number; end: number }>();
  const find = (id: string, n: NodeObj): NodeObj | null => {
    if (n.id === id) return n;
    for (const c of n.children ?? []) {
      const hit = find(id, c);
      if (hit) return hit;
    }
    return null;
  };
  for (const [id, run] of before) {
    const parent = find(run.parent, after.nodeData);
    if (!parent) continue;
    const hits: number[] = [];
    (parent.children ?? []).forEach((child, i) => {
      const under = idsUnder(child);
      if (run.covered.some((c) => under.has(c))) hits.push(i);
    });
    if (hits.length) want.set(id, { start: Math.min(...hits), end: Math.max(...hits) });
  }
  return want;
}

const topics = (z: Zentrove) => Array.from(z.nodes.querySelectorAll(".zt-tpc")) as TopicElement[];

/** One random change of the tree's shape through the engine's operations. */
async function reshape(r: Rng, z: Zentrove, serial: number): Promise<void> {
  const all = topics(z);
  const nonRoot = all.filter((t) => t.nodeObj !== z.nodeData);
  const n = r.pick(nonRoot);
  const other = r.pick(all);
  const some = nonRoot.filter(() => r.next() < 0.15);
  switch (r.int(10)) {
    case 0:
      return z.insertSibling("before", n, { id: "b" + serial, topic: "before " + serial });
    case 1:
      return z.insertSibling("after", n, { id: "a" + serial, topic: "after " + serial });
    case 2:
      return z.insertParent(n, { id: "p" + serial, topic: "parent " + serial });
    case 3:
      return nonRoot.length > 6 ? z.removeNodes(some.length ? some : [n]) : undefined;
    case 4:
      return z.moveNodesIn(some.length ? some : [n], other);
    case 5:
      return other.nodeObj === z.nodeData ? undefined : z.moveNodesBefore(some.length ? some : [n], other);
    case 6:
      return other.nodeObj === z.nodeData ? undefined : z.moveNodesAfter([n], other);
    case 7:
      return z.moveUpNode(n);
    case 8:
      return z.moveDownNode(n);
    default:
      return z.addChild(other, { id: "c" + serial, topic: "child " + serial });
  }
}

describe("summaries through random changes of shape", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("cover the same topics, and undo and redo are exact (seed %i)", async (seed) => {
    const r = seededRandom(seed);
    const z = await engine(randomMap(r), Zentrove.SIDE);
    for (let step = 0; step < 50; step++) {
      const beforeText = z.getDataString();
      const before = runs(JSON.parse(beforeText));
      const depth = (z.historyStack as HistoryStack<MapData>).size;
      await reshape(r, z, seed * 1000 + step);
      const afterText = z.getDataString();
      const after: MapData = JSON.parse(afterText);
      const want = expectedRuns(before, after);
      const got = new Map((after.summaries ?? []).map((s) => [s.id, { start: s.start, end: s.end }]));
      expect(got, `step ${step}`).toEqual(want);
      if ((z.historyStack as HistoryStack<MapData>).size > depth) {
        z.undo!();
        // Compared as data: the order of a node's keys after a patch is not this rule's concern.
        expect(z.getData(), `undo at step ${step}`).toEqual(JSON.parse(beforeText));
        z.redo!();
        expect(z.getData(), `redo at step ${step}`).toEqual(after);
      } else expect(after).toEqual(JSON.parse(beforeText));
    }
  });
});
