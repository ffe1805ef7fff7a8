// Starts the bridge's test executable on a free loopback port and stops it again.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

/** Path of zt-mcp-standalone: $ZT_MCP_STANDALONE, else build/, else the first build-* folder that has it. */
export function standalonePath() {
  if (process.env.ZT_MCP_STANDALONE) return process.env.ZT_MCP_STANDALONE;
  const candidates = ['build', ...readdirSync(root).filter((d) => d.startsWith('build-')).sort()];
  for (const dir of candidates) {
    const p = join(root, dir, 'tests', 'mcp', 'zt-mcp-standalone');
    if (existsSync(p)) return p;
  }
  throw new Error('zt-mcp-standalone is not built (cmake --build <dir> --target zt-mcp-standalone)');
}

/** Runs the executable with `args`; resolves once it prints its first line. */
export function startPeer(args = [], { waitFor = /^(LISTENING \d+|STARTED)$/m } = {}) {
  const child = spawn(standalonePath(), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`peer did not start: ${output}`)), 10000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (waitFor.test(output)) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`peer exited with ${code}: ${output}`));
    });
  });
  const peer = {
    child,
    get output() {
      return output;
    },
    port: 0,
    url: '',
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
  };
  return ready.then(() => {
    const m = /LISTENING (\d+)/.exec(output);
    if (m) {
      peer.port = Number(m[1]);
      peer.url = `http://127.0.0.1:${peer.port}`;
    }
    return peer;
  });
}

/** One POST to /mcp with the usual headers; answers status, headers and the JSON-RPC messages. */
export async function rpc(url, body, headers = {}) {
  const res = await fetch(`${url}/mcp`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  const messages = [];
  if ((res.headers.get('content-type') ?? '').startsWith('text/event-stream')) {
    for (const block of text.split('\n\n')) {
      const data = block.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
      if (data) messages.push(JSON.parse(data));
    }
  }
  return { status: res.status, headers: res.headers, text, messages };
}
