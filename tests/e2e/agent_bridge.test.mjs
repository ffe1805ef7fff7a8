// The agent bridge in the real window: the official MCP client and the cloud web application's
// push reach the interface through build/zentrove, on a port of the test's own.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { desktopAvailable, freePort, startDesktop, tempProfile } from "./harness.mjs";

const skip = desktopAvailable();
const CLOUD = "https://cloud.zentrove.app";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("agent bridge in the real window", { skip: skip ?? false }, () => {
  let profile, session, port, base;

  before(async () => {
    profile = tempProfile();
    port = await freePort();
    base = `http://127.0.0.1:${port}`;
    session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port) } });
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(`${base}/ping`);
        if (r.ok) break;
      } catch {
        // not listening yet
      }
      if (i > 100) throw new Error(`no agent bridge on ${port}`);
      await sleep(100);
    }
    // Operations sent before the root is drawn wait for it; the calls below start from a ready interface.
    await session.waitForInterface();
    await sleep(300);
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const address = () => session.execute("return location.pathname + location.search;");
  const mapsDir = () => path.join(profile.appData, "maps");
  const storedMaps = () => (existsSync(mapsDir()) ? readdirSync(mapsDir()) : []);
  const push = (body) =>
    fetch(`${base}/create-mindmap`, { method: "POST", headers: { "Content-Type": "application/json", Origin: CLOUD }, body: JSON.stringify(body) });

  test("a tool call travels to the interface, which opens the editor and answers that call", async () => {
    const client = new Client({ name: "zt-e2e-agent", version: "1.0.0" });
    await client.connect(new StreamableHTTPClientTransport(new URL(`${base}/mcp`)));
    const { tools } = await client.listTools();
    assert.equal(tools.length, 7);
    const result = await client.callTool({ name: "get_all_nodes", arguments: {} });
    const text = result.content[0].text;
    // The answer comes back through the request id; without a map on screen it is the editor's wait.
    if (text.startsWith("{")) assert.equal(JSON.parse(text).topic, "New Mind Map");
    else assert.equal(text, 'Error: "Timeout waiting for mindmap editor to be ready"');
    assert.match(await address(), /^\/edit\?id=\d{13}-[0-9a-f]{8}$/);
    await client.close();
  });

  test("a pushed map is stored with its source and opened; bad pushes show their toast and store nothing", async () => {
    const before = storedMaps();
    const bad = await push({ mindmap: "{not json", source: "e2e" });
    assert.equal(bad.status, 200);
    await session.waitFor(async () => (await session.toastTexts()).some((t) => t.includes("Invalid JSON format")), { what: "the JSON toast" });
    const invalid = await push({ mindmap: "[]", source: "e2e" });
    assert.equal(invalid.status, 200);
    await session.waitFor(async () => (await session.toastTexts()).some((t) => t.includes("please ensure it's valid node data")), { what: "the map toast" });
    assert.deepEqual(storedMaps(), before);

    const map = { nodeData: { id: "pushed", topic: "Pushed from the web", children: [{ id: "p1", topic: "First point" }] } };
    const ok = await push({ mindmap: JSON.stringify(map), source: "cloud-e2e" });
    assert.equal(await ok.text(), "OK");
    // The store writes a temporary file first and renames it: only the finished map counts.
    const added = await session.waitFor(() => storedMaps().filter((m) => !before.includes(m) && !m.endsWith(".tmp"))[0], { what: "the stored map" });
    const record = JSON.parse(readFileSync(path.join(mapsDir(), added), "utf8"));
    assert.equal(record.id, added);
    assert.equal(record.source, "cloud-e2e");
    assert.deepEqual(record.content.nodeData, map.nodeData);
    assert.ok(record.content.theme && record.content.theme.name);
    await session.waitFor(async () => (await address()) === `/edit?id=${added}`, { what: "the editor address" });
    await session.screenshot("agent-bridge-push-opened");
  });
});
