// The official MCP client against the real bridge, with a scripted interface stand-in.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { startPeer, rpc } from './peer.mjs';

const TOOL_NAMES = [
  'add_arrow',
  'add_child',
  'add_node_summary',
  'edit_topic',
  'generate_mindmap',
  'get_all_nodes',
  'new_mindmap',
];

const CALLS = {
  new_mindmap: {},
  get_all_nodes: {},
  generate_mindmap: { mindmap_data: '{"nodeData":{"id":"1","topic":"Root"}}' },
  edit_topic: { node_id: '1-1', topic: 'Renamed "topic"\n' },
  add_child: { parent_id: '1', topic: 'Child' },
  add_node_summary: { text: 'Sum', parent: '1', start: -1, end: 2 },
  add_arrow: { label: 'leads to', from: '1-1', to: '1-2', bidirectional: false },
};

async function connect(url, version) {
  const client = new Client({ name: 'zt-test-agent', version: '1.0.0' }, { capabilities: { roots: { listChanged: true } } });
  const transport = new StreamableHTTPClientTransport(new URL(`${url}/mcp`));
  await client.connect(transport);
  return { client, transport };
}

describe('agent bridge with answering interface', () => {
  let peer;
  before(async () => {
    peer = await startPeer([
      '--answer-timeout-ms', '400',
      '--answer', 'generateMindmap=echo',
      '--answer', 'editTopic=echo',
      '--answer', 'createSummary=echo',
      '--answer', 'createArrow=stray',
    ]);
  });
  after(async () => peer.stop());

  test('connects, negotiates the newest published revision and describes itself', async () => {
    const { client, transport } = await connect(peer.url);
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.equal(client.getServerVersion().name, 'zt-mcp');
    assert.equal(client.getInstructions().length, 453);
    assert.ok(transport.sessionId && /^[0-9a-f]{32}$/.test(transport.sessionId));
    assert.equal(transport.protocolVersion, '2025-11-25');
    await client.ping();
    await transport.terminateSession();
    await client.close();
  });

  test('lists the seven tools sorted by name, with their schemas', async () => {
    const { client } = await connect(peer.url);
    const { tools, nextCursor } = await client.listTools({ cursor: 'ignored' });
    assert.equal(nextCursor, undefined);
    assert.deepEqual(tools.map((t) => t.name), TOOL_NAMES);
    const arrow = tools.find((t) => t.name === 'add_arrow');
    assert.deepEqual(arrow.inputSchema.required, ['label', 'from', 'to', 'bidirectional']);
    assert.deepEqual(Object.keys(arrow.inputSchema.properties), ['bidirectional', 'from', 'label', 'to']);
    assert.deepEqual(tools.find((t) => t.name === 'new_mindmap').inputSchema, { properties: {}, type: 'object' });
    for (const t of tools) assert.equal(t.title, undefined);
    await client.close();
  });

  test('each tool travels to the interface and returns its answer text', async () => {
    const { client } = await connect(peer.url);
    const expected = {
      new_mindmap: '"New mindmap created"',
      get_all_nodes: JSON.stringify({ nodeData: { children: [{ id: 'a1', topic: 'First' }], id: 'root', topic: 'Root' } }),
      generate_mindmap: JSON.stringify({ mindmapData: CALLS.generate_mindmap.mindmap_data }),
      edit_topic: JSON.stringify({ nodeId: '1-1', topic: 'Renamed "topic"\n' }),
      add_child: '"Done. New Node\'s ID is n-1."',
      add_node_summary: JSON.stringify({ end: 2, parent: '1', start: -1, text: 'Sum' }),
      // The stand-in first answers with another request id; only the matching answer counts.
      add_arrow: '"Done."',
    };
    for (const name of TOOL_NAMES) {
      const result = await client.callTool({ name, arguments: CALLS[name] });
      assert.equal(result.isError, false, name);
      assert.deepEqual(result.content, [{ type: 'text', text: expected[name] }], name);
    }
    await client.close();
  });

  test('arguments that do not decode give an error result; unknown tools an error', async () => {
    const { client } = await connect(peer.url);
    const bad = await client.callTool({ name: 'add_child', arguments: {} });
    assert.equal(bad.isError, true);
    assert.equal(bad.content[0].text, 'failed to deserialize parameters: missing field `parent_id`');
    const range = await client.callTool({ name: 'add_node_summary', arguments: { ...CALLS.add_node_summary, start: 128 } });
    assert.equal(range.content[0].text, 'failed to deserialize parameters: invalid value: integer `128`, expected i8');
    await assert.rejects(client.callTool({ name: 'Add_Child', arguments: CALLS.add_child }), (e) => {
      assert.equal(e.code, -32602);
      assert.match(e.message, /tool not found/);
      return true;
    });
    await client.close();
  });

  test('concurrent calls each get their own answer', async () => {
    const { client } = await connect(peer.url);
    const topics = Array.from({ length: 12 }, (_, i) => `topic ${i}`);
    const results = await Promise.all(
      topics.map((topic, i) => client.callTool({ name: 'edit_topic', arguments: { node_id: `n${i}`, topic } })),
    );
    results.forEach((r, i) => assert.deepEqual(JSON.parse(r.content[0].text), { nodeId: `n${i}`, topic: topics[i] }));
    await client.close();
  });

  test('notifications are accepted and the session ends on termination', async () => {
    const { client, transport } = await connect(peer.url);
    await client.sendRootsListChanged();
    await client.notification({ method: 'notifications/unknown', params: {} });
    const id = transport.sessionId;
    await transport.terminateSession();
    const after = await rpc(peer.url, { jsonrpc: '2.0', id: 9, method: 'tools/list' }, {
      'mcp-session-id': id,
      'mcp-protocol-version': '2025-11-25',
    });
    assert.equal(after.status, 404);
    await client.close();
  });

  test('two agents get two sessions', async () => {
    const a = await connect(peer.url);
    const b = await connect(peer.url);
    assert.notEqual(a.transport.sessionId, b.transport.sessionId);
    await Promise.all([a.client.listTools(), b.client.listTools()]);
    await a.client.close();
    await b.client.close();
  });
});

