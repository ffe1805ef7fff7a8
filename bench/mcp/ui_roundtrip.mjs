// Agent bridge round trip through the real interface: `add_child` and `get_all_nodes` on a map of
// 1,000 nodes open in build/zentrove's window, at 1 and 8 concurrent clients (median and p95), next
// to the same tool calls against the core with its scripted stand-in interface
// (zt-mcp-standalone --answer *=success) in the same run.
//
//   dbus-run-session -- node bench/mcp/ui_roundtrip.mjs [--calls N] [--runs R]
//
// Starts an Xvfb display of its own when $DISPLAY is unset. All traffic stays on 127.0.0.1.
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freePort, startDesktop, tempProfile } from '../../tests/e2e/harness.mjs';
import { startPeer } from '../../tests/mcp/peer.mjs';

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : dflt;
};
const CALLS = opt('--calls', 200);
const RUNS = Math.max(1, opt('--runs', 1));
const MAP_ID = '1765800000000-bench100';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A map of exactly 1,000 nodes: the root, 9 main branches, 90 below them and 900 leaves. */
function thousandNodeMap() {
  const leaf = (id) => ({ id, topic: `Leaf ${id}` });
  const children = [];
  for (let a = 0; a < 9; a++) {
    const mid = [];
    for (let b = 0; b < 10; b++) {
      const leaves = [];
      for (let c = 0; c < 10; c++) leaves.push(leaf(`n${a}-${b}-${c}`));
      mid.push({ id: `n${a}-${b}`, topic: `Topic ${a}.${b}`, children: leaves });
    }
    children.push({ id: `n${a}`, topic: `Branch ${a}`, children: mid });
  }
  return { nodeData: { id: 'root', topic: 'Bench map', children }, arrows: [], summaries: [], direction: 2 };
}

