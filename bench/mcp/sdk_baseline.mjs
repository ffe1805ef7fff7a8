// The benchmark's baseline: a minimal MCP server written with the official SDK (stateful
// sessions, the bridge's tool catalogue, calls answered at once). As a module it offers
// startBaseline(); run as a program it serves on a free loopback port, prints "LISTENING <port>"
// and runs until it is ended, so that it has a process of its own like the bridge.
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { randomUUID } from 'node:crypto';

const here = dirname(fileURLToPath(import.meta.url));
const sdk = (p) => pathToFileURL(join(here, '..', '..', 'tests', 'node_modules', '@modelcontextprotocol', 'sdk', 'dist', 'esm', p)).href;
const { Server } = await import(sdk('server/index.js'));
const { StreamableHTTPServerTransport } = await import(sdk('server/streamableHttp.js'));
const { ListToolsRequestSchema, CallToolRequestSchema } = await import(sdk('types.js'));

const tools = JSON.parse(readFileSync(join(here, '..', '..', 'tests', 'mcp', 'data', 'tools_list_response.json'), 'utf8')).result.tools;

export async function startBaseline() {
  const transports = new Map();
  const makeServer = () => {
    const server = new Server({ name: 'baseline', version: '1.0.0' }, { capabilities: { tools: {} } });
    server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
    server.setRequestHandler(CallToolRequestSchema, async () => ({ content: [{ type: 'text', text: '"Done."' }], isError: false }));
    return server;
  };
  const httpServer = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : undefined;
    const sid = req.headers['mcp-session-id'];
    let transport = sid ? transports.get(sid) : undefined;
    if (!transport) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        onsessioninitialized: (id) => transports.set(id, transport),
      });
      transport.onclose = () => transport.sessionId && transports.delete(transport.sessionId);
      await makeServer().connect(transport);
    }
    await transport.handleRequest(req, res, body);
  });
  await new Promise((r) => httpServer.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${httpServer.address().port}`,
    stop: () => new Promise((r) => { httpServer.closeAllConnections?.(); httpServer.close(r); }),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = await startBaseline();
  process.on('SIGTERM', () => server.stop().then(() => process.exit(0)));
  console.log(`LISTENING ${new URL(server.url).port}`);
}
