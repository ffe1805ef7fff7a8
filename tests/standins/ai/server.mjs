#!/usr/bin/env node
// A stand-in AI provider on loopback, written from the published HTTP interfaces: chat completions
// ("/chat/completions", with reasoning and usage chunks and a closing "[DONE]"), the Responses
// protocol ("/responses") and the model list ("/models"), under any base path. Answers stream at a
// controllable pace.
//
//   import { startAiStandin } from "./server.mjs"   (tests)
//   node server.mjs [--port P] [--key KEY …]        (prints {"port": P}; stops on SIGTERM or closed stdin)
//
// The script of the next answers is set with `configure({...})` (see `defaults`).
import { fileURLToPath } from "node:url";
import { bearerToken, listenLoopback, readBody, recordOf, sendJson, serveFromCommandLine } from "../http.mjs";

/** The answer script; every field can be changed with `configure`. */
export const defaults = Object.freeze({
  /** The answer text. */
  answer: "1,null,First idea\n2,1,A detail\n",
  /** Explicit pieces of the answer (else `answer` cut into `chunkSize` characters). */
  chunks: null,
  chunkSize: 16,
  /** Reasoning pieces sent before the answer. */
  reasoning: [],
  /** The member the reasoning travels in: "reasoning_content" or "reasoning". */
  reasoningField: "reasoning_content",
  /** A closing chunk with an empty `choices` list and the token usage. */
  usage: true,
  /** Milliseconds between two events. */
  delayMs: 0,
  /** Line ending of the event stream: "\n", "\r\n" or "\r". */
  lineEnding: "\n",
  /** Raw event data inserted before the event of index `at`. */
  inject: [],
  /**
   * Holds the answer before the event of this index (or of each index of a list) until `release()`:
   * a run that surely goes on, or an answer a test lets through one event at a time.
   */
  holdAt: null,
  /** Drops the connection after this many events. */
  breakAfter: null,
  /** Answers this status instead (with `errorBody` and `statusText`). */
  status: null,
  statusText: null,
  errorBody: "",
  /** Model ids of "/models". */
  models: ["stand-in-small", "stand-in-large"],
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const opened = () => {
  let open;
  const promise = new Promise((r) => (open = r));
  return { promise, open };
};

function pieces(script) {
  if (script.chunks) return script.chunks;
  const out = [];
  for (let i = 0; i < script.answer.length; i += script.chunkSize) out.push(script.answer.slice(i, i + script.chunkSize));
  return out;
}

async function streamEvents(req, res, script, events) {
  res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache", Connection: "keep-alive" });
  res.flushHeaders();
  const eol = script.lineEnding;
  let closed = false;
  // The response's close, not the request's: a request closes as soon as its body has been read,
  // which would end every paced answer after its first event.
  res.on("close", () => (closed = true));
  const list = [...events];
  for (const { at, data } of [...script.inject].sort((a, b) => b.at - a.at)) list.splice(at, 0, data);
  let sent = 0;
  for (const data of list) {
    if (closed) return;
    if (script.breakAfter !== null && sent >= script.breakAfter) {
      await sleep(30); // let what was written reach the client first
      res.socket?.destroy();
      return;
    }
    const held = Array.isArray(script.holdAt) ? script.holdAt.includes(sent) : script.holdAt === sent;
    if (held && script.gate) {
      script.holding?.(1);
      await Promise.race([script.gate(), new Promise((r) => res.once("close", r))]);
      script.holding?.(-1);
    }
    if (closed) return;
    if (script.delayMs) await sleep(script.delayMs);
    const lines = String(data).split("\n").map((l) => `data: ${l}`).join(eol);
    res.write(`${lines}${eol}${eol}`);
    sent++;
  }
  res.end();
}

function failIfAsked(res, script) {
  if (script.status === null) return false;
  res.statusCode = script.status;
  if (script.statusText !== null) res.statusMessage = script.statusText;
  res.setHeader("Content-Type", "application/json");
  res.end(script.errorBody);
  return true;
}

/** Answers one chat-completions request with the script (also used by the cloud stand-in). */
export function handleChatCompletions(req, res, body, script) {
  const s = { ...defaults, ...script };
  if (failIfAsked(res, s)) return;
  let model = "stand-in";
  try {
    model = JSON.parse(body).model ?? model;
  } catch {
    // the recorded body tells the test what was sent
  }
  const base = { id: "chatcmpl-standin", object: "chat.completion.chunk", created: 1700000000, model };
  const events = [];
  for (const r of s.reasoning) {
    events.push(JSON.stringify({ ...base, choices: [{ index: 0, delta: { role: "assistant", content: "", [s.reasoningField]: r }, finish_reason: null }] }));
  }
  for (const c of pieces(s)) events.push(JSON.stringify({ ...base, choices: [{ index: 0, delta: { content: c }, finish_reason: null }] }));
  events.push(JSON.stringify({ ...base, choices: [{ index: 0, delta: {}, finish_reason: "stop" }] }));
  if (s.usage) events.push(JSON.stringify({ ...base, choices: [], usage: { prompt_tokens: 12, completion_tokens: 34, total_tokens: 46 } }));
  events.push("[DONE]");
  return streamEvents(req, res, s, events);
}

function handleResponses(req, res, s) {
  if (failIfAsked(res, s)) return;
  const text = pieces(s);
  const full = text.join("");
  const events = [
    JSON.stringify({ type: "response.created", response: { id: "resp-standin", status: "in_progress" } }),
    JSON.stringify({ type: "response.output_item.added", output_index: 0, item: { id: "rs-1", type: "reasoning", summary: [] } }),
    JSON.stringify({ type: "response.output_item.done", output_index: 0, item: { id: "rs-1", type: "reasoning", encrypted_content: "opaque" } }),
  ];
  for (const d of text) events.push(JSON.stringify({ type: "response.output_text.delta", item_id: "msg-1", output_index: 1, delta: d }));
  events.push(JSON.stringify({ type: "response.output_text.done", item_id: "msg-1", text: full }));
  events.push(
    JSON.stringify({
      type: "response.output_item.done",
      output_index: 1,
      item: { id: "msg-1", type: "message", role: "assistant", content: [{ type: "output_text", text: full, annotations: [] }] },
    }),
  );
  events.push(JSON.stringify({ type: "response.completed", response: { id: "resp-standin", status: "completed" } }));
  return streamEvents(req, res, s, events);
}

/**
 * Starts the provider on 127.0.0.1. With `cors`, every answer allows any origin and preflights are
 * answered, so a page in a browser can reach it directly.
 * @param {{port?: number, keys?: string[], script?: object, cors?: boolean}} [options]
 */
export async function startAiStandin(options = {}) {
  const keys = new Set(options.keys ?? []);
  let script = { ...defaults, ...(options.script ?? {}) };
  const requests = [];
  let gate = opened();
  let holding = 0;
  const release = () => {
    gate.open();
    gate = opened();
  };
  const server = await listenLoopback(async (req, res) => {
    if (options.cors) {
      res.setHeader("Access-Control-Allow-Origin", "*");
      res.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.setHeader("Access-Control-Allow-Headers", "authorization, content-type");
      if (req.method === "OPTIONS") return void res.writeHead(204).end();
    }
    const body = await readBody(req);
    const url = new URL(req.url, "http://127.0.0.1");
    requests.push(recordOf(req, url.pathname, body));
    const json = (status, value) => sendJson(res, status, value);
    if (keys.size > 0 && !keys.has(bearerToken(req))) {
      return json(401, { error: { message: "Incorrect API key provided", type: "invalid_request_error", code: "invalid_api_key" } });
    }
    const paced = { ...script, gate: () => gate.promise, holding: (d) => (holding += d) };
    if (req.method === "POST" && url.pathname.endsWith("/chat/completions")) return void handleChatCompletions(req, res, body, paced);
    if (req.method === "POST" && url.pathname.endsWith("/responses")) return void handleResponses(req, res, paced);
    if (req.method === "GET" && url.pathname.endsWith("/models")) {
      return json(200, { object: "list", data: script.models.map((id) => ({ id, object: "model", owned_by: "stand-in" })) });
    }
    json(404, { error: { message: `Unknown path ${url.pathname}` } });
  }, options.port);
  return {
    port: server.port,
    url: server.url,
    requests,
    keys,
    get lastRequest() {
      return requests[requests.length - 1];
    },
    /** Changes the script of the following answers. */
    configure(changes) {
      script = { ...script, ...changes };
    },
    /** Lets a held answer go on; later answers are held again. */
    release,
    /** How many answers wait at a hold now: a release before the answer got there would hold it at the next gate. */
    get holding() {
      return holding;
    },
    /** Back to the default script; forgets the requests and lets a held answer go on. */
    reset() {
      script = { ...defaults, ...(options.script ?? {}) };
      requests.length = 0;
      release();
    },
    close: server.close,
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const keys = [];
  let port = 0;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--port") port = Number(args[++i]);
    else if (args[i] === "--key") keys.push(args[++i]);
  }
  await serveFromCommandLine(() => startAiStandin({ port, keys }));
}
