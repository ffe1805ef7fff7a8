// An agent's call and what happens to the map in the real window always agree, and a switch never
// loses what the side panel still holds back. The agent is the official MCP client against
// build/zentrove's bridge, on a port of the test's own and with a short answer time (test builds
// take it from ZT_AGENT_ANSWER_TIMEOUT_MS), so a time-out takes seconds, not 15. The native question
// is answered at the keyboard through xdotool; the note is typed with real key presses.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { closeDialogs, desktopAvailable, freePort, hasCommand, openMap, pressWhenReachable, questionWindow, screenshotDir, startDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xdotool", ["version"]) ? null : "no xdotool to answer the native question");
const USER_MAP = "1765800000000-a9e5b0c1";
const OTHER_MAP = "1765800000000-07e4c3d2";
const ANSWER_MS = 1500;
const TIMED_OUT = "Timeout waiting for mindmap operation to complete";

describe("an agent's answers agree with the real window", { skip: skip ?? false }, () => {
  let profile, session, agent, userFile, original;

  before(async () => {
    profile = tempProfile();
    const content = { nodeData: { id: "u", topic: "My plans", children: [{ id: "u1", topic: "Holiday" }, { id: "u2", topic: "Garden" }] }, arrows: [], summaries: [], direction: 2 };
    userFile = writeMapFile(profile, USER_MAP, content);
    original = readFileSync(userFile, "utf8");
    const other = { nodeData: { id: "o", topic: "Other map", children: [{ id: "o1", topic: "Elsewhere" }] }, arrows: [], summaries: [], direction: 2 };
    writeMapFile(profile, OTHER_MAP, other);
    const port = await freePort();
    const base = `http://127.0.0.1:${port}`;
    session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port), ZT_AGENT_ANSWER_TIMEOUT_MS: String(ANSWER_MS) } });
    await session.waitFor(async () => (await fetch(`${base}/ping`).catch(() => null))?.ok, { what: "the agent bridge" });
    await session.waitForInterface();
    agent = new Client({ name: "zt-e2e-answers", version: "1.0.0" });
    await agent.connect(new StreamableHTTPClientTransport(new URL(`${base}/mcp`)));
  });

  after(async () => {
    await agent?.close().catch(() => {});
    await session?.close();
    profile?.cleanup();
  });

  const call = async (name, args = {}) => (await agent.callTool({ name, arguments: args })).content[0].text;
  const address = () => session.execute("return location.pathname + location.search;");
  const storedMaps = () => readdirSync(path.join(profile.appData, "maps")).filter((m) => !m.endsWith(".tmp"));
  const userMapOnDisk = () => JSON.parse(readFileSync(userFile, "utf8"));
  const openUserMap = async () => {
    await openMap(session, USER_MAP, { ready: async () => (await session.topics()).includes("Garden") });
    await closeDialogs(session);
  };
  /** The note of the node `id` in the map on screen, as an agent reads it. */
  const noteOnScreen = async (id) => JSON.parse(await call("get_all_nodes")).children.find((n) => n.id === id).note ?? null;
  const waitForQuestion = () => session.waitFor(() => questionWindow(), { what: "the native question", timeoutMs: 15000 });
  /** Photographs the screen with the question and answers it with `keys` at the keyboard. */
  const answer = async (found, shot, keys) => {
    execFileSync("xdotool", ["windowfocus", "--sync", found]);
    mkdirSync(screenshotDir, { recursive: true });
    execFileSync("import", ["-window", "root", path.join(screenshotDir, `${shot}.png`)]);
    execFileSync("xdotool", ["key", "--clearmodifiers", keys]);
    await session.waitFor(() => questionWindow() === null, { what: "the question gone" });
  };
  /** Types `text` into the note of the node `id` with real key presses, and leaves the field as it is. */
  const typeNote = async (id, text) => {
    await pressWhenReachable(session, `#map [data-nodeid="zt${id}"]`, { what: `the topic ${id}` });
    const tab = '[data-testid="node-menu-node"][data-visible="true"] [role="tab"][id$="note"]';
    await session.waitFor(() => session.execute(`return !!document.querySelector(arguments[0]);`, [tab]), { what: "the node's tabs" });
    await session.click(tab);
    await session.waitFor(() => session.execute(`return !!document.querySelector('textarea[aria-label="Note"]');`), { what: "the note field" });
    const field = await session.find("css selector", 'textarea[aria-label="Note"]');
    await session.command("POST", `/element/${field}/value`, { text });
  };

  test("calls the core answered with their time-out while the page was busy change nothing later", async () => {
    await openUserMap();
    // The page's script is held four times the answer time from the arrival of new_mindmap, as
    // under a long-running script. Once the core has answered that call with its time-out (the page
    // still busy), add_child is sent: it reaches the page only after the core has answered it too.
    await session.busyOnNextEvent("operation", ANSWER_MS * 4);
    assert.equal(await call("new_mindmap"), TIMED_OUT);
    assert.equal(await call("add_child", { parent_id: "u1", topic: "Late child" }), TIMED_OUT);
    // The driver's script runs once the page is free again; operations run in order, so once a
    // later call is answered, both late ones have been handled.
    await session.execute("return true;");
    const tree = JSON.parse(await call("get_all_nodes"));
    assert.deepEqual(tree.children.map((c) => c.topic), ["Holiday", "Garden"]);
    assert.deepEqual(tree.children[0].children ?? [], []);
    assert.ok(!(await session.topics()).includes("Late child"));
    assert.equal(await address(), `/edit?id=${USER_MAP}`);
    assert.equal(await session.saveState(), "clean");
    assert.equal(readFileSync(userFile, "utf8"), original);
    await session.screenshot("agent-answers-late-calls-refused");
  });

  test("new_mindmap over unsaved changes waits for the user's answer; the address names no new map before it", async () => {
    await openUserMap();
    assert.equal(await call("edit_topic", { node_id: "u2", topic: "Garden and pond" }), '"OK"');
    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the map marked unsaved" });

    let settled = false;
    const switching = call("new_mindmap").finally(() => (settled = true));
    const found = await waitForQuestion();
    assert.equal(await address(), `/edit?id=${USER_MAP}`);
    // A call queued behind it is answered with its time-out: the answer time has passed, and the
    // call that raised the question still waits for the user.
    assert.equal(await call("get_all_nodes"), TIMED_OUT);
    assert.equal(settled, false);
    assert.equal(await address(), `/edit?id=${USER_MAP}`);
    assert.ok((await session.topics()).includes("Garden and pond"));

    await answer(found, "agent-answers-question-waits", "alt+n");
    assert.equal(await switching, '"OK"');
    await session.waitFor(async () => JSON.stringify(await session.topics()) === JSON.stringify(["New Mind Map"]), { what: "the blank map" });
    assert.match(await address(), /^\/edit\?id=\d{13}-[0-9a-f]{8}$/);
    assert.equal(readFileSync(userFile, "utf8"), original);
    assert.deepEqual(storedMaps().sort(), [OTHER_MAP, USER_MAP].sort());
    await session.screenshot("agent-answers-blank-map-after-no");
  });

  test("a note typed just before the agent's new map is asked about, and Yes writes it", async () => {
    await openUserMap();
    assert.equal(await session.saveState(), "clean");
    await typeNote("u1", "Pack the tent");
    const switching = call("new_mindmap");
    const found = await waitForQuestion();
    assert.equal(await address(), `/edit?id=${USER_MAP}`);
    await answer(found, "agent-answers-held-note-question", "alt+y");
    assert.equal(await switching, '"OK"');
    await session.waitFor(async () => JSON.stringify(await session.topics()) === JSON.stringify(["New Mind Map"]), { what: "the blank map" });
    const holiday = userMapOnDisk().content.nodeData.children.find((n) => n.id === "u1");
    assert.equal(holiday.note, "Pack the tent");
    await session.screenshot("agent-answers-held-note-saved");
  });

  test("a note typed just before the address names another map is asked about, and Cancel keeps it on screen", async () => {
    await openUserMap();
    const onDisk = readFileSync(userFile, "utf8");
    await typeNote("u2", "Plant roses");
    await session.go(`/edit?id=${OTHER_MAP}`);
    const found = await waitForQuestion();
    await answer(found, "agent-answers-held-note-address", "Escape");
    await session.waitFor(async () => (await address()) === `/edit?id=${USER_MAP}`, { what: "the address back on the user's map" });
    assert.ok((await session.topics()).includes("Garden"));
    assert.ok(!(await session.topics()).includes("Elsewhere"));
    assert.equal(await session.saveState(), "unsaved");
    assert.equal(await noteOnScreen("u2"), "Plant roses");
    assert.equal(readFileSync(userFile, "utf8"), onDisk);
    await session.screenshot("agent-answers-held-note-kept");
  });
});
