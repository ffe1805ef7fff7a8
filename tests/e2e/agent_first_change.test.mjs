// An agent's first change right after its new map, in the real window: the official MCP client
// against build/zentrove's bridge (on a port of the test's own) asks for a new map and adds a child
// at once. The change marks the map unsaved (auto-save off), and auto-save writes it (on).

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { callTool, connectAgent, startAgentDesktop } from "./agent_client.mjs";
import { desktopAvailable, setAutoSave, tempProfile } from "./harness.mjs";

const skip = desktopAvailable();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("an agent's first change to its new map in the real window", { skip: skip ?? false }, () => {
  let profile, session, base, agent;

  before(async () => {
    profile = tempProfile();
    ({ session, base } = await startAgentDesktop(profile));
    agent = await connectAgent(base, "zt-e2e-first-change");
  });

  after(async () => {
    await agent?.close().catch(() => {});
    await session?.close();
    profile?.cleanup();
  });

  const call = async (name, args = {}) => {
    const { isError, text } = await callTool(agent, name, args);
    assert.equal(isError, false);
    return text;
  };
  /** new_mindmap, then at once the root's id and a child: answers the new map's file. */
  const newMapWithChild = async (topic) => {
    assert.equal(await call("new_mindmap"), '"OK"');
    const root = JSON.parse(await call("get_all_nodes"));
    assert.match(await call("add_child", { parent_id: root.id, topic }), /^"Done\. New Node's ID is /);
    const address = await session.execute("return location.search;");
    return path.join(profile.appData, "maps", new URLSearchParams(address).get("id"));
  };

  test("auto-save off: the child marks the map unsaved and nothing is written unasked", async () => {
    await setAutoSave(session, false);
    const file = await newMapWithChild("First step");
    await session.waitFor(async () => (await session.topics()).includes("First step"), { what: "the child on screen" });
    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the red Save icon" });
    await sleep(1500);
    assert.equal(await session.saveState(), "unsaved");
    assert.equal(existsSync(file), false);
    await session.screenshot("agent-first-change-unsaved");
  });

  test("auto-save on: the child is written a second later", async () => {
    await setAutoSave(session, true);
    const file = await newMapWithChild("Saved step");
    await session.waitFor(() => existsSync(file) && readFileSync(file, "utf8").includes('"Saved step"'), { what: "the auto-saved map", timeoutMs: 10000 });
    await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the Save icon clean again" });
    await session.screenshot("agent-first-change-saved");
  });
});
