// A call its agent gave up on changes nothing later, in the real window. One agent's new_mindmap
// over a rename typed with real keys raises the native question; a second agent's add_child waits
// behind it in the page; that agent cancels the call (the official MCP client's abort signal sends
// notifications/cancelled) or ends its session (DELETE); the user answers Cancel at the keyboard.
// The answer time is long, so only the agent's end can withdraw the call.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { closeDialogs, desktopAvailable, focusWindow, freePort, hasCommand, openMap, pressElement, questionWindow, screenshotDir, startDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xdotool", ["version"]) ? null : "no xdotool to press real keys");
const MAPS = { cancel: "1765810000000-c4a1e7b2", delete: "1765810000000-c4a1e7b3" };
const CREATED = 1765810000000;
const ANSWER_MS = 30_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("a call its agent gave up on changes nothing later, in the real window", { skip: skip ?? false }, () => {
  let profile, session, base, switcher;
  const files = {};

  before(async () => {
    profile = tempProfile();
    const content = { nodeData: { id: "u", topic: "My plans", children: [{ id: "u1", topic: "Holiday" }, { id: "u2", topic: "Garden" }] }, arrows: [], summaries: [], direction: 2 };
    for (const [name, id] of Object.entries(MAPS)) files[name] = writeMapFile(profile, id, content, { createdAt: CREATED });
    const port = await freePort();
    base = `http://127.0.0.1:${port}`;
    session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port), ZT_AGENT_ANSWER_TIMEOUT_MS: String(ANSWER_MS) } });
    await session.waitFor(async () => (await fetch(`${base}/ping`).catch(() => null))?.ok, { what: "the agent bridge" });
    await session.waitForInterface();
    switcher = await connect("zt-e2e-switcher");
  });

  after(async () => {
    await switcher?.close().catch(() => {});
    await session?.close();
    profile?.cleanup();
  });

  /** An agent; `cancelsTaken` counts its cancellations the bridge has answered. */
  async function connect(name) {
    const client = new Client({ name, version: "1.0.0" });
    const agent = { client, cancelsTaken: 0, close: () => client.close() };
    const counting = async (url, init) => {
      const res = await fetch(url, init);
      if (typeof init?.body === "string" && init.body.includes('"notifications/cancelled"') && res.ok) agent.cancelsTaken += 1;
      return res;
    };
    agent.transport = new StreamableHTTPClientTransport(new URL(`${base}/mcp`), { fetch: counting });
    await client.connect(agent.transport);
    return agent;
  }
  const key = (k) => execFileSync("xdotool", ["key", "--clearmodifiers", k]);
  const text = async (agent, name, args = {}, options = {}) => (await agent.client.callTool({ name, arguments: args }, undefined, options)).content[0].text;
  const onDisk = (name) => JSON.parse(readFileSync(files[name], "utf8"));

  /** Renames the topic `id` to `topic` with real keys: a press on it, F2, the text, Enter. */
  const renameWithKeys = async (id, topic) => {
    await pressElement(session, `#map .zt-tpc[data-nodeid="zt${id}"]`);
    focusWindow();
    await session.waitFor(
      () => session.execute(`return [...document.querySelectorAll("#map .zt-tpc.selected")].map((t) => t.nodeObj.id).join();`).then((s) => s === id),
      { what: `the topic ${id} selected` },
    );
    key("F2");
    await session.waitFor(() => session.execute(`return !!document.querySelector("#input-box");`), { what: "the topic's editor" });
    key("ctrl+a");
    execFileSync("xdotool", ["type", "--delay", "30", topic]);
    key("Return");
    await session.waitFor(async () => (await session.topics()).includes(topic), { what: `"${topic}" on screen` });
  };

  // How the second agent gives its call up while it waits behind the question.
  const cases = [
    {
      name: "cancels the call",
      map: "cancel",
      topic: "Garden cancelled",
      // The cancellation goes out beside the rejection; the keys below block this process, so the
      // user answers only once the bridge has taken it.
      end: async (agent, abort) => {
        abort.abort();
        await session.waitFor(() => agent.cancelsTaken === 1, { what: "the cancellation taken" });
      },
    },
    { name: "ends its session", map: "delete", topic: "Garden deleted", end: (agent) => agent.transport.terminateSession() },
  ];
  for (const c of cases) {
    test(`the second agent ${c.name}; the user answers Cancel: "DuringQuestion" is never made`, async () => {
      // A map left unsaved by a case before would ask first.
      if ((await session.saveState()) === "unsaved") {
        focusWindow();
        key("ctrl+s");
        await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the map before saved" });
      }
      await openMap(session, MAPS[c.map], { ready: async () => (await session.topics()).includes("Garden") });
      await closeDialogs(session);
      await renameWithKeys("u2", c.topic);
      await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the map marked unsaved" });

      const switching = text(switcher, "new_mindmap").catch((e) => `rejected: ${e.message}`);
      const found = await session.waitFor(() => questionWindow(), { what: "the native question", timeoutMs: 15000 });
      const adder = await connect("zt-e2e-adder");
      const abort = new AbortController();
      const adding = text(adder, "add_child", { parent_id: "u1", topic: "DuringQuestion" }, { signal: abort.signal, timeout: ANSWER_MS * 2 }).then(
        (t) => `answered: ${t}`,
        (e) => `rejected: ${e.message}`,
      );
      // The call waits behind the question for two seconds, then its agent gives it up.
      await sleep(2000);
      await c.end(adder, abort);
      if (c.name === "cancels the call") assert.match(await adding, /^rejected: /);

      execFileSync("xdotool", ["windowfocus", "--sync", found]);
      // The whole screen: the question is a window of its own.
      mkdirSync(screenshotDir, { recursive: true });
      execFileSync("import", ["-window", "root", path.join(screenshotDir, `agent-cancel-question-${c.map}.png`)]);
      key("Escape");
      await session.waitFor(() => questionWindow() === null, { what: "the question gone" });
      assert.match(await switching, /^"?Error: /);

      // Calls run in order in the page: once a later call is answered, the given-up one was handled.
      const tree = JSON.parse(await text(switcher, "get_all_nodes"));
      assert.deepEqual(tree.children.map((n) => n.topic), ["Holiday", c.topic]);
      assert.deepEqual(tree.children[0].children ?? [], [], "nothing was added under Holiday");
      await sleep(300);
      assert.ok(!(await session.topics()).includes("DuringQuestion"));
      await session.screenshot(`agent-cancel-after-${c.map}`);

      focusWindow();
      key("ctrl+s");
      await session.waitFor(() => onDisk(c.map).content.nodeData.children[1].topic === c.topic, { what: "the rename saved" });
      const saved = onDisk(c.map).content.nodeData;
      assert.deepEqual(saved.children[0].children ?? [], [], "nothing was saved under Holiday");
      await adder.close().catch(() => {});
    });
  }
});
