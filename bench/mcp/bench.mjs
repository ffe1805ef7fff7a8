// Agent bridge benchmark, two roads, each next to its baseline in the same run.
//
// Core road (default): tools/list and a full tools/call round trip at 1, 8 and 64 concurrent
// clients for the bridge (zt-mcp-standalone with its scripted interface stand-in) and a minimal
// server written with the official MCP SDK that lists the same tools and answers calls at once.
//
//   node bench/mcp/bench.mjs [--requests N] [--seconds S] [--runs R] [--baseline-in-process]
//
// Window road (--window): `add_child` and `get_all_nodes` on a map of 1,000 nodes open in
// build/zentrove's window, at 1 and 8 concurrent clients (median and p95), next to the same calls
// against the core with its stand-in interface; it prints what the real interface adds to the
// median (target <= 2 ms) and how much of that the page itself spends (from the operation's
// arrival to its answer). A third row, `road`, is an add_child the page refuses at once (its parent
// is not on the map): the hand-over to the page and the answer's way back with no map work.
// Each row starts once the window is idle (an add's drawing outlasts its answer), and prints the CPU
// time per call of the program's process, the web view's and the stand-in's.
// After the rows, zt-webview-probe (built beside the program) times the web view's own round trip
// on the same display: a bare view set up as the program's, whose page answers at once, each way
// the platform offers; its row of the bridge's own way is the floor under "road".
//
//   dbus-run-session -- node bench/mcp/bench.mjs --window [--calls N] [--runs R]
//
// With --runs R every row is measured R times (the two sides alternating) and medians are printed.
// Every loop is bounded by a request count and a time limit; all traffic stays on 127.0.0.1.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startPeer } from '../../tests/mcp/peer.mjs';
import { createClient, percentile } from './client.mjs';
import { ensureDisplay } from '../common/start.mjs';
import { median } from '../common/stats.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : dflt;
};
const RUNS = Math.max(1, opt('--runs', 1));
const f = (n) => n.toFixed(2).padStart(8);

// ---- core road ------------------------------------------------------------------------------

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

async function coreRoad() {
  const REQUESTS = opt('--requests', 3000);
  const SECONDS = opt('--seconds', 10);
  // By default the SDK server runs in a process of its own, as the bridge does; with this flag it
  // shares the benchmark's process (and its event loop) with the clients instead.
  const inProcess = args.includes('--baseline-in-process');
  const list = { method: 'tools/list', params: {} };
  const call = { method: 'tools/call', params: { name: 'add_child', arguments: { parent_id: '1', topic: 'bench' } } };
  const client = createClient({ maxSockets: 256 });
  const bridge = await startPeer(['--answer', '*=success']);
  const baseline = inProcess ? await (await import('./sdk_baseline.mjs')).startBaseline() : await startBaselineProcess();
  const summary = (runs) => ({
    rps: median(runs.map((r) => r.rps)),
    p50: median(runs.map((r) => percentile(r.latencies, 50))),
    p99: median(runs.map((r) => percentile(r.latencies, 99))),
  });
  try {
    const rows = [];
    for (const [label, request, clients] of [
      ['tools/list', list, 1], ['tools/list', list, 8], ['tools/list', list, 64],
      ['tools/call round trip', call, 1], ['tools/call round trip', call, 8], ['tools/call round trip', call, 64],
    ]) {
      const ours = [];
      const base = [];
      const loop = { request: () => request, count: REQUESTS, seconds: SECONDS };
      for (let r = 0; r < RUNS; ++r) {
        ours.push(await client.measure(bridge.url, clients, loop));
        base.push(await client.measure(baseline.url, clients, loop));
      }
      rows.push({ label, clients, ours: summary(ours), base: summary(base) });
    }
    console.log('benchmark                 clients | bridge req/s   p50 ms   p99 ms | SDK req/s   p50 ms   p99 ms | throughput ratio');
    for (const { label, clients, ours, base } of rows) {
      console.log(`${label.padEnd(25)} ${String(clients).padStart(7)} | ${f(ours.rps)} ${f(ours.p50)} ${f(ours.p99)} | ${f(base.rps)} ${f(base.p50)} ${f(base.p99)} | ${(ours.rps / base.rps).toFixed(2)}x`);
    }
  } finally {
    client.destroy();
    await bridge.stop();
    await baseline.stop();
  }
}

