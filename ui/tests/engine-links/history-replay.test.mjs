// Random sequences of operations, undo and redo (with changes no event announces, an agent's topic
// edits, typing sessions and notes among them) leave the map equal to replaying, on a fresh engine,
// the operations that are done and the agent's edits in the order they were made; undoing
// everything gives the loaded map back with the agent's edits, redoing everything every step again.
// ZT_REPLAY_RUNS and ZT_REPLAY_SEED (a number, or "random") run it longer or from other seeds.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "../engine/harness.mjs";

const h = engineHarnessPerFile();

/** Runs in the page: answers the first failing sequence's report, or null. */
async function runSequences({ first, runs, length }) {
  const { Zentrove } = window;
  const rng = window.kit.seededRandom;

  function loadedMap(r) {
    const root = { id: "root", topic: "Root", children: [] };
    const nodes = [root];
    for (let i = 0; i < 7; i++) {
      const parent = r.pick(nodes);
      const n = { id: "n" + i, topic: "Topic " + i };
      if (r.next() < 0.2) n.note = "note " + i;
      (parent.children ??= []).push(n);
      nodes.push(n);
    }
    const ids = nodes.map((n) => n.id);
    const arrows = r.next() < 0.6 ? [{ id: "ar0", label: "L", from: r.pick(ids), to: r.pick(ids) }] : [];
    const p = r.pick(nodes.filter((n) => n.children && n.children.length));
    const summaries = r.next() < 0.6 ? [{ id: "su0", label: "S", parent: p.id, start: 0, end: p.children.length - 1 }] : [];
    return { nodeData: root, arrows, summaries, meta: { fontFamily: "serif" } };
  }

  // A random action, as data that can be carried out again on another engine, fitting the map now.
  function pick(r, z, serial, typing) {
    const visible = Array.from(z.nodes.querySelectorAll(".zt-tpc")).map((t) => t.nodeObj);
    const id = r.pick(visible).id;
    const other = r.pick(visible).id;
    const nonRoot = visible.filter((n) => n !== z.nodeData);
    const some = nonRoot.length ? r.pick(nonRoot).id : null;
    switch (r.int(15)) {
      case 0:
        return { k: "add", parent: id, id: "c" + serial };
      case 1:
        return some && { k: "sibling", ref: some, id: "s" + serial };
      case 2:
        return { k: "topic", id, text: "text " + serial };
      case 3:
        return { k: "style", id, color: r.pick(["red", "blue", ""]) };
      case 4:
        return nonRoot.length > 3 && some && { k: "remove", ids: r.next() < 0.3 ? [some, z.nodeData.id] : [some] };
      case 5:
        return some && { k: "moveIn", ids: [some], target: other };
      case 6:
        return { k: "toggle", id };
      case 7:
        return { k: "arrow", from: id, to: other, id: "a" + serial };
      case 8:
        return z.arrows.length ? { k: "unarrow", index: r.int(z.arrows.length) } : null;
      case 9: {
        const parent = z.getObjById(id);
        const n = parent.children?.length ?? 0;
        if (!n || parent.expanded === false) return null;
        const start = r.int(n);
        return { k: "summary", parent: id, start, end: start + r.int(n - start) };
      }
      case 10:
        return z.summaries.length ? { k: "unsummary", index: r.int(z.summaries.length) } : null;
      case 11:
      case 12: {
        // Typing goes on in the open session now and then, else a new one starts.
        if (typing && r.next() < 0.7 && z.getObjById(typing.id) && visible.some((n) => n.id === typing.id)) {
          return { k: "type", id: typing.id, field: typing.field, text: typing.text + r.pick(["a", ",", " ", "b"]), key: typing.key };
        }
        const field = r.pick(["tags", "note", "hyperLink"]);
        return { k: "type", id, field, text: "x", key: `${field}:${id}:${serial}` };
      }
      case 13:
        return { k: "quietTopic", id, text: "agent " + serial };
      default:
        return { k: "quietNote", id, text: "host " + serial };
    }
  }

  async function apply(z, a) {
    const el = (id) => z.findEle(id);
    switch (a.k) {
      case "add":
        return z.addChild(el(a.parent), { id: a.id, topic: "child " + a.id });
      case "sibling":
        return z.insertSibling("after", el(a.ref), { id: a.id, topic: "sibling " + a.id });
      case "topic":
        return z.reshapeNode(el(a.id), { topic: a.text });
      case "style":
        return z.reshapeNode(el(a.id), { style: { color: a.color } });
      case "remove":
        return z.removeNodes(a.ids.map(el));
      case "moveIn":
        return z.moveNodesIn(a.ids.map(el), el(a.target));
      case "toggle": {
        const n = z.getObjById(a.id);
        if (n.children && n.children.length && n !== z.nodeData) z.expandNode(el(a.id), n.expanded === false);
        return;
      }
      case "arrow":
        if (a.from !== a.to) z.createArrow(el(a.from), el(a.to), { id: a.id });
        return;
      case "unarrow": {
        const group = z.arrowSvg.querySelector(`g[data-linkid="${z.arrows[a.index].id}"]`);
        if (group) z.removeArrow(group);
        return;
      }
      case "summary":
        z.createSummaryFrom({ label: "sum", parent: a.parent, start: a.start, end: a.end });
        return;
      case "unsummary":
        z.removeSummary(z.summaries[a.index].id);
        return;
      case "type": {
        const value = a.field === "tags" ? a.text.split(",").map((t) => t.trim()).filter(Boolean) : a.text;
        return z.reshapeNode(el(a.id), { [a.field]: value }, { join: a.key });
      }
      case "quietTopic": {
        // Replayed without the steps undone since, the topic may be hidden or gone.
        const n = z.getObjById(a.id);
        if (!n) return;
        try {
          return z.setNodeTopic(el(a.id), a.text);
        } catch {
          n.topic = a.text;
          return;
        }
      }
      case "quietNote": {
        const n = z.getObjById(a.id);
        if (n) n.note = a.text;
        return;
      }
    }
  }

  // Hidden hosts: the history does not depend on where topics stand, and nothing is laid out.
  async function engine(data, allowUndo) {
    const host = document.createElement("div");
    host.style.display = "none";
    document.body.appendChild(host);
    const z = new Zentrove({ el: host, allowUndo, direction: Zentrove.RIGHT });
    await z.init(structuredClone(data));
    return z;
  }
  const done = (z) => {
    const host = z.el;
    z.destroy();
    host.remove();
  };
  // Field order aside (a restore patches fields in its own order): keys are sorted.
  const sorted = (v) => (Array.isArray(v) ? v.map(sorted) : v && typeof v === "object" ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v);
  // What history keeps: the tree, arrows and summaries (without what drawing adds, or fresh ids) and meta.
  const comparable = (d) =>
    JSON.stringify(sorted({
      nodeData: d.nodeData,
      arrows: (d.arrows ?? []).map(({ delta1, delta2, ...a }) => a),
      summaries: (d.summaries ?? []).map(({ id, ...s }) => s),
      meta: d.meta,
    }));
  async function replay(data, actions) {
    const z = await engine(data, false);
    try {
      for (const a of actions) await apply(z, a);
      return comparable(z.getData());
    } finally {
      done(z);
    }
  }

  /**
   * One sequence. The model of what is done: groups of actions, each one step of the history (the
   * changes no event announced since the step before, the operation, the keystrokes that joined
   * it), a redo list, the unannounced changes since the last step, which an undo or a redo drops
   * (it loads a stored state), and the agent's topic edits, which stay out of the steps: each is
   * kept through every undo and redo, with the unannounced changes made just before it. Every
   * action carries the moment it was made; a replay runs the actions in that order, so an agent's
   * edit wins over the steps made before it and gives way to those made after it.
   */
  async function sequence(seed) {
    const r = rng(seed);
    const data = loadedMap(r);
    const z = await engine(data, true);
    let recorded = 0;
    z.bus.addListener("operation", (e) => {
      if (e.name !== "beginEdit" && !e.silent) recorded++;
    });
    const steps = [];
    const undone = [];
    const outside = [];
    const inOrder = (list) => list.slice().sort((x, y) => x.t - y.t).map((x) => x.a);
    let pending = [];
    let joinKey = null;
    let typing = null;
    const log = [];
    const fail = (what, got, want) => ({ seed, what, got, want, log });
    try {
      for (let step = 0; step < length; step++) {
        const roll = r.next();
        if (roll < 0.3) {
          const undo = roll < 0.18;
          log.push(undo ? "undo" : "redo");
          if (undo) z.undo();
          else z.redo();
          const from = undo ? steps : undone;
          if (from.length) {
            (undo ? undone : steps).push(from.pop());
            pending = [];
            joinKey = null;
            typing = null;
          }
          continue;
        }
        const a = pick(r, z, seed * 1000 + step, typing);
        if (!a) continue;
        log.push(JSON.stringify(a));
        const before = recorded;
        await apply(z, a);
        const events = recorded - before;
        if (events > 1) return fail("an action made more than one step", events, 1);
        if (a.k === "type") typing = { key: a.key, id: a.id, field: a.field, text: a.text };
        const made = { t: step, a };
        if (a.k === "quietTopic") {
          // The notes written unannounced just before go with it; the other actions since the
          // last step changed nothing.
          outside.push(...pending.filter((x) => x.a.k === "quietNote"), made);
          pending = [];
          continue;
        }
        if (!events) {
          pending.push(made);
          continue;
        }
        if (a.k === "type" && joinKey === a.key && steps.length) steps[steps.length - 1].push(...pending, made);
        else {
          steps.push([...pending, made]);
          undone.length = 0;
        }
        pending = [];
        joinKey = a.k === "type" ? a.key : null;
      }
      const got = comparable(z.getData());
      const want = await replay(data, inOrder([...steps.flat(), ...outside, ...pending]));
      if (got !== want) return fail("the map differs from replaying what is done", got, want);
      if (z.historyStack.currentIndex !== steps.length) return fail("entries done", z.historyStack.currentIndex, steps.length);
      const had = steps.length;
      while (z.historyStack.canUndo) z.undo();
      const bare = outside.length ? await replay(data, inOrder(outside)) : comparable(data);
      if ((had || !pending.length) && comparable(z.getData()) !== bare) return fail("undo of everything", comparable(z.getData()), bare);
      while (z.historyStack.canRedo) z.redo();
      // A restore drops the unannounced changes; with nothing to undo or redo there is none.
      const kept = had || undone.length ? [] : pending;
      const everything = [...steps, ...undone.slice().reverse()];
      const wantAll = !undone.length && kept === pending ? want : await replay(data, inOrder([...everything.flat(), ...outside, ...kept]));
      if (comparable(z.getData()) !== wantAll) return fail("redo of everything", comparable(z.getData()), wantAll);
      return null;
    } catch (e) {
      return fail("threw", String(e && e.stack ? e.stack : e), null);
    } finally {
      done(z);
    }
  }

  const warn = console.warn;
  // Expected along the way: moves refused into a node's own branch, arrows to hidden topics.
  console.warn = () => {};
  try {
    for (let i = 0; i < runs; i++) {
      const failed = await sequence(first + i);
      if (failed) return failed;
    }
    return null;
  } finally {
    console.warn = warn;
  }
}

