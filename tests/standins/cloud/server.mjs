#!/usr/bin/env node
// A small stand-in for the cloud service on loopback, written from the interface the desktop
// program calls: a bearer-token table, the user record, public maps stored under generated ids,
// the login page, and the hosted model's chat completions (answered by the AI stand-in's script).
//
//   import { startCloudStandin } from "./server.mjs"   (tests)
//   node server.mjs [--port P] [--token TOKEN:NAME …]   (prints {"port": P}; stops on SIGTERM or closed stdin)
//
// Switches for the failures a real service can give: `failNext({status, message, error, body,
// nonJson, delayMs, count, path})`.
import { randomBytes } from "node:crypto";
import { fileURLToPath } from "node:url";
import { handleChatCompletions } from "../ai/server.mjs";
import { bearerToken, listenLoopback, readBody, recordOf, sendJson as json, serveFromCommandLine } from "../http.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A user record as the service answers it. */
export function userRecord(name, extra = {}) {
  const id = randomBytes(12).toString("hex");
  return {
    _id: id,
    providerAccountId: `gh-${id.slice(0, 8)}`,
    provider: "github",
    email: `${name.toLowerCase()}@example.test`,
    image: "",
    name,
    star: 100,
    ...extra,
  };
}

/**
 * Starts the stand-in on 127.0.0.1 (a free port unless `port` is given).
 * @param {{port?: number, tokens?: Record<string, object>, chat?: object}} [options]
 */
export async function startCloudStandin(options = {}) {
  /** token → user record */
  const tokens = new Map(Object.entries(options.tokens ?? {}));
  /** cloud id → {owner, map} */
  const maps = new Map();
  const requests = [];
  let faults = [];
  const chat = { ...(options.chat ?? {}) };

  const userOf = (req) => {
    const token = bearerToken(req);
    if (!token || token === "null") return null;
    return tokens.get(token) ?? null;
  };

  const server = await listenLoopback(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const body = await readBody(req);
    requests.push(recordOf(req, url.pathname + url.search, body));

    const fault = faults.find((f) => !f.path || url.pathname.startsWith(f.path));
    if (fault) {
      if (--fault.count <= 0) faults = faults.filter((f) => f !== fault);
      if (fault.delayMs) await sleep(fault.delayMs);
      if (fault.status) {
        if (fault.nonJson) {
          res.writeHead(fault.status, { "Content-Type": "text/html" });
          return res.end("<html><body>Bad gateway</body></html>");
        }
        if (fault.body !== undefined) {
          res.writeHead(fault.status, { "Content-Type": "application/json" });
          return res.end(fault.body);
        }
        const value = {};
        if (fault.message !== undefined) value.message = fault.message;
        if (fault.error !== undefined) value.error = fault.error;
        return json(res, fault.status, value);
      }
    }

    const path = url.pathname;
    if (req.method === "GET" && path === "/oauth/authme/login") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end("<!doctype html><title>Sign in</title><h1>Sign in to Zentrove</h1>");
    }
    if (path === "/api/v1/chat/completions" && req.method === "POST") {
      const user = userOf(req);
      if (!user) return json(res, 401, { error: { message: "Invalid token" } });
      if (typeof user.star === "number" && user.star <= 0) return json(res, 402, { error: { message: "Insufficient balance" } });
      return handleChatCompletions(req, res, body, chat);
    }
    if (path.startsWith("/api/public/") && req.method === "GET") {
      const entry = maps.get(decodeURIComponent(path.slice("/api/public/".length)));
      if (!entry) return json(res, 404, { message: "Map not found" });
      return json(res, 200, { data: entry.map });
    }
    if (!path.startsWith("/api/")) return json(res, 404, { message: "Not found" });

    const user = userOf(req);
    if (!user) return json(res, 401, { message: "Unauthorized" });
    if (path === "/api/user" && req.method === "GET") return json(res, 200, { data: user });
    if (path === "/api/user" && req.method === "DELETE") {
      for (const [token, u] of tokens) if (u._id === user._id) tokens.delete(token);
      for (const [id, entry] of maps) if (entry.owner === user._id) maps.delete(id);
      return json(res, 200, { data: null });
    }
    let parsed;
    try {
      parsed = body ? JSON.parse(body) : null;
    } catch {
      return json(res, 400, { error: "Body is not JSON" });
    }
    if (path === "/api/map" && req.method === "POST") {
      if (!parsed || typeof parsed.name !== "string" || !parsed.content) return json(res, 400, { message: "name and content are required" });
      const id = randomBytes(12).toString("hex");
      const map = { ...parsed, _id: id, author: user._id };
      maps.set(id, { owner: user._id, map });
      return json(res, 200, { data: map });
    }
    if (path.startsWith("/api/map/") && req.method === "PATCH") {
      const id = decodeURIComponent(path.slice("/api/map/".length));
      const entry = maps.get(id);
      if (!entry) return json(res, 404, { message: "Map not found" });
      if (entry.owner !== user._id) return json(res, 403, { message: "Not your map" });
      entry.map = { ...entry.map, ...parsed, _id: id };
      return json(res, 200, { data: entry.map });
    }
    return json(res, 404, { message: "Not found" });
  }, options.port);

  return {
    port: server.port,
    url: server.url,
    tokens,
    maps,
    requests,
    chat,
    /** The last request received. */
    get lastRequest() {
      return requests[requests.length - 1];
    },
    /** Signs a user in: `token` now names `user`. */
    addToken(token, user) {
      tokens.set(token, user);
      return user;
    },
    /** The next `count` (1) requests under `path` (any) answer this instead. */
    failNext(fault) {
      faults.push({ count: 1, ...fault });
    },
    reset() {
      requests.length = 0;
      faults = [];
    },
    close: server.close,
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const tokens = {};
  let port = 0;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--port") port = Number(args[++i]);
    else if (args[i] === "--token") {
      const [token, name] = args[++i].split(":");
      tokens[token] = userRecord(name ?? "Tester");
    }
  }
  await serveFromCommandLine(() => startCloudStandin({ port, tokens }));
}
