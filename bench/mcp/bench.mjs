// Agent bridge benchmark: tools/list throughput and latency at 1, 8 and 64 concurrent clients,
// and a full tool round trip, for the bridge (zt-mcp-standalone) and, in the same run, a minimal
// server written with the official MCP SDK that lists the same tools and answers calls at once.
//
//   node bench/mcp/bench.mjs [--requests N] [--seconds S] [--runs R] [--baseline-in-process]
//
// With --runs R every row is measured R times (bridge and SDK alternating) and the medians are printed.
//
// Every loop is bounded by a request count and a time limit; all traffic stays on 127.0.0.1.
import http from 'node:http';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startPeer } from '../../tests/mcp/peer.mjs';
import { startBaseline } from './sdk_baseline.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : dflt;
};
const REQUESTS = opt('--requests', 3000);
const SECONDS = opt('--seconds', 10);
const RUNS = Math.max(1, opt('--runs', 1));
// By default the SDK server runs in a process of its own, as the bridge does; with this flag it
// shares the benchmark's process (and its event loop) with the clients instead.
const IN_PROCESS = args.includes('--baseline-in-process');

async function startBaselineProcess() {
  const child = spawn(process.execPath, [join(here, 'sdk_baseline.mjs')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const m = /LISTENING (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`baseline exited with ${code}: ${out}`)));
  });
  return {
    url: `http://127.0.0.1:${port}`,
    stop: () => new Promise((r) => {
      if (child.exitCode !== null) return r();
      child.once('exit', r);
      child.kill('SIGTERM');
    }),
  };
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 256 });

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

function endSession(url, sid) {
  return new Promise((resolve, reject) => {
    const headers = { host: 'localhost', 'mcp-session-id': sid, 'mcp-protocol-version': '2025-11-25' };
    const req = http.request(`${url}/mcp`, { method: 'DELETE', agent, headers }, (res) => {
      res.resume();
      res.on('end', resolve);
    });
    req.on('error', reject);
    req.end();
  });
}

async function openSession(url) {
  const init = await post(url, {
    jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '1' } },
  });
  if (init.status !== 200 || !init.sid) throw new Error(`initialize failed: ${init.status}`);
  await post(url, { jsonrpc: '2.0', method: 'notifications/initialized' }, init.sid);
  return init.sid;
}

// `clients` sessions send `request` in a loop until REQUESTS are done or SECONDS have passed.
async function measure(url, clients, request) {
  const sids = await Promise.all(Array.from({ length: clients }, () => openSession(url)));
  const latencies = [];
  let next = 0;
  const deadline = Date.now() + SECONDS * 1000;
  const started = process.hrtime.bigint();
  await Promise.all(sids.map(async (sid) => {
    while (next < REQUESTS && Date.now() < deadline) {
      const id = ++next;
      const t0 = process.hrtime.bigint();
      const r = await post(url, { jsonrpc: '2.0', id, ...request }, sid);
      if (r.status !== 200 || !r.text.includes('"result"')) throw new Error(`request failed: ${r.status} ${r.text.slice(0, 200)}`);
      latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
  }));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  await Promise.all(sids.map((sid) => endSession(url, sid)));
  latencies.sort((a, b) => a - b);
  const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor((p / 100) * latencies.length))];
  return { count: latencies.length, rps: latencies.length / seconds, p50: pct(50), p99: pct(99) };
}

// Per figure, the median over the runs.
function median(runs) {
  const mid = (key) => {
    const v = runs.map((r) => r[key]).sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  };
  return { count: mid('count'), rps: mid('rps'), p50: mid('p50'), p99: mid('p99') };
}

const list = { method: 'tools/list', params: {} };
const call = { method: 'tools/call', params: { name: 'add_child', arguments: { parent_id: '1', topic: 'bench' } } };

const bridge = await startPeer(['--answer', '*=success']);
const baseline = IN_PROCESS ? await startBaseline() : await startBaselineProcess();
try {
  const rows = [];
  for (const [label, request, clients] of [
    ['tools/list', list, 1], ['tools/list', list, 8], ['tools/list', list, 64],
    ['tools/call round trip', call, 1], ['tools/call round trip', call, 8], ['tools/call round trip', call, 64],
  ]) {
    const oursRuns = [];
    const baseRuns = [];
    for (let r = 0; r < RUNS; ++r) {
      oursRuns.push(await measure(bridge.url, clients, request));
      baseRuns.push(await measure(baseline.url, clients, request));
    }
    rows.push({ label, clients, ours: median(oursRuns), base: median(baseRuns) });
  }
  const f = (n) => n.toFixed(2).padStart(9);
  console.log('benchmark                 clients |  bridge req/s  p50 ms  p99 ms | SDK req/s  p50 ms  p99 ms | throughput ratio');
  for (const { label, clients, ours, base } of rows) {
    console.log(`${label.padEnd(25)} ${String(clients).padStart(7)} | ${f(ours.rps)} ${f(ours.p50)} ${f(ours.p99)} | ${f(base.rps)} ${f(base.p50)} ${f(base.p99)} | ${(ours.rps / base.rps).toFixed(2)}x`);
  }
} finally {
  agent.destroy();
  await bridge.stop();
  await baseline.stop();
}