async function ensureDisplay() {
  if (process.env.DISPLAY) return () => {};
  const display = `:${600 + Math.floor(Math.random() * 300)}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  process.env.DISPLAY = display;
  await sleep(700);
  return () => xvfb.kill('SIGTERM');
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

function post(url, body, sid) {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body);
    const headers = {
      'content-type': 'application/json',
      accept: 'application/json, text/event-stream',
      'content-length': Buffer.byteLength(data),
      host: 'localhost',
    };
    if (sid) {
      headers['mcp-session-id'] = sid;
      headers['mcp-protocol-version'] = '2025-11-25';
    }
    const req = http.request(`${url}/mcp`, { method: 'POST', agent, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, sid: res.headers['mcp-session-id'], text }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

async function openSession(url) {
  const init = await post(url, {
    jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '1' } },
  });
  if (init.status !== 200 || !init.sid) throw new Error(`initialize failed: ${init.status} ${init.text.slice(0, 200)}`);
  await post(url, { jsonrpc: '2.0', method: 'notifications/initialized' }, init.sid);
  return init.sid;
}

function endSession(url, sid) {
  return new Promise((resolve) => {
    const headers = { host: 'localhost', 'mcp-session-id': sid, 'mcp-protocol-version': '2025-11-25' };
    const req = http.request(`${url}/mcp`, { method: 'DELETE', agent, headers }, (res) => {
      res.resume();
      res.on('end', resolve);
    });
    req.on('error', resolve);
    req.end();
  });
}

const parents = Array.from({ length: 9 }, (_, a) => `n${a}`);
const request = (tool, i) =>
  tool === 'add_child'
    ? { method: 'tools/call', params: { name: 'add_child', arguments: { parent_id: parents[i % parents.length], topic: `bench ${i}` } } }
    : { method: 'tools/call', params: { name: 'get_all_nodes', arguments: {} } };

// The tool's answer must be a real one: a timeout or an error text fails the benchmark.
function checkAnswer(tool, text) {
  if (!text.includes('"result"')) throw new Error(`no result: ${text.slice(0, 200)}`);
  if (/Timeout waiting|Error: /.test(text)) throw new Error(`${tool} failed: ${text.slice(0, 200)}`);
  if (tool === 'add_child' && !text.includes("New Node's ID is")) throw new Error(`unexpected add_child answer: ${text.slice(0, 200)}`);
}

async function measure(url, tool, clients) {
  const sids = await Promise.all(Array.from({ length: clients }, () => openSession(url)));
  const latencies = [];
  let next = 0;
  await Promise.all(sids.map(async (sid) => {
    while (next < CALLS) {
      const i = next++;
      const t0 = process.hrtime.bigint();
      const r = await post(url, { jsonrpc: '2.0', id: i + 1, ...request(tool, i) }, sid);
      latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
      if (r.status !== 200) throw new Error(`HTTP ${r.status}`);
      checkAnswer(tool, r.text);
    }
  }));
  await Promise.all(sids.map((sid) => endSession(url, sid)));
  latencies.sort((a, b) => a - b);
  const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor((p / 100) * latencies.length))];
  return { p50: pct(50), p95: pct(95) };
}

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

const stopDisplay = await ensureDisplay();
const profile = tempProfile();
const mapsDir = path.join(profile.appData, 'maps');
mkdirSync(mapsDir, { recursive: true });
const now = Date.now();
writeFileSync(path.join(mapsDir, MAP_ID), JSON.stringify({ id: MAP_ID, createdAt: now, updatedAt: now, content: thousandNodeMap() }, null, 2));

const port = await freePort();
const windowUrl = `http://127.0.0.1:${port}`;
let session;
let standIn;
try {
  session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port) } });
  await session.waitFor(() => session.execute('return (document.getElementById("zentrove-app")?.childElementCount ?? 0) > 0;'), { what: 'the interface', timeoutMs: 30000 });
  await session.execute('history.pushState({}, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate")); return true;', [`/edit?id=${MAP_ID}`]);
  await session.waitFor(() => session.execute('return document.querySelectorAll("#map .zt-tpc").length >= 1000;'), { what: 'the 1,000-node map', timeoutMs: 30000 });
  await session.waitFor(async () => (await fetch(`${windowUrl}/ping`).catch(() => null))?.ok, { what: 'the agent bridge' });
  standIn = await startPeer(['--answer', '*=success']);

  // Warm both up: the first calls pay for sessions, code paths and the page's first layouts.
  for (const url of [windowUrl, standIn.url]) for (const tool of ['get_all_nodes', 'add_child']) await measure(url, tool, 1).catch((e) => { throw new Error(`warm-up on ${url}: ${e.message}`); });

  const rows = [];
  for (const tool of ['add_child', 'get_all_nodes']) {
    for (const clients of [1, 8]) {
      const real = [];
      const stand = [];
      for (let r = 0; r < RUNS; r++) {
        real.push(await measure(windowUrl, tool, clients));
        stand.push(await measure(standIn.url, tool, clients));
      }
      rows.push({
        tool, clients,
        real: { p50: median(real.map((x) => x.p50)), p95: median(real.map((x) => x.p95)) },
        stand: { p50: median(stand.map((x) => x.p50)), p95: median(stand.map((x) => x.p95)) },
      });
    }
  }
  const nodes = await session.execute('return document.querySelectorAll("#map .zt-tpc").length;');
  const f = (n) => n.toFixed(2).padStart(8);
  console.log(`${CALLS} calls per row, ${RUNS} run(s); the map ends with ${nodes} nodes drawn`);
  console.log('tool            clients | window p50   p95 ms | stand-in p50  p95 ms | added p50 ms  (target <= 2)');
  for (const { tool, clients, real, stand } of rows) {
    const added = real.p50 - stand.p50;
    console.log(`${tool.padEnd(15)} ${String(clients).padStart(7)} | ${f(real.p50)} ${f(real.p95)} | ${f(stand.p50)} ${f(stand.p95)} | ${f(added)}  ${added <= 2 ? 'ok' : 'over'}`);
  }
} finally {
  agent.destroy();
  await standIn?.stop();
  await session?.close();
  profile.cleanup();
  stopDisplay();
}