// ---- window road ----------------------------------------------------------------------------

const MAP_ID = '1765800000000-bench100';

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

// In the page: each operation's arrival (a listener beside the app's) and the moment its answer
// leaves (the channel writing the answer's text, which carries its request id), so the page's own
// share can be told from the core's and the channel's.
const PAGE_CLOCK = `
  const arrived = new Map(); window.__ztBenchPage = [];
  window.__ZENTROVE_IPC__.listen("operation", (e) => arrived.set(e && e.requestId, performance.now()));
  const leaving = (id) => {
    const t = arrived.get(id);
    if (t !== undefined) { window.__ztBenchPage.push(performance.now() - t); arrived.delete(id); }
  };
  // The answer's text is written by the channel's emit just before it leaves, whichever way it takes.
  const write = JSON.stringify;
  JSON.stringify = function (value) {
    const text = write.apply(this, arguments);
    if (value && (value.event === "success" || value.event === "error") && value.payload) leaving(value.payload.requestId);
    return text;
  };
  return true;`;

// CPU time of processes in ms (user + system, all their threads, ended ones included), read from
// /proc: whole clock ticks of 10 ms, so only sums over many calls say something.
const TICK_MS = 10;
function cpuMs(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += (Number(fields[11]) + Number(fields[12])) * TICK_MS;
    } catch {
      // ended
    }
  }
  return sum;
}

/** The program's processes (its own and the web view's), by name: those started with HOME at `home`. */
function processesOf(home) {
  const found = { program: [], web: [] };
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) continue;
      const name = readFileSync(`/proc/${pid}/comm`, 'latin1').trim();
      if (name === 'zentrove') found.program.push(pid);
      else if (name.startsWith('WebKitWebProces')) found.web.push(pid);
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

/**
 * Waits until the window's processes are idle: an add's drawing (its frames, the view's glide to
 * the new topic) goes on for up to a second after its answer, and a row started meanwhile would
 * wait for frames of the row before, or a stand-in row share the machine with them. Idle: under
 * 30 ms of CPU in 250 ms (three clock ticks), at most `limitMs` long. Answers the time waited.
 */
async function quiet(home, limitMs = 10000) {
  const start = performance.now();
  while (performance.now() - start < limitMs) {
    const { program, web } = processesOf(home);
    const pids = [...program, ...web];
    const before = cpuMs(pids);
    await new Promise((r) => setTimeout(r, 250));
    if (cpuMs(pids) - before < 30) break;
  }
  return performance.now() - start;
}

