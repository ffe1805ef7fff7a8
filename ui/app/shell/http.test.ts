// @vitest-environment node
// The platform's own Response and ReadableStream, as the web view has them.
import { describe, expect, it } from "vitest";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { setTransport, type Transport } from "./index";
import { base64ToBytes, bytesToBase64, fetch } from "./http";

interface Head {
  status: number;
  statusText?: string;
  url?: string;
  headers?: [string, string][];
}

/** A scripted server behind a fake core speaking the four "plugin:http" commands. */
type Server = (args: Record<string, unknown>) => { head: Head | Promise<Head>; body?: AsyncIterable<string> };

function fakeCore(server: Server) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const requests = new Map<number, { head: Promise<Head>; body: AsyncIterator<string> | null; cancelled: boolean; url: string }>();
  let next = 1;
  const transport: Transport = {
    async invoke(command, args = {}) {
      calls.push([command, args]);
      const req = requests.get(args.rid as number);
      switch (command) {
        case "plugin:http|fetch": {
          if (String(args.url).startsWith("http://example.com")) throw `url not allowed on the configured scope: ${args.url}`;
          const answer = server(args);
          const rid = next++;
          requests.set(rid, {
            head: Promise.resolve(answer.head),
            body: answer.body ? answer.body[Symbol.asyncIterator]() : null,
            cancelled: false,
            url: String(args.url),
          });
          return rid;
        }
        case "plugin:http|fetch_send": {
          const h = await req!.head;
          return { status: h.status, statusText: h.statusText ?? "", url: h.url ?? req!.url, headers: h.headers ?? [], rid: args.rid };
        }
        case "plugin:http|fetch_read_body": {
          if (!req || req.cancelled) throw "Request cancelled";
          const step = req.body ? await req.body.next() : { done: true, value: undefined };
          if (step.done) return { data: "", done: true };
          return { data: bytesToBase64(new TextEncoder().encode(step.value)), done: false };
        }
        case "plugin:http|fetch_cancel":
          if (req) req.cancelled = true;
          return null;
      }
      throw `Command ${command} not found`;
    },
    listen: () => () => {},
    emit: async () => {},
  };
  setTransport(transport);
  return { calls };
}

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((r) => (open = r));
  return { open, opened };
}

const text = (bytes: Uint8Array | undefined) => new TextDecoder().decode(bytes);

