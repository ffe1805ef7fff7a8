// The user's keys while agents edit the same map, in the real window. The user adds children with
// Tab, keeps their text with Enter, goes back with the arrow keys and undoes with Ctrl+Z and
// Ctrl+Y while agents add and rename topics over the agent bridge (the official MCP client). No key
// of the user's is lost or lands elsewhere, undo never takes an agent's change with it, and every
// change is in the saved file. The keys are real X events (xdotool), which pass through the GTK
// window's own key handling as a person's keys do; the driver's key actions would skip it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { desktopAvailable, focusWindow, freePort, hasCommand, openMap, pressElement, setAutoSave, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const hasXdotool = hasCommand("xdotool", ["version"]);
const skip = desktopAvailable() ?? (hasXdotool ? null : "no xdotool to press real keys");
const MAPS = {
  undo: "1765950000000-0a0b0d01",
  tabs: ["1765950000000-0a0b0d02", "1765950000000-0a0b0d03", "1765950000000-0a0b0d04", "1765950000000-0a0b0d05"],
  autoSave: "1765950000000-0a0b0d06",
};
const CREATED = 1765950000000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("the user's keys while agents edit, in the real window", { skip: skip ?? false }, () => {
  let profile, session, base;
  const agents = [];

  before(async () => {
    profile = tempProfile();
    const write = (id, children) =>
      writeMapFile(profile, id, { nodeData: { id: "root", topic: "Plan", children }, arrows: [], summaries: [], direction: 2 }, { createdAt: CREATED });
    write(MAPS.undo, [{ id: "alpha", topic: "Alpha", direction: 1 }, { id: "beta", topic: "Beta", direction: 0 }]);
    for (const id of [...MAPS.tabs, MAPS.autoSave]) write(id, [{ id: "inbox", topic: "Inbox", direction: 1 }, { id: "ga", topic: "Agent A", direction: 0 }, { id: "gb", topic: "Agent B", direction: 0 }]);
    const port = await freePort();
    base = `http://127.0.0.1:${port}`;
    session = await startEditorDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port) } });
    await session.waitFor(async () => (await fetch(`${base}/ping`).catch(() => null))?.ok, { what: "the agent bridge" });
    for (const name of ["agent-a", "agent-b"]) {
      const client = new Client({ name, version: "1.0.0" });
      await client.connect(new StreamableHTTPClientTransport(new URL(`${base}/mcp`)));
      agents.push(client);
    }
  });

  after(async () => {
    for (const a of agents) await a.close().catch(() => {});
    await session?.close();
    profile?.cleanup();
  });

  const stored = (id) => JSON.parse(readFileSync(path.join(profile.appData, "maps", id), "utf8"));
  const key = (k) => execFileSync("xdotool", ["key", "--clearmodifiers", k]);
  /** The map as the engine holds it: each node's id, topic and children. */
  const tree = () =>
    session.execute(`
      const root = [...document.querySelectorAll("#map .zt-tpc")].map((t) => t.nodeObj).find((n) => n && !n.parent);
      const plain = (n) => ({ id: n.id, topic: n.topic, children: (n.children ?? []).map(plain) });
      return root ? plain(root) : null;`);
  const find = (n, id) => (n.id === id ? n : (n.children ?? []).map((c) => find(c, id)).find(Boolean));
  const selected = () => session.execute(`return [...document.querySelectorAll("#map .zt-tpc.selected")].map((t) => t.nodeObj.id);`);
  /** Opens a map, selects a topic with a real press and gives the window the keyboard. */
  const start = async (id, count, topicId) => {
    // A map left unsaved by a case before would ask first.
    if ((await session.saveState()) === "unsaved") {
      key("ctrl+s");
      await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the map before saved" });
    }
    await openMap(session, id, { topics: count });
    await pressElement(session, `#map .zt-tpc[data-nodeid="zt${topicId}"]`);
    focusWindow();
    await session.waitFor(async () => (await selected()).join() === topicId, { what: `the topic ${topicId} selected` });
  };
  const save = async (id) => {
    key("ctrl+s");
    await session.waitFor(() => stored(id).updatedAt > CREATED, { what: "the map file written" });
    return stored(id).content.nodeData;
  };
  const call = async (client, name, args) => (await client.callTool({ name, arguments: args })).content[0].text;

  test("Tab, an agent's rename, Ctrl+Z and Ctrl+Y: the child goes and comes back, the agent's text stays", async () => {
    await start(MAPS.undo, 3, "alpha");
    key("Tab");
    await session.waitFor(() => session.execute(`return !!document.querySelector("#input-box");`), { what: "the new child's editor" });
    key("Return");
    await session.waitFor(async () => find(await tree(), "alpha").children.length === 1 && !(await session.execute(`return !!document.querySelector("#input-box");`)), { what: "the new child kept" });
    assert.equal(await call(agents[0], "edit_topic", { node_id: "alpha", topic: "Agent one" }), '"OK"');
    await session.waitFor(async () => (await session.topics()).includes("Agent one"), { what: "the agent's text on screen" });

    key("ctrl+z");
    await session.waitFor(async () => find(await tree(), "alpha").children.length === 0, { what: "the child undone" });
    assert.equal(find(await tree(), "alpha").topic, "Agent one", "the undo leaves the agent's text");
    await session.screenshot("agent-keys-undone");
    key("ctrl+y");
    await session.waitFor(async () => find(await tree(), "alpha").children.length === 1, { what: "the child redone" });
    assert.equal(find(await tree(), "alpha").topic, "Agent one", "the redo leaves the agent's text");
    assert.ok((await session.topics()).includes("Agent one"));
    await session.screenshot("agent-keys-redone");

    const saved = await save(MAPS.undo);
    assert.equal(find(saved, "alpha").topic, "Agent one");
    assert.equal(find(saved, "alpha").children.length, 1);
  });

  /**
   * One burst on the map `id`: two agents' 30 children and 6 renames over about 5 s while the user
   * makes eight children of Inbox with real keys. Answers the map's shape it must have then.
   */
  const burst = async (id) => {
    await start(id, 4, "inbox");
    // Each agent: 15 children under its own topic and 3 renames of it, about 5 s of calls.
    const work = async (client, parent, tag) => {
      const answers = [];
      for (let i = 0; i < 18; i++) {
        answers.push(
          await (i % 6 === 5 ? call(client, "edit_topic", { node_id: parent, topic: `${tag} renamed ${i}` }) : call(client, "add_child", { parent_id: parent, topic: `${tag} child ${i}` })),
        );
        await sleep(250);
      }
      return answers;
    };
    // Every key the page gets, so that a burst gone wrong tells a key never delivered (or one the
    // display added) from a key the page handled wrongly.
    await session.execute(`window.__zt_burstKeys = []; window.__zt_burstKey ??= (e) => window.__zt_burstKeys.push(e.repeat ? e.key + " (repeated)" : e.key);
      window.addEventListener("keydown", window.__zt_burstKey, true); return true;`);
    const agentsDone = Promise.all([work(agents[0], "ga", "A"), work(agents[1], "gb", "B")]);
    // The user's hand: Tab for a new child, Enter to keep its text, Left back to the topic.
    for (let i = 0; i < 8; i++) {
      key("Tab");
      await sleep(150);
      key("Return");
      await sleep(100);
      key("Left");
      await sleep(200);
    }
    const answers = await agentsDone;
    for (const list of answers) for (const text of list) assert.match(text, /^"(OK|Done\. New Node's ID is [^"]+\.)"$/);
    const want = (tag) => ({ topic: `${tag} renamed 17`, children: Array.from({ length: 18 }, (_, i) => i).filter((i) => i % 6 !== 5).map((i) => `${tag} child ${i}`) });
    return { inbox: { topic: "Inbox", children: Array(8).fill("New Topic") }, ga: want("A"), gb: want("B"), topics: 4 + 8 + 30 };
  };
  // Every topic of the map, so that a key that landed elsewhere shows too.
  const count = (n) => 1 + (n.children ?? []).reduce((sum, c) => sum + count(c), 0);
  const shape = (map) => {
    const of = (node) => ({ topic: find(map, node).topic, children: (find(map, node).children ?? []).map((c) => c.topic) });
    return { inbox: of("inbox"), ga: of("ga"), gb: of("gb"), topics: count(map) };
  };

  test("eight Tabs on one topic make eight children there while two agents add and rename, burst after burst", async () => {
    // Each burst on a map of its own: a key lost now and then shows only over several.
    for (const [round, id] of MAPS.tabs.entries()) {
      const expected = await burst(id);
      await session.waitFor(async () => find(await tree(), "inbox").children.length >= 8, { what: "the user's eight children", timeoutMs: 5000 }).catch(() => {});
      await session.screenshot(`agent-keys-eight-tabs-${round}`);
      const keys = await session.execute(`window.removeEventListener("keydown", window.__zt_burstKey, true); return window.__zt_burstKeys;`);
      // A repeated key is the display's (a tap's release that came after its repeat delay): its X server must repeat no held keys.
      assert.deepEqual(keys, Array(8).fill(["Tab", "Enter", "ArrowLeft"]).flat(), `every key of the user's reached the page once (burst ${round})`);
      assert.deepEqual(shape(await tree()), expected, `burst ${round}`);
      assert.deepEqual(await selected(), ["inbox"], `the user's selection stayed where the keys put it (burst ${round})`);
      assert.deepEqual(shape(await save(id)), expected, `burst ${round} saved`);
    }
  });

  test("with auto-save on, the file gets every change of a burst without a save by hand", async () => {
    await setAutoSave(session, true);
    try {
      // Auto-saves write the map while the agents and the user keep changing it.
      const expected = await burst(MAPS.autoSave);
      assert.deepEqual(shape(await tree()), expected);
      const written = () => shape(stored(MAPS.autoSave).content.nodeData);
      await session
        .waitFor(async () => JSON.stringify(written()) === JSON.stringify(expected) && (await session.saveState()) !== "unsaved", { what: "the last changes auto-saved", timeoutMs: 10_000 })
        .catch(() => {});
      await session.screenshot("agent-keys-auto-saved");
      assert.deepEqual(written(), expected, "the auto-saved file");
      assert.notEqual(await session.saveState(), "unsaved");
    } finally {
      await setAutoSave(session, false);
    }
  });
});