// zt-webview-probe's lines, by way: { p50, p95, toPage, back } in ms (toPage and back rough).
function runProbe(rounds) {
  const binary = join(here, '../..', process.env.ZT_BUILD_DIR ?? 'build', 'bench', 'zt-webview-probe');
  if (!existsSync(binary)) return Promise.resolve(null);
  return new Promise((resolve) => {
    const child = spawn(binary, ['--rounds', String(rounds)], { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
    let out = '';
    child.stdout.on('data', (c) => (out += c));
    // Bounded: a view that never loads ends the probe, not the benchmark.
    const timer = setTimeout(() => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { child.kill('SIGKILL'); }
    }, 120000);
    child.on('exit', () => {
      clearTimeout(timer);
      const ways = new Map();
      for (const m of out.matchAll(/^probe (\S+)\s+p50\s+([\d.]+) p95\s+([\d.]+)(?: to-page\s+(-?[\d.]+) back\s+(-?[\d.]+))?/gm))
        ways.set(m[1], { p50: Number(m[2]), p95: Number(m[3]), toPage: m[4] === undefined ? null : Number(m[4]), back: m[5] === undefined ? null : Number(m[5]) });
      resolve(ways);
    });
  });
}

async function windowRoad() {
  const CALLS = opt('--calls', 200);
  const { freePort, startDesktop, tempProfile, closeDialogs } = await import('../../tests/e2e/harness.mjs');
  const stopDisplay = await ensureDisplay();
  const profile = tempProfile();
  const mapsDir = join(profile.appData, 'maps');
  mkdirSync(mapsDir, { recursive: true });
  const now = Date.now();
  writeFileSync(join(mapsDir, MAP_ID), JSON.stringify({ id: MAP_ID, createdAt: now, updatedAt: now, content: thousandNodeMap() }, null, 2));

  const client = createClient({ maxSockets: 64 });
  const port = await freePort();
  const windowUrl = `http://127.0.0.1:${port}`;
  const parents = Array.from({ length: 9 }, (_, a) => `n${a}`);
  // "road": an add_child under a parent the map does not have, which the page refuses at once
  // without touching the map; its added time is the road to the page and back alone.
  const request = (tool) => (i) =>
    tool === 'add_child'
      ? { method: 'tools/call', params: { name: 'add_child', arguments: { parent_id: parents[i % parents.length], topic: `bench ${i}` } } }
      : tool === 'road'
        ? { method: 'tools/call', params: { name: 'add_child', arguments: { parent_id: 'no-such-node', topic: `bench ${i}` } } }
        : { method: 'tools/call', params: { name: 'get_all_nodes', arguments: {} } };
  // The tool's answer must be a real one: a timeout or an error text fails the benchmark.
  const check = (tool) => (text) => {
    if (/Timeout waiting/.test(text)) throw new Error(`${tool} failed: ${text.slice(0, 200)}`);
    if (tool === 'road') return;  // the refusal from the window, the stand-in's success
    if (/Error: /.test(text)) throw new Error(`${tool} failed: ${text.slice(0, 200)}`);
    if (tool === 'add_child' && !text.includes("New Node's ID is")) throw new Error(`unexpected add_child answer: ${text.slice(0, 200)}`);
  };
  let session;
  let standIn;
  try {
    session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port) } });
    await session.waitForInterface({ timeoutMs: 30000 });
    await session.go(`/edit?id=${MAP_ID}`);
    await session.waitFor(() => session.execute('return document.querySelectorAll("#map .zt-tpc").length >= 1000;'), { what: 'the 1,000-node map', timeoutMs: 120000 });
    await new Promise((r) => setTimeout(r, 800));
    await closeDialogs(session);
    await session.waitFor(async () => (await fetch(`${windowUrl}/ping`).catch(() => null))?.ok, { what: 'the agent bridge' });
    await session.execute(PAGE_CLOCK);
    standIn = await startPeer(['--answer', '*=success']);

    const pageTimes = async () => session.execute('const v = window.__ztBenchPage; window.__ztBenchPage = []; return v;');
    const loop = (tool, count) => ({ request: request(tool), count, check: check(tool) });
    // Warm both up: the first calls pay for sessions, code paths and the page's first layouts.
    for (const url of [windowUrl, standIn.url]) for (const tool of ['road', 'get_all_nodes', 'add_child']) await client.measure(url, 1, loop(tool, 10));
    await pageTimes();

    const rows = [];
    for (const tool of ['road', 'add_child', 'get_all_nodes']) {
      for (const clients of [1, 8]) {
        const real = [];
        const stand = [];
        const page = [];
        const cpu = { program: [], web: [], standIn: [] };
        for (let r = 0; r < RUNS; r++) {
          await quiet(profile.root);
          const procs = processesOf(profile.root);
          const before = { program: cpuMs(procs.program), web: cpuMs(procs.web) };
          const measured = await client.measure(windowUrl, clients, loop(tool, CALLS));
          real.push(measured.latencies);
          // The calls' CPU counts their drawing after the answers too, until the window is idle again.
          await quiet(profile.root);
          const n = Math.max(1, measured.latencies.length);
          cpu.program.push((cpuMs(procs.program) - before.program) / n);
          cpu.web.push((cpuMs(procs.web) - before.web) / n);
          // A mean: the page's clock counts whole milliseconds, so each time is 0, 1 or 2 and their
          // median says little; over many calls the mean is the page's time to a few hundredths.
          const times = await pageTimes();
          page.push(times.reduce((a, b) => a + b, 0) / Math.max(1, times.length));
          const standBefore = cpuMs([standIn.child.pid]);
          const standMeasured = await client.measure(standIn.url, clients, loop(tool, CALLS));
          stand.push(standMeasured.latencies);
          cpu.standIn.push((cpuMs([standIn.child.pid]) - standBefore) / Math.max(1, standMeasured.latencies.length));
        }
        const p = (runs, q) => median(runs.map((l) => percentile(l, q)));
        rows.push({
          tool, clients, real: { p50: p(real, 50), p95: p(real, 95) }, stand: { p50: p(stand, 50), p95: p(stand, 95) }, page: median(page),
          cpu: { program: median(cpu.program), web: median(cpu.web), standIn: median(cpu.standIn) },
        });
      }
    }
    const nodes = await session.execute('return document.querySelectorAll("#map .zt-tpc").length;');
    // The window is closed first, so the probe's view has the display and the machine to itself.
    await session.close();
    session = null;
    const probe = await runProbe(CALLS);
    console.log(`${CALLS} calls per row, ${RUNS} run(s); the map ends with ${nodes} nodes drawn`);
    console.log('tool            clients | window p50      p95 | stand-in p50     p95 | added p50 (target <= 2) | page p50 | rest/call | cpu/call: program      web stand-in');
    for (const { tool, clients, real, stand, page, cpu } of rows) {
      const added = real.p50 - stand.p50;
      console.log(`${tool.padEnd(15)} ${String(clients).padStart(7)} | ${f(real.p50)} ${f(real.p95)} | ${f(stand.p50)} ${f(stand.p95)} | ${f(added)} ${added <= 2 ? 'met   ' : 'missed'}         | ${f(page)} | ${f(added / clients - page)}  |          ${f(cpu.program)} ${f(cpu.web)} ${f(cpu.standIn)}`);
    }
    console.log('ms; "page" is the page\'s own mean time per call, from the operation\'s arrival to its answer leaving;');
    console.log('"rest/call" is the added time per call outside the page (added / clients - page): the core\'s hand-over,');
    console.log('the channel both ways and any wait for the page\'s thread (its drawing between calls).');
    console.log('The stand-in answers get_all_nodes with a two-node tree, so that row also carries the real tree.');
    console.log('"cpu/call" is the CPU time of the program\'s process, of the web view\'s and of the stand-in per call, each window row');
    console.log('counted until the window is idle again (an add\'s drawing after its answer included); load ' + readFileSync('/proc/loadavg', 'latin1').trim() + ' at the end.');
    if (!probe || probe.size === 0) {
      console.log('no web view floor: build the zt-webview-probe target (build/bench/zt-webview-probe)');
      return;
    }
    console.log('');
    console.log('web view floor (zt-webview-probe, a bare view answering at once; same display, same run):');
    console.log('way                              p50      p95 | to-page  back (rough means)');
    for (const [name, w] of probe) {
      const legs = w.toPage === null ? '' : `${f(w.toPage)} ${f(w.back)}`;
      console.log(`${name.padEnd(30)} ${f(w.p50)} ${f(w.p95)} | ${legs}`);
    }
    const floor = probe.get('loop:idle-default:eval+reply');
    const road = rows.find((r) => r.tool === 'road' && r.clients === 1);
    if (floor && road) {
      const added = road.real.p50 - road.stand.p50;
      console.log(`road at 1 client adds ${added.toFixed(2)} ms; the web view's floor on the same way (loop:idle-default:eval+reply) is ${floor.p50.toFixed(2)} ms, ${(added - floor.p50).toFixed(2)} ms above it`);
    }
  } finally {
    client.destroy();
    await standIn?.stop();
    await session?.close();
    profile.cleanup();
    stopDisplay();
  }
}

if (args.includes('--window')) await windowRoad();
else await coreRoad();