describe("shell fetch", () => {
  it("hands each chunk to the reader as it arrives, before the answer ends", async () => {
    const second = gate();
    let ended = false;
    fakeCore(() => ({
      head: { status: 200, statusText: "OK", headers: [["Content-Type", "text/event-stream"]] },
      body: (async function* () {
        yield "data: one\n\n";
        await second.opened;
        yield "data: two\n\n";
        ended = true;
      })(),
    }));
    const res = await fetch("https://ai.test/v1/chat/completions", { method: "POST", body: "{}" });
    expect(res.headers.get("content-type")).toBe("text/event-stream");
    const reader = res.body!.getReader();
    expect(text((await reader.read()).value)).toBe("data: one\n\n");
    expect(ended).toBe(false);
    second.open();
    expect(text((await reader.read()).value)).toBe("data: two\n\n");
    expect((await reader.read()).done).toBe(true);
  });

  it("sends method, headers, body, proxy and time limits in the core's shape", async () => {
    const { calls } = fakeCore(() => ({ head: { status: 200 } }));
    await fetch("https://api.test/x", {
      method: "post",
      headers: { Authorization: "Bearer k", "Content-Type": "application/json" },
      body: JSON.stringify({ a: "ü" }),
      proxy: { all: "http://127.0.0.1:3128" },
      connectTimeout: 5000,
      timeout: 60000,
      maxRedirections: 3,
    });
    await fetch("https://api.test/form", { method: "POST", body: new URLSearchParams({ q: "a b" }) });
    await fetch(new URL("https://api.test/bytes"), { method: "PUT", body: new Uint8Array([0, 255, 7]) });
    await fetch("https://api.test/text", { method: "POST", body: "plain ü" });
    const sent = calls.filter(([c]) => c === "plugin:http|fetch").map(([, a]) => a);
    expect(sent[0]).toEqual({
      method: "POST",
      url: "https://api.test/x",
      headers: [
        ["authorization", "Bearer k"],
        ["content-type", "application/json"],
      ],
      body: bytesToBase64(new TextEncoder().encode('{"a":"ü"}')),
      proxy: { all: "http://127.0.0.1:3128" },
      connectTimeout: 5000,
      timeout: 60000,
      maxRedirections: 3,
    });
    expect(sent[1].headers).toEqual([["content-type", "application/x-www-form-urlencoded;charset=UTF-8"]]);
    expect(text(base64ToBytes(sent[1].body as string))).toBe("q=a+b");
    expect([...base64ToBytes(sent[2].body as string)]).toEqual([0, 255, 7]);
    expect(sent[2]).toMatchObject({ method: "PUT", url: "https://api.test/bytes", proxy: null });
    // Text without a type of its own gets the one the platform gives it.
    expect(sent[3].headers).toEqual([["content-type", "text/plain;charset=UTF-8"]]);
    expect(text(base64ToBytes(sent[3].body as string))).toBe("plain ü");
    expect(calls.find(([c, a]) => c === "plugin:http|fetch" && a.url === "https://api.test/bytes")![1]).not.toHaveProperty("timeout");
  });

  it("answers status, text, final address and headers like a Response", async () => {
    fakeCore(() => ({
      head: { status: 404, statusText: "Not Found", url: "https://cdn.test/after-redirect", headers: [["X-A", "1"], ["X-A", "2"]] },
      body: (async function* () {
        yield "no such ";
        yield "font";
      })(),
    }));
    const res = await fetch("https://cdn.test/font.ttf");
    expect([res.status, res.statusText, res.ok, res.url]).toEqual([404, "Not Found", false, "https://cdn.test/after-redirect"]);
    expect(res.headers.get("x-a")).toBe("1, 2");
    expect(await res.text()).toBe("no such font");
  });

  it("gives no body for 204 and frees the request", async () => {
    const { calls } = fakeCore(() => ({ head: { status: 204 } }));
    const res = await fetch("https://api.test/empty");
    expect(res.status).toBe(204);
    expect(res.body).toBeNull();
    expect(calls.some(([c]) => c === "plugin:http|fetch_cancel")).toBe(true);
  });

  it("passes the core's error texts through unchanged", async () => {
    fakeCore(() => ({
      head: { status: 200 },
      body: (async function* () {
        yield "part";
        throw "error reading the response body of https://api.test/: transfer closed with 90 bytes remaining to read";
      })(),
    }));
    await expect(fetch("http://example.com/")).rejects.toBe("url not allowed on the configured scope: http://example.com/");
    const res = await fetch("https://api.test/");
    const reader = res.body!.getReader();
    expect(text((await reader.read()).value)).toBe("part");
    await expect(reader.read()).rejects.toBe(
      "error reading the response body of https://api.test/: transfer closed with 90 bytes remaining to read",
    );
  });

  it("cancels in the core on abort, before the head and while the body streams", async () => {
    const never = new Promise<Head>(() => {});
    const { calls } = fakeCore((args) =>
      args.url === "https://api.test/hang"
        ? { head: never }
        : {
            head: { status: 200 },
            body: (async function* () {
              yield "first";
              await new Promise(() => {});
            })(),
          },
    );
    const early = new AbortController();
    const pending = fetch("https://api.test/hang", { signal: early.signal });
    await new Promise((r) => setTimeout(r, 0));
    early.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });

    const late = new AbortController();
    const res = await fetch("https://api.test/stream", { signal: late.signal });
    const reader = res.body!.getReader();
    await reader.read();
    const waiting = reader.read();
    late.abort();
    await expect(waiting).rejects.toMatchObject({ name: "AbortError" });
    expect(calls.filter(([c]) => c === "plugin:http|fetch_cancel").map(([, a]) => a.rid)).toEqual([1, 2]);

    const before = new AbortController();
    before.abort();
    const count = calls.length;
    await expect(fetch("https://api.test/x", { signal: before.signal })).rejects.toMatchObject({ name: "AbortError" });
    expect(calls.length).toBe(count); // nothing was sent
  });

  it("keeps a body readable through its reader after the response object is gone, and frees a dropped one", async () => {
    setFlagsFromString("--expose-gc");
    const collect = runInNewContext("gc") as () => void;
    const settle = async () => {
      for (let i = 0; i < 5; i++) {
        collect();
        await new Promise((r) => setTimeout(r, 10));
      }
    };
    await settle(); // responses of earlier tests are freed before this test's core is in place
    const second = gate();
    const { calls } = fakeCore((args) => ({
      head: { status: 200 },
      body: (async function* () {
        yield "one";
        if (args.url === "https://api.test/kept") await second.opened;
        yield "two";
      })(),
    }));
    // Only the reader is kept: the response itself is garbage as soon as this line ends.
    const reader = (await fetch("https://api.test/kept")).body!.getReader();
    expect(text((await reader.read()).value)).toBe("one");
    await settle();
    second.open();
    expect(text((await reader.read()).value)).toBe("two");
    expect((await reader.read()).done).toBe(true);
    expect(calls.some(([c]) => c === "plugin:http|fetch_cancel")).toBe(false);

    await (async () => {
      await fetch("https://api.test/dropped");
    })();
    await settle();
    expect(calls.filter(([c]) => c === "plugin:http|fetch_cancel").map(([, a]) => a.rid)).toEqual([2]);
  });

  it("round-trips Base64 of every byte value", () => {
    const all = new Uint8Array(256).map((_, i) => i);
    expect([...base64ToBytes(bytesToBase64(all))]).toEqual([...all]);
  });

  it("writes standard Base64 of large bodies, across the encoder's steps", () => {
    // Lengths around the steps of 8,192 bytes, with each of the three paddings; every byte value.
    for (const length of [0, 1, 2, 3, 8191, 8192, 8193, 8194, 150_001]) {
      const bytes = new Uint8Array(length).map((_, i) => (i * 131 + (i >> 8)) & 0xff);
      const encoded = bytesToBase64(bytes);
      expect(encoded).toBe(Buffer.from(bytes).toString("base64"));
      expect(Buffer.from(base64ToBytes(encoded)).equals(Buffer.from(bytes))).toBe(true);
    }
  });
});

describe("shell fetch over the fake core", () => {
  it("streams a stand-in's answer and keeps the scope rule", async () => {
    const { FakeShell } = await import("./fake/FakeShell");
    const { installFakeHttp } = await import("./fake/http");
    const shell = new FakeShell();
    const seen: string[] = [];
    installFakeHttp(shell, {
      fetch: async (input, init) => {
        seen.push(`${init?.method} ${String(input)} ${new TextDecoder().decode(init?.body as Uint8Array)}`);
        const body = new ReadableStream<Uint8Array>({
          start(c) {
            c.enqueue(new TextEncoder().encode("data: a\n\n"));
            c.enqueue(new TextEncoder().encode("data: b\n\n"));
            c.close();
          },
        });
        return new Response(body, { status: 200, headers: { "content-type": "text/event-stream" } });
      },
    });
    setTransport(shell.transport());
    const res = await fetch("http://127.0.0.1:9/v1/responses", { method: "POST", body: "{}" });
    expect(await res.text()).toBe("data: a\n\ndata: b\n\n");
    expect(seen).toEqual(["POST http://127.0.0.1:9/v1/responses {}"]);
    await expect(fetch("http://example.com/")).rejects.toBe("url not allowed on the configured scope: http://example.com/");
  });
});
