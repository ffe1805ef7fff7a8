//! The HTTP client's commands for the fake core, carried out with the page's own `fetch` (or one
//! the test passes), so tests can point the interface at stand-in servers. Same scope and texts
//! as the native client: https anywhere, http only to 127.0.0.1 and localhost.

import type { FakeShell } from "./FakeShell";
import { base64ToBytes, bytesToBase64 } from "../http";

/** What the fake HTTP client uses. */
export interface FakeHttpOptions {
  /** Carries the requests out; the page's `fetch` by default. */
  fetch?: typeof globalThis.fetch;
}

function inScope(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "https:" || (u.protocol === "http:" && (u.hostname === "127.0.0.1" || u.hostname === "localhost"));
  } catch {
    return false;
  }
}

// Request ids run on from fake to fake, as the core's do for its whole life: a body dropped under
// one fake is cancelled by its id when it is collected, maybe under the next one.
let nextRid = 1;

/** Registers "plugin:http|fetch", "fetch_send", "fetch_read_body" and "fetch_cancel" on `shell`. */
export function installFakeHttp(shell: FakeShell, options: FakeHttpOptions = {}): void {
  const run = options.fetch ?? globalThis.fetch.bind(globalThis);
  const requests = new Map<number, { response: Promise<Response>; reader?: ReadableStreamDefaultReader<Uint8Array>; abort: AbortController }>();
  const find = (rid: unknown) => {
    const r = requests.get(rid as number);
    if (!r) throw `no request with id ${rid}`;
    return r;
  };

  shell.register("plugin:http|fetch", (a) => {
    const url = String(a.url);
    if (!inScope(url)) throw `url not allowed on the configured scope: ${url}`;
    const abort = new AbortController();
    const body = typeof a.body === "string" ? base64ToBytes(a.body) : undefined;
    // The core answers with the id and carries the request out after, away from the page's task:
    // the page's own fetch of a large body costs its task tens of milliseconds.
    const response = new Promise<void>((started) => setTimeout(started, 0)).then(() =>
      run(url, {
        method: String(a.method ?? "GET"),
        headers: (a.headers as [string, string][]) ?? [],
        body,
        signal: abort.signal,
        redirect: a.maxRedirections === 0 ? "manual" : "follow",
      }),
    );
    response.catch(() => undefined);
    const rid = nextRid++;
    requests.set(rid, { response, abort });
    return rid;
  });

  shell.register("plugin:http|fetch_send", async (a) => {
    const r = find(a.rid);
    let res: Response;
    try {
      res = await r.response;
    } catch (e) {
      requests.delete(a.rid as number);
      throw `error sending request for url: ${e instanceof Error ? e.message : String(e)}`;
    }
    return { status: res.status, statusText: res.statusText, url: res.url, headers: [...res.headers.entries()], rid: a.rid };
  });

  shell.register("plugin:http|fetch_read_body", async (a) => {
    const r = find(a.rid);
    const res = await r.response;
    r.reader ??= res.body?.getReader();
    if (!r.reader) {
      requests.delete(a.rid as number);
      return { data: "", done: true };
    }
    const step = await r.reader.read();
    if (step.done) {
      requests.delete(a.rid as number);
      return { data: "", done: true };
    }
    return { data: bytesToBase64(step.value), done: false };
  });

  shell.register("plugin:http|fetch_cancel", (a) => {
    const r = requests.get(a.rid as number);
    if (r) {
      r.abort.abort();
      requests.delete(a.rid as number);
    }
    return null;
  });
}
