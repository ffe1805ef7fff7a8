// Agents' topic edits between the user's steps, undo and redo: undo and redo never take an
// agent's edit back nor lose it, and undo and redo of the steps stay exact. Beside the operations
// come the roads that change the map without one of their own: the host's change of the records
// (the insert dialog's), a pushed replacement of the whole map, a paste of copied topics and a
// stream of topics added one by one (the AI's); each is a step that undo takes alone and redo
// gives back. The model keeps every state whole and writes each agent edit into all of them at once.
import { afterEach, describe, expect, it } from "vitest";
import { Zentrove } from "../index";
import { destroyEngines, engineWithMap } from "../testing/newEngine";
import type { MapData, NodeObj, TopicElement } from "../types";
import { randomMap } from "../testing/randomMap";
import { seededRandom as rng } from "../testing/seededRandom";
import type { HistoryStack } from "./HistoryStack";
import { PAYLOAD_MAGIC } from "../clipboard/payload";

type Rng = ReturnType<typeof rng>;

afterEach(destroyEngines);

const engine = (data: MapData, allowUndo: boolean) => engineWithMap(data, { allowUndo, direction: Zentrove.SIDE });

/** What undo and redo load: the tree, the arrows and the summaries. */
const loaded = (d: MapData) => JSON.stringify({ nodeData: d.nodeData, arrows: d.arrows ?? [], summaries: d.summaries ?? [] });
const stackOf = (z: Zentrove) => z.historyStack as HistoryStack<MapData>;
const topics = (z: Zentrove) => Array.from(z.nodes.querySelectorAll(".zt-tpc")) as TopicElement[];
const page = (z: Zentrove) => topics(z).map((t) => `${t.nodeObj.id}:${t.textContent}`).join("|");

function eachNode(root: NodeObj, visit: (n: NodeObj) => void): void {
  const stack = [root];
  while (stack.length) {
    const n = stack.pop()!;
    visit(n);
    stack.push(...(n.children ?? []));
  }
}

/** The whole states of the history, as a history that copies every state would keep them. */
class Model {
  states: MapData[];
  index = 0;
  constructor(z: Zentrove) {
    this.states = [z.getData()];
  }
  step(z: Zentrove) {
    this.states.length = this.index + 1;
    this.states.push(z.getData());
    this.index++;
  }
  /** An agent's edit: every state that holds the topic holds the agent's text from now on. */
  agentEdit(id: string, text: string) {
    for (const s of this.states) eachNode(s.nodeData, (n) => n.id === id && (n.topic = text));
  }
  undo() {
    if (this.index > 0) this.index--;
  }
  redo() {
    if (this.index < this.states.length - 1) this.index++;
  }
  get now() {
    return this.states[this.index];
  }
}

/** One of the user's steps through the engine's operations. */
async function userStep(r: Rng, z: Zentrove, serial: number): Promise<string | null> {
  const all = topics(z);
  const t = r.pick(all);
  const nonRoot = all.filter((x) => x.nodeObj !== z.nodeData);
  const n = nonRoot.length ? r.pick(nonRoot) : t;
  const other = r.pick(all);
  switch (r.int(6)) {
    case 0:
      await z.addChild(t, { id: "u" + serial, topic: "user child " + serial });
      return null;
    case 1:
      await z.reshapeNode(t, { topic: "user text " + serial });
      // A later step of the user's own on the topic outranks an agent's earlier edit.
      return t.nodeObj.id;
    case 2:
      if (nonRoot.length > 4) await z.removeNodes([n]);
      return null;
    case 3:
      if (n !== other) await z.moveNodesIn([n], other);
      return null;
    case 4:
      await z.reshapeNode(t, { style: { color: "red" } });
      return null;
    default:
      if (n !== other) z.createArrow(n, other);
      return null;
  }
}

/** One of the roads without an operation of its own. */
async function otherRoad(r: Rng, z: Zentrove, serial: number, agentTexts: Map<string, string>): Promise<void> {
  const all = topics(z);
  const t = r.pick(all);
  switch (r.int(3)) {
    case 0: {
      // The insert dialog's: topics put under a node (in place of its text, when it has no
      // children), now and then with an arrow.
      const node = t.nodeObj;
      const replace = r.next() < 0.3 && !node.children?.length;
      const fresh: NodeObj[] = [{ id: "x" + serial, topic: "inserted " + serial }, { id: "y" + serial, topic: "inserted " + serial + "b" }];
      z.changeRecords([node], () => {
        if (replace) {
          node.topic = "replaced " + serial;
          agentTexts.delete(node.id);
        }
        node.children = [...(node.children ?? []), ...fresh];
        if (r.next() < 0.5) z.arrows.push({ id: "ar" + serial, label: "", from: fresh[0].id, to: z.nodeData.id });
      });
      return;
    }
    case 1: {
      // A pushed replacement (an agent's whole map): the map as it is, one topic renamed, one added.
      const data = z.getData();
      const renamed = r.pick(all).nodeObj.id;
      const walk = (n: NodeObj) => {
        if (n.id === renamed) n.topic = "pushed " + serial;
        n.children?.forEach(walk);
      };
      walk(data.nodeData);
      (data.nodeData.children ??= []).push({ id: "p" + serial, topic: "pushed child " + serial, direction: 1 });
      agentTexts.delete(renamed);
      z.refresh(data);
      await Promise.resolve();
      return;
    }
    default: {
      // A paste of copied topics onto a topic.
      const source = r.pick(all).nodeObj;
      const payload = JSON.stringify({ magic: PAYLOAD_MAGIC, data: [{ id: source.id, topic: source.topic }] });
      z.selectNode(t);
      const paste = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(paste, "clipboardData", { value: { getData: () => payload } });
      z.container.dispatchEvent(paste);
    }
  }
}

