import { describe, expect, it, vi } from "vitest";
import { CsvNodeStreamParser, normalizeTopicKey, type NodeStreamEvent } from "./CsvNodeStreamParser";
import type { StreamDelta } from "./streamParsers";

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
  const reader = input.pipeThrough(parser).getReader();
  for (let s = await reader.read(); !s.done; s = await reader.read()) out.push(s.value);
  return out;
}
const nodes = (events: NodeStreamEvent[]) => events.flatMap((e) => (e.type === "addChild" ? [e.payload] : []));

describe("CSV node stream", () => {
  it.each([
    ["commas in the text", ["2,1,Causes, effects and remedies\n"], ["Causes, effects and remedies"]],
    ["spaces around fields, null parent", [" 3 , null ,  Market size  \n"], ["Market size"]],
    ["empty parent", ["4,,Pricing\n"], ["Pricing"]],
    ["a line split over items", ["1,nu", "ll,First", " facet\n"], ["First facet"]],
    ["a header line is a node", ["id,parent_id,text\n"], ["text"]],
    ["malformed lines", ["1,null\n1\n,null,Text\n1,null,\n1,null,   \n"], []],
    ["a line ended by CR LF", ["1,null,Windows line\r\n2,1,Next\r\n"], ["Windows line", "Next"]],
    ["a last line without line feed", ["1,null,A\n2,1,Last"], ["A", "Last"]],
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
