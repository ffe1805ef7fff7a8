import { beforeEach, describe, expect, it, vi } from "vitest";
import { CsvNodeStreamParser, normalizeTopicKey, type NodeStreamEvent } from "./CsvNodeStreamParser";
import type { StreamDelta } from "./streamParsers";
import { randomUuid } from "./randomUuid";

type Road = "readFrom" | "pipeThrough";
let road: Road = "readFrom";

async function run(items: (string | StreamDelta)[], root?: string): Promise<NodeStreamEvent[]> {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  const parser = new CsvNodeStreamParser(root);
  const input = new ReadableStream<StreamDelta>({
    start(c) {
      for (const i of items) c.enqueue(typeof i === "string" ? { content: i } : i);
      c.close();
    },
  });
  const out: NodeStreamEvent[] = [];
  const reader = (road === "readFrom" ? parser.readFrom(input) : input.pipeThrough(parser)).getReader();
  for (let s = await reader.read(); !s.done; s = await reader.read()) out.push(s.value);
  return out;
}
const nodes = (events: NodeStreamEvent[]) => events.flatMap((e) => (e.type === "addChild" ? [e.payload] : []));

describe.each<Road>(["readFrom", "pipeThrough"])("CSV node stream (%s)", (which) => {
  beforeEach(() => {
    road = which;
  });

  it.each([
    ["commas in the text", ["2,1,Causes, effects and remedies\n"], ["Causes, effects and remedies"]],
    ["spaces around fields, null parent", [" 3 , null ,  Market size  \n"], ["Market size"]],
    ["empty parent", ["4,,Pricing\n"], ["Pricing"]],
    ["a line split over items", ["1,nu", "ll,First", " facet\n"], ["First facet"]],
    ["a header line is a node", ["id,parent_id,text\n"], ["text"]],
    ["malformed lines", ["1,null\n1\n,null,Text\n1,null,\n1,null,   \n"], []],
    ["a line ended by CR LF", ["1,null,Windows line\r\n2,1,Next\r\n"], ["Windows line", "Next"]],
    ["a last line without line feed", ["1,null,A\n2,1,Last"], ["A", "Last"]],
    ["many lines in one item, then a line over three", ["1,null,A\n2,1,B\n\n3,1,C\n4,", "1", ",D\n"], ["A", "B", "C", "D"]],
    ["a CR or line separator inside the text", ["1,null,A\rB\n2,null,C\u2028D\n3,null,E\u2029\n"], []],
    ["a CR LF line whose text is empty", ["1,null,\r\n"], []],
  ])("%s", async (_name, items, topics) => {
    expect(nodes(await run(items)).map((n) => n.topic)).toEqual(topics);
  });

  it("parents: under the target for null, reserved ids for later labels, NULL is a label", async () => {
    const [a, b, c, d] = nodes(await run(["1,null,Top\n2,1,Child\n5,9,Detail\n9,null,Group\n6,NULL,Odd\n"])).reduce<ReturnType<typeof nodes>[]>(
      (acc, n) => (acc.push([n]), acc),
      [],
    ).map((x) => x[0]);
    expect(a.pid).toBeUndefined();
    expect(b.pid).toBe(a.id);
    expect(c.pid).toBe(d.id);
    expect(d.pid).toBeUndefined();
    const all = nodes(await run(["6,NULL,Odd\n"]));
    expect(all[0].pid).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("a repeated target topic stands for the target", async () => {
    const out = nodes(await run(["1,null,machine  learning\n2,1,Supervised\n"], "Machine Learning"));
    expect(out).toHaveLength(1);
    expect(out[0]).toMatchObject({ topic: "Supervised" });
    expect(out[0].pid).toBeUndefined();
    expect(normalizeTopicKey(" Ma\u00a0chine\tLearning\n")).toBe("machinelearning");
  });

  it("a label on two lines gives two nodes with their own ids; later children take the newest", async () => {
    const [first, second, child] = nodes(await run(["1,null,A\n1,null,B\n2,1,C\n"]));
    expect(first.id).not.toBe(second.id);
    expect(child.pid).toBe(second.id);
    const [self] = nodes(await run(["7,7,Own parent\n"]));
    expect(self.pid).toBeUndefined();
  });

  it("passes reasoning on as thinking events before the first node", async () => {
    const events = await run([{ content: "", reasoningContent: "Let me" }, { content: "ignored", reasoningContent: " think" }, { content: "1,null,X\n" }]);
    expect(events.map((e) => e.type)).toEqual(["thinkingStart", "thinking", "thinking", "thinkingEnd", "addChild"]);
    expect(events[2]).toEqual({ type: "thinking", payload: { content: " think" } });
  });

  it("gives unique UUIDs and writes the whole answer to the console at the end", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const parser = new CsvNodeStreamParser();
    const events: NodeStreamEvent[] = [];
    const reader = parser.readable.getReader();
    const writer = parser.writable.getWriter();
    void writer.write({ content: "1,null,A\n2,null,B\n" });
    void writer.close();
    for (let s = await reader.read(); !s.done; s = await reader.read()) events.push(s.value);
    const ids = nodes(events).map((n) => n.id);
    expect(new Set(ids).size).toBe(2);
    expect(log.mock.calls.at(-1)?.[0]).toBe("--- AI Response Plain Text (Debug) ---\n1,null,A\n2,null,B\n\n--------------------------------------");
  });
});

describe("CSV node stream lifecycle", () => {
  const answer = (items: string[], fail?: Error) => {
    let pulled = 0;
    let cancelled: unknown = "not cancelled";
    const stream = new ReadableStream<StreamDelta>(
      {
        pull(c) {
          if (pulled < items.length) c.enqueue({ content: items[pulled++] });
          else if (fail) c.error(fail);
          else c.close();
        },
        cancel(reason) {
          cancelled = reason;
        },
      },
      // Nothing read ahead: `pulled` counts what the parser asked for.
      { highWaterMark: 0 },
    );
    return { stream, pulled: () => pulled, cancelled: () => cancelled };
  };

  it("reads the answer only as far as the events taken need, and a cancel reaches the answer", async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    const src = answer(["1,null,A\n", "noise\n", "2,null,B\n", "3,null,C\n"]);
    const reader = new CsvNodeStreamParser().readFrom(src.stream).getReader();
    expect((await reader.read()).value).toMatchObject({ type: "addChild", payload: { topic: "A" } });
    expect((await reader.read()).value).toMatchObject({ type: "addChild", payload: { topic: "B" } });
    expect(src.pulled()).toBe(3);
    await reader.cancel("left the page");
    expect(src.cancelled()).toBe("left the page");
  });

  it("a failing answer fails the events after those already made", async () => {
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    const src = answer(["1,null,A\n2,null,B"], new Error("connection reset"));
    const reader = new CsvNodeStreamParser().readFrom(src.stream).getReader();
    expect((await reader.read()).value).toMatchObject({ payload: { topic: "A" } });
    await expect(reader.read()).rejects.toThrow("connection reset");
  });

  it("a piped parser cancelled by its reader cancels the answer", async () => {
    const src = answer(["1,null,A\n", "2,null,B\n", "3,null,C\n"]);
    const reader = src.stream.pipeThrough(new CsvNodeStreamParser()).getReader();
    await reader.read();
    await reader.cancel("stop");
    await vi.waitFor(() => expect(src.cancelled()).toBe("stop"));
  });

  it("takes one input only", () => {
    const parser = new CsvNodeStreamParser();
    parser.readFrom(answer([]).stream);
    expect(() => parser.readFrom(answer([]).stream)).toThrow(TypeError);
    expect(() => answer([]).stream.pipeThrough(parser)).toThrow(TypeError);
  });
});

it("node ids are version-4 UUIDs, unique across pool refills", () => {
  const ids = Array.from({ length: 1000 }, randomUuid);
  for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  expect(new Set(ids).size).toBe(ids.length);
});
