// The engine keeps every map it holds within the depth limit: whole maps from outside are refused
// by start-up and refresh, and every edit that would take the map deeper (a child, a parent, a
// sibling branch, a paste, a move) is refused before anything changes, saying why on the bus.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Zentrove } from "./index";
import { engineOnNewHost } from "./testing/newEngine";
import { MAX_MAP_DEPTH, MapTooDeepError } from "./depth";
import { PAYLOAD_MAGIC } from "./clipboard/payload";
import { chain, chainEnd, chainText } from "./testing/chain";
import type { MapData, NodeObj, TopicElement } from "./types";

let zt: Zentrove;
let refusals: MapTooDeepError[];

/** The deepest allowed chain, with a second branch "side" of one topic under the root. */
const deepest = (): MapData => {
  const nodeData = chain(MAX_MAP_DEPTH);
  nodeData.children!.push({ id: "side", topic: "Side" });
  return { nodeData };
};

async function start(data: MapData): Promise<Zentrove> {
  document.body.textContent = "";
  zt = engineOnNewHost();
  const refused = await zt.init(data);
  if (refused) throw refused;
  refusals = [];
  zt.bus.addListener("tooDeep", (e: MapTooDeepError) => refusals.push(e));
  return zt;
}

const el = (id: string) => zt.findEle(id) as TopicElement;
const last = `n${MAX_MAP_DEPTH - 1}`;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  zt?.destroy();
  vi.restoreAllMocks();
});

describe("whole maps", () => {
  it("starts on the deepest allowed map", async () => {
    await start(deepest());
    expect(chainEnd(zt.getData().nodeData).id).toBe(last);
  });

  it("refuses to start on a map one level deeper, drawing nothing", async () => {
    document.body.textContent = "";
    const host = document.createElement("div");
    document.body.appendChild(host);
    zt = new Zentrove({ el: host });
    const refused = await zt.init({ nodeData: chain(MAX_MAP_DEPTH + 1) });
    expect(refused).toBeInstanceOf(MapTooDeepError);
    expect(host.querySelectorAll(".zt-tpc")).toHaveLength(0);
  });

  it.each<[string, (zt: Zentrove, data: MapData) => unknown, unknown]>([
    ["refresh", (e, data) => e.refresh(data), expect.objectContaining({ depth: 10_000, message: `The map is 10000 levels deep; at most ${MAX_MAP_DEPTH} levels are supported.` })],
    ["diffRefresh", (e, data) => e.diffRefresh?.(data), false],
  ])("%s refuses a map of 10,000 levels and keeps the map it shows", async (_what, apply, answer) => {
    await start(deepest());
    const before = zt.getDataString();
    expect(apply(zt, { nodeData: chain(10_000) })).toEqual(answer);
    expect(zt.getDataString()).toBe(before);
  });
});

describe("edits", () => {
  const branch = (depth: number, prefix: string): NodeObj => chain(depth, prefix);

  it.each<[string, (zt: Zentrove) => unknown, number]>([
    ["a child of the deepest topic", (e) => e.addChild(el(last)), MAX_MAP_DEPTH + 1],
    ["a given child of the deepest topic", (e) => e.addChild(el(last), { id: "x", topic: "X" }), MAX_MAP_DEPTH + 1],
    ["a two-level branch beside the deepest topic", (e) => e.insertSibling("after", el(last), branch(2, "b")), MAX_MAP_DEPTH + 1],
    ["a parent above the second topic", (e) => e.insertParent(el("n1")), MAX_MAP_DEPTH + 1],
    ["a copy of the whole chain under the side topic", (e) => e.copyNodes([{ nodeObj: e.nodeData.children![0] }], el("side")), MAX_MAP_DEPTH + 1],
    ["the side topic moved under the deepest", (e) => e.moveNodesIn([el("side")], el(last)), MAX_MAP_DEPTH + 1],
  ])("refuses %s, changing nothing", async (_what, edit, depth) => {
    await start(deepest());
    const before = zt.getDataString();
    const operations: unknown[] = [];
    zt.bus.addListener("operation", (op: unknown) => operations.push(op));
    await edit(zt);
    expect(zt.getDataString()).toBe(before);
    expect(operations).toEqual([]);
    expect(refusals.map((e) => e.depth)).toEqual([depth]);
    expect(refusals[0].message).toBe(`The map would be ${depth} levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`);
  });

  it.each<[string, (zt: Zentrove) => unknown]>([
    ["a sibling of the deepest topic", (e) => e.insertSibling("after", el(last))],
    ["a child of the topic above it", (e) => e.addChild(el(`n${MAX_MAP_DEPTH - 2}`))],
    ["the side topic moved beside the deepest", (e) => e.moveNodesAfter([el("side")], el(last))],
  ])("takes %s, which keeps the map within the limit", async (_what, edit) => {
    await start(deepest());
    const before = zt.getDataString();
    await edit(zt);
    expect(zt.getDataString()).not.toBe(before);
    expect(refusals).toEqual([]);
  });

  it("counts the levels above a focused branch", async () => {
    await start(deepest());
    zt.focusNode(el("n50"));
    await zt.addChild(el(last));
    expect(refusals.map((e) => e.depth)).toEqual([MAX_MAP_DEPTH + 1]);
  });

  it("refuses pasted topics that would go too deep, however deep they are, before reading them further", async () => {
    await start(deepest());
    zt.selectNode(el("side"));
    const before = zt.getDataString();
    const paste = (topics: string) => {
      const e = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
      Object.defineProperty(e, "clipboardData", { value: { getData: () => `{"magic":"${PAYLOAD_MAGIC}","data":[${topics}]}` } });
      zt.container.dispatchEvent(e);
      return e;
    };
    expect(paste(chainText(MAX_MAP_DEPTH, "p")).defaultPrevented).toBe(true);
    expect(paste(chainText(20_000, "q")).defaultPrevented).toBe(true);
    expect(zt.getDataString()).toBe(before);
    expect(refusals.map((e) => e.depth)).toEqual([MAX_MAP_DEPTH + 2, 20_002]);
    // Topics that fit still paste.
    paste(chainText(MAX_MAP_DEPTH - 2, "ok"));
    expect(refusals).toHaveLength(2);
    expect(chainEnd(zt.getData().nodeData.children![1]).topic).toBe(`ok${MAX_MAP_DEPTH - 3}`);
  });
});