const runs = Number(process.env.ZT_REPLAY_RUNS) || 2000;
const PAGES = 4;
const seedEnv = process.env.ZT_REPLAY_SEED;
const first = seedEnv === "random" ? Math.floor(Math.random() * 2 ** 30) : Number(seedEnv) || 1;

test(`history: ${runs} random sequences from seed ${first} equal replaying what is done on a fresh engine`, async () => {
  const t0 = Date.now();
  // A few pages share the runs, each in a renderer of its own.
  const pages = [h.page];
  for (let i = 1; i < PAGES; i++) {
    const p = await h.page.context().newPage();
    await p.goto(h.page.url());
    await p.waitForFunction(() => document.body.dataset.ready === "1");
    pages.push(p);
  }
  const share = Math.ceil(runs / pages.length);
  const results = await Promise.all(pages.map((p, i) => p.evaluate(runSequences, { first: first + i * share, runs: Math.min(share, runs - i * share), length: 10 })));
  for (const p of pages.slice(1)) await p.close();
  const failed = results.find(Boolean);
  if (failed) assert.fail(`seed ${failed.seed}: ${failed.what}\n got:  ${failed.got}\n want: ${failed.want}\n steps:\n  ${failed.log.join("\n  ")}`);
  console.log(`${runs} sequences in ${Date.now() - t0} ms`);
  assert.deepEqual(h.errors.map(String), []);
});
