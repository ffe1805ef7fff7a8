// Undo and redo in the real window around changes the side panel and an agent make: a note typed
// between two steps, an agent's topic edit before the user's Tab, and tags typed with blanks. Each
// ends with Ctrl+S and the map file on disk, and leaves screenshots of what the window shows.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { KEY, desktopAvailable, freePort, openMap, pressWhenReachable, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const F2 = "\uE032";
const MAPS = { note: "1765900000000-0a0b0c01", agent: "1765900000000-0a0b0c02", tags: "1765900000000-0a0b0c03", insert: "1765900000000-0a0b0c04" };

describe("undo and redo around panel and agent changes in the real window", { skip: skip ?? false }, () => {
  let profile, session, base, client;

  before(async () => {
    profile = tempProfile();
    const write = (id, children) =>
      writeMapFile(profile, id, { nodeData: { id: "root", topic: "Plan", children }, arrows: [], summaries: [], direction: 1 }, { createdAt: 1765900000000 });
    write(MAPS.note, [{ id: "a", topic: "Budget" }, { id: "b", topic: "Printer" }]);
    write(MAPS.agent, [{ id: "d", topic: "Draft" }, { id: "r", topic: "Review" }]);
    write(MAPS.tags, [{ id: "l", topic: "Launch" }, { id: "y", topic: "Year" }]);
    write(MAPS.insert, [{ id: "a", topic: "Alpha" }, { id: "b", topic: "Beta" }, { id: "g", topic: "Gamma" }]);
    const port = await freePort();
    base = `http://127.0.0.1:${port}`;
    session = await startEditorDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port) } });
  });

  after(async () => {
    await client?.close().catch(() => {});
    await session?.close();
    profile?.cleanup();
  });

  const has = (css) => session.execute(`return !!document.querySelector(arguments[0]);`, [css]);
  // By the topic's text alone (its tags and icons are drawn inside the topic too).
  const topicEl = async (text) => {
    const found = await session.execute(
      `const own = (t) => { const c = t.cloneNode(true); for (const x of c.querySelectorAll(".tags, .icons, .hyper-link")) x.remove(); return c.textContent.trim(); };
       return [...document.querySelectorAll("#map .zt-tpc")].find((t) => own(t) === arguments[0]) ?? null;`,
      [text],
    );
    assert.ok(found, `the topic "${text}"`);
    return Object.values(found)[0];
  };
  const clickTopic = async (text) => session.command("POST", `/element/${await topicEl(text)}/click`, {});
  // The panel follows the selection after a short delay; a user's hand takes longer to get there.
  const selectTopic = async (text) => {
    await clickTopic(text);
    await sleep(500);
  };
  const typeInto = async (css, text) => session.command("POST", `/element/${await session.find("css selector", css)}/value`, { text });
  const stored = (id) => JSON.parse(readFileSync(path.join(profile.appData, "maps", id), "utf8"));
  const save = async (id) => {
    await session.keys([KEY.Control, "s"]);
    await session.waitFor(() => stored(id).updatedAt > 1765900000000, { what: "the map file written" });
  };
  const noteBox = () => session.execute(`return document.querySelector('textarea[aria-label="Note"]')?.value ?? null;`);

  // The first visit's shortcuts dialog and tutorial are taken away as a user does, once.
  const open = (id, count) => openMap(session, id, { topics: count });

  test("a note typed between two steps: undo and redo around it keep it, down to the saved file", async () => {
    await open(MAPS.note, 3);
    // Rename a topic as a user does: F2, the new text, Enter.
    await clickTopic("Budget");
    await session.keys(F2);
    await sleep(200);
    await session.keys("Costs", KEY.Enter);
    await session.waitFor(async () => (await session.topics()).includes("Costs"), { what: "the renamed topic" });
    // A note on another topic, typed key by key into the side panel.
    await selectTopic("Printer");
    await session.waitFor(() => has('[data-testid="node-menu-node"][data-visible="true"]'), { what: "the node tabs" });
    await session.click('[role="tab"][id$="note"]');
    await session.waitFor(() => has('textarea[aria-label="Note"]'), { what: "the note tab" });
    await typeInto('textarea[aria-label="Note"]', "Call the printer on Monday");
    await sleep(400);
    // Back to the map (the note box loses the focus), then Ctrl+Z and Ctrl+Y there.
    await clickTopic("Printer");
    await session.keys([KEY.Control, "z"]);
    await session.waitFor(async () => (await noteBox()) === "", { what: "the note taken back by one undo" });
    assert.ok((await session.topics()).includes("Costs"), "the rename stays");
    await session.keys([KEY.Control, "y"]);
    await session.waitFor(async () => (await noteBox()) === "Call the printer on Monday", { what: "the note back with the redo" });
    // Both steps back and forth.
    await session.keys([KEY.Control, "z"]);
    await session.keys([KEY.Control, "z"]);
    await session.waitFor(async () => (await session.topics()).includes("Budget"), { what: "the rename undone" });
    assert.equal(await noteBox(), "");
    await session.keys([KEY.Control, "y"]);
    await session.keys([KEY.Control, "y"]);
    await session.waitFor(async () => (await noteBox()) === "Call the printer on Monday" && (await session.topics()).includes("Costs"), { what: "both steps redone" });
    await sleep(300);
    await session.screenshot("undo-redo-note-kept");
    await save(MAPS.note);
    const { content } = stored(MAPS.note);
    assert.deepEqual(content.nodeData.children.map((c) => [c.topic, c.note ?? null]), [["Costs", null], ["Printer", "Call the printer on Monday"]]);
  });

  test("an agent's topic edit, then the user's Tab, Ctrl+Z and Ctrl+Y: the agent's text stays, on screen and on disk", async () => {
    await open(MAPS.agent, 3);
    client = new Client({ name: "undo-test", version: "1.0.0" });
    await session.waitFor(async () => (await fetch(`${base}/ping`).catch(() => null))?.ok, { what: "the agent bridge" });
    await client.connect(new StreamableHTTPClientTransport(new URL(`${base}/mcp`)));
    const result = await client.callTool({ name: "edit_topic", arguments: { node_id: "d", topic: "Final draft" } });
    assert.equal(result.content[0].text, '"OK"');
    await session.waitFor(async () => (await session.topics()).includes("Final draft"), { what: "the agent's text on screen" });
    // The user adds a child with Tab, keeps the new topic's text with Enter, then undoes and redoes.
    await clickTopic("Review");
    await session.keys(KEY.Tab);
    await sleep(300);
    await session.keys(KEY.Enter);
    await session.waitFor(async () => (await session.topics()).length === 4, { what: "the new child" });
    await sleep(200);
    await session.keys([KEY.Control, "z"]);
    await session.waitFor(async () => (await session.topics()).length === 3, { what: "the child undone" });
    await session.keys([KEY.Control, "y"]);
    await session.waitFor(async () => (await session.topics()).length === 4, { what: "the child redone" });
    assert.deepEqual((await session.topics()).slice(0, 3), ["Plan", "Final draft", "Review"]);
    await sleep(300);
    await session.screenshot("undo-redo-agent-text-kept");
    await save(MAPS.agent);
    const { content } = stored(MAPS.agent);
    assert.equal(content.nodeData.children[0].topic, "Final draft");
    assert.equal(content.nodeData.children[1].children.length, 1);
  });

  test("an insertion from the insert dialog is a step of its own: Ctrl+Z and Ctrl+Y, the top menu's buttons, the saved file", async () => {
    await open(MAPS.insert, 4);
    const shown = async () => JSON.stringify(await session.topics());
    const waitShown = (topics, what) => session.waitFor(async () => (await shown()) === JSON.stringify(topics), { what });
    const renamed = ["Plan", "Alpha", "Beta", "Gamma two"];
    const inserted = ["Plan", "Alpha", "X", "Y", "Beta", "Gamma two"];
    // F2 on Gamma, the new text, Enter.
    await clickTopic("Gamma");
    await session.keys(F2);
    await sleep(200);
    await session.keys("Gamma two", KEY.Enter);
    await waitShown(renamed, "the renamed topic");
    // Alpha, Ctrl+J, the text typed into the dialog, Insert.
    const insert = async (lines, toast) => {
      await clickTopic("Alpha");
      await session.keys([KEY.Control, "j"]);
      await session.waitFor(() => has("#insert-content"), { what: "the insert dialog" });
      await session.click("#insert-content");
      await session.keys(...lines.flatMap((l, i) => (i ? [KEY.Enter, l] : [l])));
      await session.execute(`[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === "Insert").setAttribute("data-e2e-insert", ""); return true;`);
      await pressWhenReachable(session, "[data-e2e-insert]", { what: "the Insert button" });
      await session.waitForToast(toast);
      await waitShown(inserted, "X and Y under Alpha");
      await session.waitFor(async () => !(await has("#insert-content")), { what: "the dialog closed" });
      await sleep(300);
    };
    await insert(["- X", "- Y"], "Plaintext inserted successfully");
    await session.screenshot("undo-redo-insert-done");
    // Back in the map: one Ctrl+Z takes the insertion alone, Ctrl+Y gives it back.
    await clickTopic("Beta");
    await session.keys([KEY.Control, "z"]);
    await waitShown(renamed, "the insertion undone, the rename kept");
    await session.screenshot("undo-redo-insert-undone");
    await session.keys([KEY.Control, "y"]);
    await waitShown(inserted, "the insertion redone");
    // Both steps back and forth.
    await session.keys([KEY.Control, "z"]);
    await session.keys([KEY.Control, "z"]);
    await waitShown(["Plan", "Alpha", "Beta", "Gamma"], "both steps undone");
    await session.keys([KEY.Control, "y"]);
    await session.keys([KEY.Control, "y"]);
    await waitShown(inserted, "both steps redone");
    await sleep(300);
    await session.screenshot("undo-redo-insert-redone");
    await save(MAPS.insert);
    let { content } = stored(MAPS.insert);
    assert.deepEqual(content.nodeData.children.map((c) => [c.topic, (c.children ?? []).map((k) => k.topic)]), [["Alpha", ["X", "Y"]], ["Beta", []], ["Gamma two", []]]);

    // The JSON path with the top menu's Undo and Redo: the insertion made twice over is two steps.
    const button = (label) => `button[aria-label="${label}"]:not([disabled])`;
    await session.keys([KEY.Control, "z"]);
    await waitShown(renamed, "the plaintext insertion undone");
    await insert(['[{"topic":"X"},{"topic":"Y"}]'], "JSON data inserted successfully");
    await pressWhenReachable(session, button("Undo"), { what: "the Undo button" });
    await waitShown(renamed, "the JSON insertion undone by the button");
    await pressWhenReachable(session, button("Redo"), { what: "the Redo button" });
    await waitShown(inserted, "the JSON insertion redone by the button");
    await sleep(300);
    await session.screenshot("undo-redo-insert-json-buttons");
    const since = stored(MAPS.insert).updatedAt;
    await session.keys([KEY.Control, "s"]);
    await session.waitFor(() => stored(MAPS.insert).updatedAt > since, { what: "the map file written again" });
    ({ content } = stored(MAPS.insert));
    assert.deepEqual(content.nodeData.children[0].children.map((k) => k.topic), ["X", "Y"]);
    assert.equal(content.nodeData.children[2].topic, "Gamma two");
  });

  test("tags typed with blanks are stored trimmed, and the tags page shows each tag once", async () => {
    await open(MAPS.tags, 3);
    await selectTopic("Launch");
    await session.click('[role="tab"][id$="general"]');
    await session.waitFor(() => has('[data-testid="node-tags"]'), { what: "the general tab" });
    await typeInto('[data-testid="node-tags"]', "launch, 2026");
    assert.equal(await session.execute(`return document.querySelector('[data-testid="node-tags"]').value;`), "launch, 2026", "the field shows the text as typed");
    await selectTopic("Year");
    await session.waitFor(() => session.execute(`return document.querySelector('[data-testid="node-tags"]')?.value === "";`), { what: "the other topic's tags" });
    await typeInto('[data-testid="node-tags"]', "2026 ");
    await sleep(300);
    await session.screenshot("undo-redo-tags-typed");
    await clickTopic("Year");
    await save(MAPS.tags);
    const { content } = stored(MAPS.tags);
    assert.deepEqual(content.nodeData.children.map((c) => c.tags), [["launch", "2026"], ["2026"]]);
    await session.go("/tags");
    await session.waitFor(() => has('[data-testid="tags-all"] [data-tag]'), { what: "the tags page" });
    await session.waitFor(async () => (await session.execute(`return document.querySelectorAll('[data-testid="tags-all"] [data-tag]').length;`)) >= 2, { what: "the tags" });
    const chips = await session.execute(`return [...document.querySelectorAll('[data-testid="tags-all"] [data-tag]')].map((c) => c.dataset.tag).sort();`);
    assert.deepEqual(chips, ["2026", "launch"]);
    await sleep(300);
    await session.screenshot("undo-redo-tags-page");
  });
});
