// An agent asks for another map while the one in the real window has unsaved changes, with
// auto-save off: the window asks the native question (save, don't save, cancel) and nothing is
// written without the answer. The agent is the official MCP client against build/zentrove's bridge
// (on a port of the test's own); the question is answered at the keyboard through xdotool, and the
// whole screen is photographed with it, since the web view's own pictures do not show it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { callTool, connectAgent, startAgentDesktop } from "./agent_client.mjs";
import { answerQuestion, closeDialogs, desktopAvailable, hasCommand, tempProfile, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xdotool", ["version"]) ? null : "no xdotool to answer the native question");
const USER_MAP = "1765800000000-05e4a11a";
const CLOUD = "https://cloud.zentrove.app";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("an agent's switch over unsaved changes in the real window", { skip: skip ?? false }, () => {
  let profile, session, base, agent, userFile, original;

  before(async () => {
    profile = tempProfile();
    const content = { nodeData: { id: "u", topic: "My plans", children: [{ id: "u1", topic: "Holiday" }, { id: "u2", topic: "Garden" }] }, arrows: [], summaries: [], direction: 2 };
    userFile = writeMapFile(profile, USER_MAP, content);
    original = readFileSync(userFile, "utf8");
    ({ session, base } = await startAgentDesktop(profile));
    await session.go(`/edit?id=${USER_MAP}`);
    await session.waitFor(async () => (await session.topics()).includes("Garden"), { what: "the user's map" });
    await closeDialogs(session);
    agent = await connectAgent(base, "zt-e2e-switch");
  });

  after(async () => {
    await agent?.close().catch(() => {});
    await session?.close();
    profile?.cleanup();
  });

  const call = async (name, args = {}) => (await callTool(agent, name, args)).text;
  const address = () => session.execute("return location.pathname + location.search;");
  const storedMaps = () => readdirSync(path.join(profile.appData, "maps")).filter((m) => !m.endsWith(".tmp"));

  test("after generate_mindmap, new_mindmap asks; Cancel keeps the map, answers an error and writes nothing; Don't save opens the blank map", async () => {
    const generated = { nodeData: { id: "g", topic: "Agent's outline", children: [{ id: "g1", topic: "Step one" }, { id: "g2", topic: "Step two" }] } };
    assert.equal(await call("generate_mindmap", { mindmap_data: JSON.stringify(generated) }), '"OK"');
    await session.waitFor(async () => (await session.topics()).includes("Step two"), { what: "the generated map" });
    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the map marked unsaved" });

    const stayed = call("new_mindmap");
    await answerQuestion(session, "agent-switch-question", "Escape");
    assert.equal(await stayed, 'Error: "The open map has unsaved changes and the user chose to keep it open: no other map was opened"');
    assert.deepEqual((await session.topics()).sort(), ["Agent's outline", "Step one", "Step two"]);
    assert.equal(await address(), `/edit?id=${USER_MAP}`);
    assert.equal(await session.saveState(), "unsaved");
    assert.equal(readFileSync(userFile, "utf8"), original);
    await session.screenshot("agent-switch-kept");

    const dropped = call("new_mindmap");
    await answerQuestion(session, "agent-switch-question-again", "alt+n");
    assert.equal(await dropped, '"OK"');
    await session.waitFor(async () => JSON.stringify(await session.topics()) === JSON.stringify(["New Mind Map"]), { what: "the blank map" });
    assert.match(await address(), /^\/edit\?id=\d{13}-[0-9a-f]{8}$/);
    assert.equal(readFileSync(userFile, "utf8"), original);
    assert.deepEqual(storedMaps(), [USER_MAP]);
    await session.screenshot("agent-switch-blank-map");
  });

  test("after edit_topic, a map pushed from the web asks; Save writes the user's map, then the pushed map opens", async () => {
    await session.go(`/edit?id=${USER_MAP}`);
    await session.waitFor(async () => (await session.topics()).includes("Garden"), { what: "the user's map again" });
    await sleep(300);
    assert.equal(await call("edit_topic", { node_id: "u2", topic: "Garden and pond" }), '"OK"');
    await session.waitFor(async () => (await session.topics()).includes("Garden and pond"), { what: "the agent's topic edit" });
    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the map marked unsaved" });

    const pushed = { nodeData: { id: "p", topic: "From the web", children: [{ id: "p1", topic: "Shared idea" }] } };
    const res = await fetch(`${base}/create-mindmap`, { method: "POST", headers: { "Content-Type": "application/json", Origin: CLOUD }, body: JSON.stringify({ mindmap: JSON.stringify(pushed), source: "e2e" }) });
    assert.equal(await res.text(), "OK");
    await answerQuestion(session, "agent-switch-push-question", "alt+y");
    await session.waitFor(async () => (await session.topics()).includes("Shared idea"), { what: "the pushed map" });
    const saved = JSON.parse(readFileSync(userFile, "utf8"));
    assert.deepEqual(saved.content.nodeData.children.map((n) => n.topic), ["Holiday", "Garden and pond"]);
    const added = storedMaps().filter((m) => m !== USER_MAP);
    assert.equal(added.length, 1, `stored maps: ${storedMaps()}`);
    assert.equal(await address(), `/edit?id=${added[0]}`);
    await session.screenshot("agent-switch-pushed-map");
  });
});
