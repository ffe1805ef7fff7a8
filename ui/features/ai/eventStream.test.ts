import { describe, expect, it } from "vitest";
import { FEED_AT_ONCE, fetchEventStream, type StreamEvent } from "./eventStream";

/** A transport whose answer's body is the given reads, each one whole. */
function answering(reads: string[]) {
  return async () =>
    new Response(
      new ReadableStream<Uint8Array>({
        start(controller) {
          for (const r of reads) controller.enqueue(new TextEncoder().encode(r));
          controller.close();
        },
      }),
    );
}

const sse = (data: string, eol = "\n") => `data: ${data}${eol}${eol}`;

describe("fetchEventStream", () => {
  it.each([
    ["line feeds", "\n"],
    ["CR LF", "\r\n"],
  ])("delivers every event of one large read in order, in pieces over several tasks (%s)", async (_name, eol) => {
    const datas = Array.from({ length: 400 }, (_, i) => `{"n":${i},"text":"Détail ✓ ${"x".repeat(i % 50)}"}`);
    const body = datas.map((d) => sse(d, eol)).join("");
    expect(body.length).toBeGreaterThan(4 * FEED_AT_ONCE);
    const seen: StreamEvent[] = [];
    // A microtask queued by the first event runs when the task that delivered it ends.
    let inFirstTask = -1;
    let closed = false;
    await fetchEventStream({
      url: "http://127.0.0.1/x",
      fetch: answering([body]),
      onMessage: (e) => {
        if (!seen.length) queueMicrotask(() => (inFirstTask = seen.length));
        seen.push(e);
      },
      onClose: () => (closed = true),
    });
    expect(seen.map((e) => e.data)).toEqual(datas);
    expect(closed).toBe(true);
    expect(inFirstTask).toBeGreaterThan(0);
    expect(inFirstTask).toBeLessThan(datas.length / 2);
  });

  it("small reads and an event cut across two reads come as before", async () => {
    const seen: string[] = [];
    await fetchEventStream({ url: "http://127.0.0.1/x", fetch: answering(["data: a\n\nda", "ta: b\n", "\n"]), onMessage: (e) => seen.push(e.data) });
    expect(seen).toEqual(["a", "b"]);
  });

  it("a cancel between two pieces of a read delivers nothing more and does not close", async () => {
    const abort = new AbortController();
    const body = Array.from({ length: 400 }, (_, i) => sse(`{"n":${i},"pad":"${"y".repeat(40)}"}`)).join("");
    const seen: string[] = [];
    let closed = false;
    await fetchEventStream({
      url: "http://127.0.0.1/x",
      signal: abort.signal,
      fetch: answering([body]),
      onMessage: (e) => {
        seen.push(e.data);
        if (seen.length === 1) abort.abort();
      },
      onClose: () => (closed = true),
    });
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.length).toBeLessThan(400);
    expect(closed).toBe(false);
  });
});