describe("agents' edits among the user's steps, undo and redo", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("keep every agent edit and undo the user's steps exactly (seed %i)", async (seed) => {
    const r = rng(seed);
    const data = randomMap(r, 20);
    const z = await engine(data, true);
    const fresh = await engine(data, false);
    const model = new Model(z);
    // The agent's latest text of each topic, until the user writes the topic again.
    const agentTexts = new Map<string, string>();
    for (let step = 0; step < 80; step++) {
      const at = `seed ${seed}, step ${step}`;
      const roll = r.next();
      if (roll < 0.12) {
        const kind = r.int(4);
        if (kind < 3) {
          // Whatever such a road changed is a step of its own.
          const before = z.getDataString();
          await otherRoad(r, z, seed * 1000 + step, agentTexts);
          if (z.getDataString() !== before) model.step(z);
        } else {
          // A stream of topics under one topic, as the AI's expansion adds them: each its own step.
          const parent = r.pick(topics(z)).nodeObj.id;
          for (let i = 0; i < 3; i++) {
            await z.addChild(z.findEle(parent), { id: `ai${step}-${i}`, topic: "streamed " + i });
            model.step(z);
          }
        }
      } else if (roll < 0.35) {
        const t = r.pick(topics(z));
        const text = "agent text " + step;
        z.setNodeTopic(t, text);
        model.agentEdit(t.nodeObj.id, text);
        agentTexts.set(t.nodeObj.id, text);
      } else if (roll < 0.4) {
        // An agent's add_child is a step like any other.
        const t = r.pick(topics(z));
        await z.addChild(t, { id: "a" + step, topic: "agent child " + step });
        model.step(z);
      } else if (roll < 0.65) {
        const before = stackOf(z).currentIndex;
        const retyped = await userStep(r, z, seed * 1000 + step);
        if (stackOf(z).currentIndex !== before) {
          model.step(z);
          if (retyped) agentTexts.delete(retyped);
        }
      } else {
        const undo = roll < 0.85;
        if (undo) {
          z.undo!();
          model.undo();
        } else {
          z.redo!();
          model.redo();
        }
        expect(JSON.parse(loaded(z.getData())), at).toEqual(JSON.parse(loaded(model.now)));
        fresh.refresh(z.getData());
        expect(page(z), `page at ${at}`).toBe(page(fresh));
      }
      expect(stackOf(z).currentIndex, at).toBe(model.index);
      for (const [id, text] of agentTexts) {
        const node = z.getObjById(id);
        if (node) expect(node.topic, `${id} at ${at}`).toBe(text);
      }
    }
  });

  it("the user's Tab, an agent's rename, Ctrl+Z and Ctrl+Y: the child goes and comes back, the rename stays", async () => {
    const z = await engine({ nodeData: { id: "root", topic: "Plan", children: [{ id: "a", topic: "Alpha" }, { id: "b", topic: "Beta" }] } }, true);
    await z.addChild(z.findEle("b"), { id: "kid", topic: "Kid" });
    z.setNodeTopic(z.findEle("a"), "Agent one");
    const key = (k: string) => z.container.dispatchEvent(new KeyboardEvent("keydown", { key: k, ctrlKey: true, bubbles: true }));
    key("z");
    expect([z.getObjById("a")!.topic, z.getObjById("kid")]).toEqual(["Agent one", null]);
    key("y");
    expect([z.getObjById("a")!.topic, z.getObjById("kid")?.topic]).toEqual(["Agent one", "Kid"]);
    // An agent's rename of the user's new topic survives the topic's removal by undo and its return.
    z.setNodeTopic(z.findEle("kid"), "Agent kid");
    key("z");
    key("y");
    expect(z.getObjById("kid")?.topic).toBe("Agent kid");
    expect(stackOf(z).size).toBe(1);
  });
});
