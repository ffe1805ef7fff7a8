// An agent builds a map in the real window: the official MCP client against build/zentrove's
// bridge (on a port of the test's own) creates a map, adds to it, and reads it back; every change is
// on screen, the refused calls change nothing, two clients at once get their own answers, and a long
// answer comes back whole.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { connectAgent, startAgentDesktop } from "./agent_client.mjs";
import { closeDialogs, desktopAvailable, pressElement, tempProfile } from "./harness.mjs";

const skip = desktopAvailable();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("an agent builds a map in the real window", { skip: skip ?? false }, () => {
  let profile, session, base;
  const clients = [];

  before(async () => {
    profile = tempProfile();
    // The interface listens once its root is drawn.
    ({ session, base } = await startAgentDesktop(profile));
    await sleep(300);
  });

  after(async () => {
    for (const c of clients) await c.close().catch(() => {});
    await session?.close();
    profile?.cleanup();
  });

  async function connect(name) {
    const client = await connectAgent(base, name);
    clients.push(client);
    return client;
  }
  /** The tool's text result; the bridge answers every outcome as text. */
  const call = async (client, name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError ?? false, false);
    return result.content[0].text;
  };
  const newId = (text) => {
    const m = /^"Done\. New Node's ID is ([0-9a-f-]{36})\."$/.exec(text);
    assert.ok(m, text);
    return m[1];
  };
  const tree = async (client) => JSON.parse(await call(client, "get_all_nodes"));
  const find = (n, id) => (n.id === id ? n : (n.children ?? []).map((c) => find(c, id)).find(Boolean));
  /** What the window shows: topics by node id, summary and arrow labels, arrows with two heads. */
  const screen = () =>
    session.execute(`
      const topics = {};
      for (const t of document.querySelectorAll("#map .zt-tpc")) topics[t.dataset.nodeid.slice(2)] = t.textContent;
      const labels = (type) => [...document.querySelectorAll('#map .svg-label[data-type="' + type + '"]')].map((l) => l.textContent);
      const arrows = [...document.querySelectorAll("#map g[data-linkid]")].map((g) => ({
        heads: [...g.querySelectorAll("path")].filter((p) => (p.getAttribute("d") ?? "").trim() !== "").length,
      }));
      const save = document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") ?? null;
      return { topics, summaries: labels("summary"), arrows: labels("arrow"), arrowPaths: arrows, save, address: location.pathname + location.search };
    `);

  let agent, rootId, ids;

  test("connect, list the tools, a new map, then children, a grandchild, a topic edit, a summary and a two-way arrow", async () => {
    agent = await connect("zt-e2e-builder");
    const { tools } = await agent.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), ["add_arrow", "add_child", "add_node_summary", "edit_topic", "generate_mindmap", "get_all_nodes", "new_mindmap"]);

    assert.equal(await call(agent, "new_mindmap"), '"OK"');
    assert.match((await screen()).address, /^\/edit\?id=\d{13}-[0-9a-f]{8}$/);
    const blank = await tree(agent);
    assert.equal(blank.topic, "New Mind Map");
    assert.deepEqual(blank.children ?? [], []);
    rootId = blank.id;

    ids = [];
    for (const topic of ["Research", "Writing", "Review"]) ids.push(newId(await call(agent, "add_child", { parent_id: rootId, topic })));
    const grandchild = newId(await call(agent, "add_child", { parent_id: ids[0], topic: "Sources" }));
    ids.push(grandchild);
    assert.equal(await call(agent, "edit_topic", { node_id: ids[2], topic: "Peer review" }), '"OK"');
    assert.equal(await call(agent, "add_node_summary", { text: "Drafting", parent: rootId, start: 0, end: 1 }), '"OK"');
    assert.equal(await call(agent, "add_arrow", { label: "feeds", from: grandchild, to: ids[1], bidirectional: true }), '"OK"');

    const read = await tree(agent);
    assert.deepEqual(read.children.map((c) => c.topic), ["Research", "Writing", "Peer review"]);
    assert.deepEqual(read.children.map((c) => c.id), ids.slice(0, 3));
    assert.deepEqual(find(read, ids[0]).children.map((c) => [c.id, c.topic]), [[grandchild, "Sources"]]);
    assert.ok(!JSON.stringify(read).includes('"parent":{'));

    await session.waitFor(async () => (await screen()).arrows.length === 1, { what: "the arrow on screen" });
    const shown = await screen();
    assert.equal(shown.topics[rootId], "New Mind Map");
    assert.deepEqual(ids.map((id) => shown.topics[id]), ["Research", "Writing", "Peer review", "Sources"]);
    assert.deepEqual(shown.summaries, ["Drafting"]);
    assert.deepEqual(shown.arrows, ["feeds"]);
    // A line and a head at each end.
    assert.equal(shown.arrowPaths[0].heads >= 3 * 2, true, JSON.stringify(shown.arrowPaths));
    // The Save icon follows the unsaved mark a frame after the change.
    await session.waitFor(async () => (await screen()).save === "unsaved", { what: "the red Save icon" });
    // The person centres the map and zooms out one step with the tool buttons to see all of it.
    await closeDialogs(session);
    for (const tool of ["center", "zoomOut"]) await pressElement(session, `[data-tool="${tool}"]`);
    await session.screenshot("agent-built-map");
  });

  test("a missing parent, a node inside a collapsed branch and map text that is no map are refused and change nothing", async () => {
    // Collapse "Research" with its expander, as the person would: "Sources" is no longer drawn.
    await closeDialogs(session);
    const expander = await session.command("POST", "/element", { using: "css selector", value: `#map [data-nodeid="zt${ids[0]}"] + .zt-epd` });
    await session.command("POST", `/element/${Object.values(expander)[0]}/click`, {});
    const collapsed = await session.waitFor(async () => { const s = await screen(); return s.topics[ids[3]] === undefined ? s : null; }, { what: "the collapsed branch" });
    const before = JSON.stringify(await tree(agent));

    const cases = [
      ["add_child", { parent_id: "no-such-node", topic: "X" }, 'Error: "Parent node not found"'],
      ["add_child", { parent_id: ids[3], topic: "X" }, 'Error: "Parent node not found"'],
      ["edit_topic", { node_id: ids[3], topic: "X" }, 'Error: "Node not found"'],
      ["generate_mindmap", { mindmap_data: "{ this is not a map" }, /^Error: ".*JSON.*"$/],
      ["generate_mindmap", { mindmap_data: '{"arrows":[]}' }, 'Error: "Invalid mindmap data: the required `nodeData` (the root node) is missing"'],
      ["add_node_summary", { text: "Nowhere", parent: "no-such-node", start: 0, end: 0 }, 'Error: "Parent node not found"'],
      ["add_node_summary", { text: "Too far", parent: rootId, start: 2, end: 5 }, `Error: "Invalid summary range: start 2 and end 5 must name the parent's children, from 0 to 2, with start not after end"`],
    ];
    for (const [name, args, expected] of cases) {
      const text = await call(agent, name, args);
      if (expected instanceof RegExp) assert.match(text, expected, `${name} ${JSON.stringify(args)}`);
      else assert.equal(text, expected, `${name} ${JSON.stringify(args)}`);
    }
    assert.equal(JSON.stringify(await tree(agent)), before);
    const after = await screen();
    assert.deepEqual(after.topics, collapsed.topics);
    assert.deepEqual(after.arrows, collapsed.arrows);
    assert.deepEqual(after.summaries, collapsed.summaries);
  });

  test("two clients calling at once each get their own answers, in their own order", async () => {
    const second = await connect("zt-e2e-second");
    const parent = ids[1];
    const run = async (client, tag) => {
      const got = [];
      for (let i = 0; i < 6; i++) got.push([`${tag}${i}`, newId(await call(client, "add_child", { parent_id: parent, topic: `${tag}${i}` }))]);
      return got;
    };
    const [mine, theirs] = await Promise.all([run(agent, "a"), run(second, "b")]);
    const read = await tree(second);
    const byId = Object.fromEntries(find(read, parent).children.map((c) => [c.id, c.topic]));
    for (const [topic, id] of [...mine, ...theirs]) assert.equal(byId[id], topic);
    // Each client's own calls were carried out in the order it made them.
    const order = find(read, parent).children.map((c) => c.topic);
    for (const list of [mine, theirs]) {
      const at = list.map(([topic]) => order.indexOf(topic));
      assert.deepEqual(at, [...at].sort((x, y) => x - y));
    }
    assert.equal(new Set([...mine, ...theirs].map(([, id]) => id)).size, 12);
    await session.screenshot("agent-two-clients");
  });

  test("a long tree with characters beyond Latin-1 comes back whole, every pair of surrogates intact", async () => {
    // Long enough to leave the page in many parts, each of which may end inside a character.
    const children = Array.from({ length: 300 }, (_, i) => ({ id: `u${i}`, topic: `${i} \u{1F600}\u6f22\u5b57 \u00dcn\u00efc\u00f8d\u00e9 \u{1F680}${"\u{1F600}".repeat(i % 5)}` }));
    const map = { nodeData: { id: "root-u", topic: "\u{1F333} Wide", children }, arrows: [], summaries: [], direction: 2 };
    assert.equal(await call(agent, "generate_mindmap", { mindmap_data: JSON.stringify(map) }), '"OK"');
    const text = await call(agent, "get_all_nodes");
    assert.ok(!text.includes("\ufffd"), "no character was cut in two");
    const read = JSON.parse(text);
    assert.equal(read.topic, map.nodeData.topic);
    assert.deepEqual(read.children.map((c) => [c.id, c.topic]), children.map((c) => [c.id, c.topic]));
  });
});
