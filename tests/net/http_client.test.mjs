// The interface's shell fetch (ui/app/shell/http.ts) against the real HTTP client service, with the
// event-stream parser the AI client uses, and a streaming server on loopback.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "../..");
const bridgePath = path.resolve(repoRoot, process.env.ZT_BUILD_DIR ?? "build", "tests/net/net_bridge");
const requireUi = createRequire(path.join(repoRoot, "ui/package.json"));

let bridge;
let http;
let workDir;
const waiting = new Map();
let nextId = 1;

/** Turns the shell module's TypeScript into modules Node can import, keeping one shared `index`. */
async function loadShellModules() {
  const ts = requireUi("typescript");
  workDir = mkdtempSync(path.join(tmpdir(), "zt-http-client-"));
  for (const name of ["index", "http"]) {
    const source = readFileSync(path.join(repoRoot, "ui/app/shell", `${name}.ts`), "utf8");
    const out = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, verbatimModuleSyntax: false },
    }).outputText.replace(/from "\.\/(\w+)"/g, 'from "./$1.js"');
    writeFileSync(path.join(workDir, `${name}.js`), out);
  }
  const index = await import(pathToFileURL(path.join(workDir, "index.js")).href);
  http = await import(pathToFileURL(path.join(workDir, "http.js")).href);
  index.setTransport({
    invoke(command, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        bridge.stdin.write(JSON.stringify({ id, command, args: args ?? {} }) + "\n");
      });
    },
    listen: () => () => {},
    emit: async () => {},
  });
}

// The test tool is built with the C++ tests; a build that leaves tests/net out has none.
const skip = existsSync(bridgePath) ? false : `no test tool at ${bridgePath}`;

before(async () => {
  if (skip) return;
  bridge = spawn(bridgePath, [], { stdio: ["pipe", "pipe", "inherit"] });
  let buffered = "";
  bridge.stdout.setEncoding("utf8");
  bridge.stdout.on("data", (text) => {
    buffered += text;
    let nl;
    while ((nl = buffered.indexOf("\n")) >= 0) {
      const msg = JSON.parse(buffered.slice(0, nl));
      buffered = buffered.slice(nl + 1);
      const w = waiting.get(msg.id);
      if (!w) continue;
      waiting.delete(msg.id);
      if (msg.ok) w.resolve(msg.value);
      else w.reject(msg.value);
    }
  });
  await loadShellModules();
});

after(() => {
  bridge?.stdin.end();
  bridge?.kill();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

/** A loopback server; resolves its base address. */
async function serve(handler) {
  const server = createServer(handler);
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
}

test("a streamed answer reaches the parser event by event, before the server ends it", { skip }, async () => {
  const { createParser } = await import(pathToFileURL(requireUi.resolve("eventsource-parser")).href);
  let releaseRest;
  const rest = new Promise((r) => (releaseRest = r));
  let ended = false;
  const { server, url } = await serve(async (req, res) => {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.write('data: {"choices":[{"delta":{"content":"Hel"}}]}\n\n');
    await rest;
    res.write('data: {"choices":[{"delta":{"content":"lo"}}]}\n\ndata: [DONE]\n\n');
    ended = true;
    res.end();
  });
  try {
    const res = await http.fetch(`${url}/v1/chat/completions`, {
      method: "POST",
      headers: { "Content-Type": "application/json", accept: "text/event-stream" },
      body: JSON.stringify({ model: "m", messages: [{ role: "user", content: "hi" }], stream: true }),
    });
    assert.equal(res.status, 200);
    const events = [];
    let notify;
    const parser = createParser({ onEvent: (e) => (events.push(e.data), notify?.()) });
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    const pump = (async () => {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        parser.feed(decoder.decode(value, { stream: true }));
      }
    })();
    await new Promise((r) => (events.length ? r() : (notify = r)));
    assert.equal(ended, false, "the first event arrived while the server still held the rest");
    assert.deepEqual(events, ['{"choices":[{"delta":{"content":"Hel"}}]}']);
    releaseRest();
    await pump;
    assert.deepEqual(events.slice(1), ['{"choices":[{"delta":{"content":"lo"}}]}', "[DONE]"]);
  } finally {
    server.closeAllConnections();
    server.close();
  }
});

test("an abort stops the transfer at the server", { skip }, async () => {
  let closed;
  const gone = new Promise((r) => (closed = r));
  const { server, url } = await serve((req, res) => {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.write("data: first\n\n");
    const tick = setInterval(() => res.write(": keep-alive\n\n"), 50);
    res.on("close", () => (clearInterval(tick), closed()));
  });
  try {
    const controller = new AbortController();
    const res = await http.fetch(url, { signal: controller.signal });
    const reader = res.body.getReader();
    await reader.read();
    controller.abort();
    await assert.rejects(reader.read(), { name: "AbortError" });
    let timer;
    const limit = new Promise((_, no) => (timer = setTimeout(() => no(new Error("the server kept its connection")), 5000)));
    await Promise.race([gone, limit]).finally(() => clearTimeout(timer));
  } finally {
    server.closeAllConnections?.();
    server.close();
  }
});

test("addresses outside the scope and unreachable servers fail with the core's text", { skip }, async () => {
  await assert.rejects(http.fetch("http://example.com/"), (e) => e === "url not allowed on the configured scope: http://example.com/");
  const { server, url } = await serve(() => {});
  server.close();
  await new Promise((r) => server.on("close", r));
  await assert.rejects(http.fetch(url + "/"), (e) => typeof e === "string" && e.startsWith(`error sending request for url (${url}/): `));
});