describe('agent bridge with failing interface', () => {
  test('error answers and time-outs are ordinary text results', async () => {
    const peer = await startPeer(['--answer-timeout-ms', '300', '--answer', 'add_child=error', '--answer', 'getAllNodes=never']);
    try {
      const { client } = await connect(peer.url);
      const err = await client.callTool({ name: 'add_child', arguments: CALLS.add_child });
      assert.deepEqual(err, { content: [{ type: 'text', text: 'Error: "Node not found: addChild"' }], isError: false });
      const slow = await client.callTool({ name: 'get_all_nodes', arguments: { anything: 1 } });
      assert.deepEqual(slow.content, [{ type: 'text', text: 'Timeout waiting for mindmap operation to complete' }]);
      assert.equal(slow.isError, false);
      await client.close();
    } finally {
      await peer.stop();
    }
  });

  test('an answer after the time-out never reaches the next call', async () => {
    // Every answer comes 500 ms late: the first call times out at 300 ms, and its late answer
    // must not be taken by the second call, which is waiting by then.
    const peer = await startPeer(['--answer-timeout-ms', '300', '--delay-ms', '500', '--answer', '*=echo']);
    try {
      const { client } = await connect(peer.url);
      const first = await client.callTool({ name: 'add_child', arguments: { parent_id: 'p', topic: 'first' } });
      assert.equal(first.content[0].text, 'Timeout waiting for mindmap operation to complete');
      const second = await client.callTool({ name: 'add_child', arguments: { parent_id: 'p', topic: 'second' } });
      assert.equal(second.content[0].text, 'Timeout waiting for mindmap operation to complete');
      await client.close();
    } finally {
      await peer.stop();
    }
  });
});

test('a busy port leaves the program running without the bridge', async () => {
  const holder = net.createServer((socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nholder'));
  await new Promise((r) => holder.listen(0, '127.0.0.1', r));
  const port = holder.address().port;
  const peer = await startPeer(['--start-task', '--port', String(port)], { waitFor: /TASK ENDED: .+\n/ });
  try {
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(peer.child.exitCode, null, 'the program keeps running');
    // Only the stand-in's own lines: the bridge wrote nothing.
    assert.deepEqual(peer.output.trim().split('\n').filter((l) => !/^(STARTED|TASK ENDED: .*)$/.test(l)), []);
    const res = await fetch(`http://127.0.0.1:${port}/ping`);
    assert.equal(await res.text(), 'holder');
  } finally {
    await peer.stop();
    holder.close();
  }
});

test('the start task serves until SIGTERM, then the program ends', async () => {
  const probe = net.createServer();
  await new Promise((r) => probe.listen(0, '127.0.0.1', r));
  const port = probe.address().port;
  await new Promise((r) => probe.close(r));
  const peer = await startPeer(['--start-task', '--port', String(port)]);
  let pong = '';
  for (let i = 0; i < 50 && pong !== 'pong'; i++) {
    pong = await fetch(`http://127.0.0.1:${port}/ping`).then((r) => r.text(), () => '');
    if (pong !== 'pong') await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(pong, 'pong');
  const exited = new Promise((r) => peer.child.once('exit', (code, signal) => r({ code, signal })));
  peer.child.kill('SIGTERM');
  const { signal } = await exited;
  assert.equal(signal, 'SIGTERM');
  assert.match(peer.output, /TASK ENDED: ok/);
  assert.equal(peer.output.match(/HTTP server was cancelled/g)?.length, 1);
});
