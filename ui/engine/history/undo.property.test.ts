// Undo and redo by patching equal undo and redo by loading whole snapshots, over random edits.
import { afterEach, describe, expect, it } from "vitest";
import { Zentrove } from "../index";
import { destroyEngines, engineOnNewHost, engineWithMap, keepForTeardown } from "../testing/newEngine";
import { HistoryStack } from "./HistoryStack";
import type { MapData, NodeObj, OperationEvent, TopicElement } from "../types";
import { randomMap } from "../testing/randomMap";
import { seededRandom as rng } from "../testing/seededRandom";

type Rng = ReturnType<typeof rng>;

afterEach(destroyEngines);

const engine = (data: MapData, allowUndo: boolean) => engineWithMap(data, { allowUndo, direction: Zentrove.SIDE });

/** The recorded steps as the whole-snapshot history keeps them: JSON text before and after. */
function textHistory(z: Zentrove) {
  const steps: { before: string; after: string }[] = [];
  let index = 0;
  let baseline = z.getDataString();
  z.bus.addListener("operation", (e: OperationEvent) => {
    if (e.name === "beginEdit" || e.silent) return;
    const after = z.getDataString();
    steps.length = index;
    steps.push({ before: baseline, after });
    index = steps.length;
    baseline = after;
  });
  return {
    undo: () => (index > 0 ? steps[--index].before : null),
    redo: () => (index < steps.length ? steps[index++].after : null),
    reset: () => {
      baseline = z.getDataString();
    },
  };
}

const topics = (z: Zentrove) => Array.from(z.nodes.querySelectorAll(".zt-tpc")) as TopicElement[];
const page = (z: Zentrove) =>
  topics(z)
    .map((t) => `${t.nodeObj.id}:${t.textContent}:${t.parentElement!.querySelector(":scope > .zt-epd")?.className ?? "-"}`)
    .join("|");
/** The nodes whose runtime parent link is not the node that lists them (none in a sound tree). */
const strayLinks = (z: Zentrove) => {
  const out: string[] = [];
  const stack: [NodeObj, NodeObj | undefined][] = [[z.nodeData, undefined]];
  while (stack.length) {
    const [n, p] = stack.pop()!;
    if (n.parent !== p) out.push(n.id);
    for (const c of n.children ?? []) stack.push([c, n]);
  }
  return out;
};
const loaded = (d: MapData) => JSON.stringify({ nodeData: d.nodeData, arrows: d.arrows ?? [], summaries: d.summaries ?? [], meta: d.meta });

/** One random edit through the engine's operations, or now and then a change no step records. */
async function edit(r: Rng, z: Zentrove, serial: number): Promise<void> {
  const all = topics(z);
  const t = r.pick(all);
  const other = r.pick(all);
  const nonRoot = all.filter((x) => x.nodeObj !== z.nodeData);
  const n = nonRoot.length ? r.pick(nonRoot) : t;
  switch (r.int(11)) {
    case 0:
      return z.addChild(t, { id: "c" + serial, topic: "child " + serial });
    case 1:
      return n === t ? undefined : z.insertSibling("after", n, { id: "s" + serial, topic: "sibling " + serial });
    case 2:
      return z.reshapeNode(t, { topic: "text " + serial });
    case 3:
      return z.reshapeNode(t, r.next() < 0.5 ? { style: { color: "red", fontSize: "18px" } } : { style: undefined, tags: ["t" + serial] });
    case 4:
      return nonRoot.length > 3 ? z.removeNodes([n]) : undefined;
    case 5:
      return z.moveNodesIn([n], other);
    case 6:
      return other === n || other.nodeObj === z.nodeData ? undefined : z.moveNodesBefore([n], other);
    case 7:
      if (t.nodeObj.children && t.nodeObj.children.length && t.nodeObj !== z.nodeData) z.expandNode(t, t.nodeObj.expanded === false);
      return;
    case 8:
      if (t !== other) z.createArrow(t, other);
      return;
    case 9:
      // Not announced: the next step carries it, and undo takes it away again.
      t.nodeObj.note = "unrecorded " + serial;
      return;
    default:
      return z.copyNodes([n], other);
  }
}

describe("patch-based undo", () => {
  it.each([1, 2, 3, 4, 5, 6])("equals loading the whole snapshot (seed %i)", async (seed) => {
    const r = rng(seed);
    const data = randomMap(r, 30, { fontFamily: "serif" });
    const a = await engine(data, true);
    const b = await engine(data, false);
    const texts = textHistory(a);
    for (let step = 0; step < 60; step++) {
      if (r.next() < 0.6) {
        await edit(r, a, seed * 1000 + step);
        continue;
      }
      const undo = r.next() < 0.6;
      const want = undo ? texts.undo() : texts.redo();
      // What the whole-snapshot history would do: load the stored text into the map as it is now.
      b.refresh(a.getData());
      if (want !== null) b.diffRefresh!(JSON.parse(want));
      if (undo) a.undo!();
      else a.redo!();
      // A restore takes a new baseline; nothing to undo or redo leaves it.
      if (want !== null) texts.reset();
      expect(a.getDataString(), `step ${step}`).toBe(b.getDataString());
      expect(page(a), `page at step ${step}`).toBe(page(b));
      expect(strayLinks(a), `parent links at step ${step}`).toEqual([]);
      if (want !== null) expect(JSON.parse(loaded(a.getData()))).toEqual(JSON.parse(loaded(JSON.parse(want))));
    }
  });

  it("a thousand steps on a large map stay far under the cap and keep every entry", async () => {
    const root: NodeObj = { id: "root", topic: "Root", children: [] };
    for (let i = 0; i < 20; i++) root.children!.push({ id: "m" + i, topic: "M" + i, children: Array.from({ length: 100 }, (_, k) => ({ id: `m${i}-${k}`, topic: "leaf " + k })) });
    const z = await engine({ nodeData: root }, true);
    const stack = z.historyStack as HistoryStack<MapData>;
    const whole = z.getDataString().length;
    const node = z.getObjById("m3-7")!;
    for (let i = 0; i < 1000; i++) {
      node.topic = "step " + i;
      z.bus.fire("operation", { name: "finishEdit", target: node, origin: "" } as unknown as OperationEvent);
    }
    expect(stack.size).toBe(1000);
    // The first state whole, then a few records per step.
    expect(stack.heldChars).toBeLessThan(whole * 4 + 1000 * 1500);
    expect(stack.heldChars).toBeLessThan(stack.limits.maxChars / 10);
    z.undo!();
    expect(z.getObjById("m3-7")!.topic).toBe("step 998");
    expect(stack.getEntries()[0].before.nodeData.children![3].children![7].topic).toBe("leaf 7");
  });

  it("drops the oldest entries under a small cap and still undoes what it keeps", async () => {
    const z = engineOnNewHost();
    z.historyLimits = { maxChars: 20000 };
    await z.init(randomMap(rng(9), 30, { fontFamily: "serif" }));
    keepForTeardown(z);
    const stack = z.historyStack as HistoryStack<MapData>;
    for (let i = 0; i < 200; i++) await z.reshapeNode(z.findEle("n" + (i % 30)), { topic: "x".repeat(50) + i });
    expect(stack.size).toBeLessThan(200);
    expect(stack.heldChars).toBeLessThanOrEqual(20000);
    const keep = stack.getEntries()[0].before;
    while (stack.canUndo) z.undo!();
    expect(JSON.parse(loaded(z.getData()))).toEqual(JSON.parse(loaded(keep)));
  });
});
