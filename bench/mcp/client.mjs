// The benchmarks' MCP client: plain keep-alive HTTP to a streamable-HTTP endpoint on loopback,
// sessions, and loops of one request that record each round trip. Shared by both roads of bench.mjs.
import http from 'node:http';

const PROTOCOL = '2025-11-25';

/** A client over one keep-alive agent; `destroy()` closes its sockets. */
export function createClient({ maxSockets = 256 } = {}) {
  const agent = new http.Agent({ keepAlive: true, maxSockets });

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
        headers['mcp-protocol-version'] = PROTOCOL;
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
      params: { protocolVersion: PROTOCOL, capabilities: {}, clientInfo: { name: 'bench', version: '1' } },
    });
    if (init.status !== 200 || !init.sid) throw new Error(`initialize failed: ${init.status} ${init.text.slice(0, 200)}`);
    await post(url, { jsonrpc: '2.0', method: 'notifications/initialized' }, init.sid);
    return init.sid;
  }

  function endSession(url, sid) {
    return new Promise((resolve) => {
      const headers = { host: 'localhost', 'mcp-session-id': sid, 'mcp-protocol-version': PROTOCOL };
      const req = http.request(`${url}/mcp`, { method: 'DELETE', agent, headers }, (res) => {
        res.resume();
        res.on('end', resolve);
      });
      req.on('error', resolve);
      req.end();
    });
  }

  /**
   * `clients` sessions send `request(i)` (a JSON-RPC body without id) in a loop until `count` requests
   * are done or `seconds` have passed; `check(text)` throws on a wrong answer. Answers the sorted
   * latencies in ms and the requests per second.
   */
  async function measure(url, clients, { request, count, seconds = Infinity, check = () => {} }) {
    const sids = await Promise.all(Array.from({ length: clients }, () => openSession(url)));
    const latencies = [];
    let next = 0;
    const deadline = Date.now() + seconds * 1000;
    const started = process.hrtime.bigint();
    await Promise.all(sids.map(async (sid) => {
      while (next < count && Date.now() < deadline) {
        const i = next++;
        const t0 = process.hrtime.bigint();
        const r = await post(url, { jsonrpc: '2.0', id: i + 1, ...request(i) }, sid);
        latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
        if (r.status !== 200 || !r.text.includes('"result"')) throw new Error(`request failed: ${r.status} ${r.text.slice(0, 200)}`);
        check(r.text);
      }
    }));
    const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
    await Promise.all(sids.map((sid) => endSession(url, sid)));
    latencies.sort((a, b) => a - b);
    return { latencies, rps: latencies.length / elapsed };
  }

  return { post, openSession, endSession, measure, destroy: () => agent.destroy() };
}

/** The p-th percentile of sorted values. */
export const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
