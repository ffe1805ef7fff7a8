// The agent's side of the desktop tests: the program started with its agent bridge on a port of
// the test's own, and the official MCP client connected to that bridge.

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { freePort, startDesktop } from "./harness.mjs";

/** Starts the program with its bridge on a free port; answers the session and the bridge's address once both the bridge and the interface answer. */
export async function startAgentDesktop(profile) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port) } });
  await session.waitFor(async () => (await fetch(`${base}/ping`).catch(() => null))?.ok, { what: "the agent bridge" });
  await session.waitForInterface();
  return { session, base };
}

/** An MCP client named `name`, connected to the bridge at `base`. */
export async function connectAgent(base, name) {
  const agent = new Client({ name, version: "1.0.0" });
  await agent.connect(new StreamableHTTPClientTransport(new URL(`${base}/mcp`)));
  return agent;
}

/** Calls the tool `name`; answers whether the bridge called it an error and the text of its answer. */
export async function callTool(agent, name, args = {}) {
  const result = await agent.callTool({ name, arguments: args });
  return { isError: result.isError ?? false, text: result.content[0].text };
}
