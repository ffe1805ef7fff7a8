import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Zentrove } from "@engine/index";
import { engineOnNewHost } from "@engine/testing/newEngine";
import type { MapData, NodeObj, OperationEvent } from "@engine/types";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { DATA, setupLibrary } from "@app/testing/libraryFixture";
import { setNavigator } from "@app/start/navigation";
import { useEditorStateStore } from "@app/stores/editorState";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { initTranslations } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { CLAIM_AHEAD_MS, McpOperationBridge, TOO_LATE_TEXT, waitForOpenedEditor } from "./McpOperationBridge";
import { KEPT_BY_USER } from "@app/editor/mapSwitch";
import { onCreateMindmap } from "./onCreateMindmap";
import { stringifyData, withoutParentLinks } from "@engine/model";
import { afterEditPending } from "@engine/afterEdit";
import { MAX_MAP_DEPTH } from "@engine/depth";
import { chain, chainText } from "@engine/testing/chain";

// A stand-in for the editor page: on "/edit?id=X" it tears the open engine down and shows the map
// file X (or a blank "New Mind Map") in a new real engine, a turn later, as the page does.
let shell: FakeShell;
let opened: string[];
let stopBridge: (() => void) | null = null;

async function show(data: MapData): Promise<Zentrove> {
  const store = useEditorStateStore.getState();
  const old = store.zti;
  store.setIsZtiReady(false);
  store.setZti(null);
  old?.destroy();
  document.body.textContent = "";
  const zt = engineOnNewHost();
  store.setZti(zt);
  await zt.init(data);
  store.setIsUnsaved(false);
  store.setIsZtiReady(true);
  return zt;
}

function openAddress(to: string): void {
  history.pushState(null, "", to);
  const url = new URL(to, "http://zentrove.local");
  if (url.pathname !== "/edit") return;
  const id = url.searchParams.get("id") ?? "";
  opened.push(id);
  setTimeout(() => {
    let data: MapData = Zentrove.new("New Mind Map");
    try {
      data = JSON.parse(shell.readText(`${DATA}/maps/${id}`)).content;
    } catch {
      // no file: a new map
    }
    void show(data);
  }, 0);
}

const sample = (): MapData => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "A", children: [{ id: "a1", topic: "A1" }, { id: "a2", topic: "A2" }] },
      { id: "b", topic: "B", expanded: false, children: [{ id: "b1", topic: "Hidden" }] },
    ],
  },
  arrows: [],
  summaries: [],
});

type Answer = { event: string; payload: { requestId?: string; payload: unknown } };
const answers = (): Answer[] => shell.emitted.filter((e) => e.event === "success" || e.event === "error") as Answer[];

let sent = 0;
/** Sends an operation as the core does (with its time limit, when given) and resolves with its answer. */
async function call(event: string, data: unknown = {}, timeoutMs?: number): Promise<{ kind: string; value: unknown }> {
  const requestId = `req-${++sent}`;
  shell.emitToPage("operation", timeoutMs === undefined ? { event, data, requestId } : { event, data, requestId, timeoutMs });
  return answerTo(requestId);
}

/** Resolves with the page's answer to the call `requestId`. */
async function answerTo(requestId: string): Promise<{ kind: string; value: unknown }> {
  const found = await vi.waitFor(
    () => {
      const a = answers().find((x) => x.payload.requestId === requestId);
      if (!a) throw new Error(`no answer to ${requestId}`);
      return a;
    },
    { timeout: 3000, interval: 5 },
  );
  return { kind: found.event, value: found.payload.payload };
}

/**
 * The core's end of the round trip, on a clock the test moves: each call waits for its claim at most
 * its limit; once the limit has passed unclaimed, the call is answered with the time-out and a
 * later claim is refused, as the core does.
 */
function coreStandIn() {
  let now = 0;
  const calls = new Map<string, { expiresAt: number; state: "waiting" | "claimed" | "timedOut" }>();
  const claimed: string[] = [];
  const answersSeen: number[] = [];
  shell.register("agent_claim_operation", (a) => {
    answersSeen.push(answers().length);
    const call = calls.get(String(a.requestId));
    if (!call || call.state === "timedOut") return false;
    call.state = "claimed";
    claimed.push(String(a.requestId));
    return true;
  });
  return {
    send(event: string, data: unknown, timeoutMs: number): string {
      const requestId = `req-${++sent}`;
      calls.set(requestId, { expiresAt: now + timeoutMs, state: "waiting" });
      shell.emitToPage("operation", { event, data, requestId, timeoutMs });
      return requestId;
    },
    passTime(ms: number): void {
      now += ms;
      for (const call of calls.values()) if (call.state === "waiting" && call.expiresAt <= now) call.state = "timedOut";
    },
    timedOut: () => [...calls].filter(([, c]) => c.state === "timedOut").map(([id]) => id),
    claims: () => [...claimed],
    /** How many answers had left when each claim was asked, in order. */
    answersSeenByClaims: () => [...answersSeen],
    answer: (requestId: string) => answerTo(requestId),
  };
}

const engine = () => useEditorStateStore.getState().zti!;
const tree = () => engine().getData().nodeData;
const shownTopics = () => [...document.querySelectorAll(".zt-tpc")].map((t) => (t as HTMLElement).textContent);
const find = (n: NodeObj, id: string): NodeObj | undefined => (n.id === id ? n : n.children?.map((c) => find(c, id)).find(Boolean));

beforeEach(async () => {
  shell = await setupLibrary({ files: {} });
  opened = [];
  sent = 0;
  for (const op of ["unminimize", "show", "set_focus"]) shell.register(`plugin:window|${op}`, () => null);
  useUserSettingsStore.setState({ language: "en" });
  await initTranslations();
  setNavigator(openAddress);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  stopBridge?.();
  stopBridge = null;
  setNavigator(null);
  const store = useEditorStateStore.getState();
  store.zti?.destroy();
  store.setZti(null);
  store.setIsZtiReady(false);
  store.setIsUnsaved(false);
  document.body.textContent = "";
  history.replaceState(null, "", "/");
  vi.restoreAllMocks();
});

async function onEditor(data: MapData = sample()): Promise<Zentrove> {
  history.pushState(null, "", "/edit?id=1700000000000-aaaaaaaa");
  const zt = await show(data);
  stopBridge = McpOperationBridge({ editorWaitMs: 300 });
  return zt;
}

describe("operations on the open map", () => {
  it("answers each operation with its request id and changes the map on screen", async () => {
    await onEditor();

    const added = await call("addChild", { parentId: "a", topic: "Third" });
    expect(added.kind).toBe("success");
    const id = /^Done\. New Node's ID is ([0-9a-f-]{36})\.$/.exec(added.value as string)?.[1];
    expect(id).toBeTruthy();
    expect(find(tree(), "a")!.children!.map((c) => c.topic)).toEqual(["A1", "A2", "Third"]);
    expect(engine().findEle(id!).textContent).toBe("Third");

    expect(await call("editTopic", { nodeId: id, topic: 'Say "hi"\n<b>not bold</b>' })).toEqual({ kind: "success", value: "OK" });
    expect(find(tree(), id!)!.topic).toBe('Say "hi"\n<b>not bold</b>');
    expect(engine().findEle(id!).querySelector("b")).toBeNull();

    expect(await call("createSummary", { text: "Both", parent: "a", start: 0, end: 1 })).toEqual({ kind: "success", value: "OK" });
    expect(engine().getData().summaries).toMatchObject([{ label: "Both", parent: "a", start: 0, end: 1 }]);
    expect(shownTopics().length).toBeGreaterThan(0);

    expect(await call("createArrow", { label: "see", from: "a1", to: id, bidirectional: true })).toEqual({ kind: "success", value: "OK" });
    expect(engine().getData().arrows).toMatchObject([{ label: "see", from: "a1", to: id, bidirectional: true }]);

    const all = await call("getAllNodes");
    expect(all.kind).toBe("success");
    expect(all.value).toEqual(tree());
    expect(JSON.stringify(all.value)).not.toContain('"parent":{');
    expect(opened).toEqual([]);
  });

  it("reads the whole tree while a branch is focused", async () => {
    const zt = await onEditor();
    zt.focusNode(zt.findEle("a"));
    const all = await call("getAllNodes");
    expect((all.value as NodeObj).id).toBe("root");
    expect((all.value as NodeObj).children!.map((c) => c.id)).toEqual(["a", "b"]);
  });

  it.each([
    ["a plain map", sample()],
    [
      "nodes with their own fields",
      {
        nodeData: {
          id: "root",
          topic: "R",
          style: { fontSize: "18px", color: "#123" },
          children: [
            { id: "x", topic: "X", tags: ["t1"], icons: ["★"], hyperLink: "https://e.test", expanded: false, children: [{ id: "x1", topic: "X1", note: "n" }] },
            { id: "y", topic: "Y", image: { url: "asset://a.png", width: 40, height: 30 }, branchColor: "#f00", dangerouslySetInnerHTML: "<b>y</b>" },
            { id: "z", topic: "Z", direction: 0, children: [] },
          ],
        },
        arrows: [{ id: "ar", label: "l", from: "x", to: "y", delta1: { x: 1, y: 2 }, delta2: { x: 3, y: 4 } }],
        summaries: [{ id: "s", label: "S", parent: "root", start: 0, end: 1 }],
      } as MapData,
    ],
  ])("answers getAllNodes with the text of the engine's getData tree: %s", async (_, data) => {
    const zt = await onEditor(data);
    const cases = [() => undefined, () => zt.focusNode(zt.findEle(data.nodeData.children![0].id))];
    for (const prepare of cases) {
      prepare();
      const all = await call("getAllNodes");
      expect(all.kind).toBe("success");
      expect(JSON.stringify(all.value)).toBe(JSON.stringify(zt.getData().nodeData));
    }
  });

  it("answers the live tree itself, written once by the answer; a tree showing a link is copied without it", async () => {
    const zt = await onEditor();
    const plain = await call("getAllNodes");
    expect(plain.value).toBe(zt.nodeData);
    expect(JSON.stringify(plain.value)).toBe(stringifyData(zt.nodeData));
    (zt.nodeData.children![0] as unknown as Record<string, unknown>).meta = { parent: zt.nodeData, keep: 1 };
    const linked = await call("getAllNodes");
    expect(linked.value).not.toBe(zt.nodeData);
    expect(JSON.stringify(linked.value)).toBe(stringifyData(zt.nodeData));
    expect(JSON.stringify(linked.value)).toContain('"meta":{"keep":1}');
  });

  it.each([
    ["a parent link at any depth", () => { const r: Record<string, unknown> = { id: "r", children: [] }; (r.children as unknown[]).push({ id: "c", parent: r, meta: { parent: r, keep: 1 } }); return r; }],
    ["a parent that is a text", () => ({ id: "s", parent: "root", start: 0 })],
    ["lists, empty values and objects that write themselves", () => ({ a: [1, null, { parent: [] }], b: undefined, c: new Date(0), d: "x" })],
    ["a parent link inside an instance of a class", () => ({ id: "r", meta: new (class { parent = { id: "x" }; y = 2; })() })],
  ])("copies %s as the engine's map text writes it", (_, make) => {
    const value = make();
    expect(JSON.stringify(withoutParentLinks(value))).toBe(stringifyData(value));
  });

  it("expands a collapsed parent that is drawn before adding to it", async () => {
    await onEditor();
    const added = await call("addChild", { parentId: "b", topic: "Visible now" });
    expect(added.kind).toBe("success");
    expect(find(tree(), "b")!.expanded).not.toBe(false);
    expect(shownTopics()).toContain("Hidden");
    expect(shownTopics()).toContain("Visible now");
  });

  it("replaces the whole map from generateMindmap, keeping the editor's look, and marks it unsaved", async () => {
    const zt = await onEditor();
    const themeBefore = zt.getData().theme;
    const map = { nodeData: { id: "g", topic: "Generated", children: [{ id: "g1", topic: "One" }] }, arrows: [], summaries: [], theme: { name: "Other" }, direction: 0 };
    expect(await call("generateMindmap", { mindmapData: JSON.stringify(map) })).toEqual({ kind: "success", value: "OK" });
    expect(tree()).toMatchObject({ id: "g", topic: "Generated", children: [{ id: "g1", topic: "One" }] });
    expect(zt.getData().theme).toEqual(themeBefore);
    expect(shownTopics()).toEqual(expect.arrayContaining(["Generated", "One"]));
    expect(useEditorStateStore.getState().isUnsaved).toBe(true);
  });

  it("marks the map unsaved after an agent's topic edit, so a close or a switch cannot drop it unasked", async () => {
    await onEditor();
    expect(useEditorStateStore.getState().isUnsaved).toBe(false);
    await call("editTopic", { nodeId: "a1", topic: "Edited" });
    expect(useEditorStateStore.getState().isUnsaved).toBe(true);
  });

  it.each<[string, string, unknown, string | RegExp]>([
    ["a missing parent", "addChild", { parentId: "nope", topic: "X" }, "Parent node not found"],
    ["a parent inside a collapsed branch", "addChild", { parentId: "b1", topic: "X" }, "Parent node not found"],
    ["a missing node", "editTopic", { nodeId: "nope", topic: "X" }, "Node not found"],
    ["a node inside a collapsed branch", "editTopic", { nodeId: "b1", topic: "X" }, "Node not found"],
    ["an arrow to a missing node", "createArrow", { label: "l", from: "a", to: "nope", bidirectional: false }, /no node nope is shown/],
    ["map text that is not JSON", "generateMindmap", { mindmapData: "{not json" }, /JSON/],
    ["JSON without a node tree", "generateMindmap", { mindmapData: '{"arrows":[]}' }, /^Invalid mindmap data: the required `nodeData` \(the root node\) is missing$/],
    ["an empty list", "generateMindmap", { mindmapData: "[]" }, /^Invalid mindmap data: the required `nodeData` \(the root node\) is missing$/],
    ["a node without an id", "generateMindmap", { mindmapData: '{"nodeData":{"topic":"x"}}' }, /^Invalid mindmap data: `nodeData` is invalid: a node needs a non-empty text `id`$/],
    [
      "a bad arrow deep in a map",
      "generateMindmap",
      { mindmapData: JSON.stringify({ nodeData: { id: "r", topic: "R", children: [{ id: "c", topic: "C" }] }, arrows: [{ id: "a", from: "r", to: "c" }] }) },
      /^Invalid mindmap data: arrows\[0\] is invalid: the arrow lacks the required `label`$/,
    ],
    ["a summary over children the parent lacks", "createSummary", { text: "Far", parent: "a", start: 3, end: 7 }, "Invalid summary range: start 3 and end 7 must name the parent's children, from 0 to 1, with start not after end"],
    ["a summary whose start is after its end", "createSummary", { text: "s", parent: "a", start: 1, end: 0 }, "Invalid summary range: start 1 and end 0 must name the parent's children, from 0 to 1, with start not after end"],
    ["a summary with a negative start", "createSummary", { text: "s", parent: "a", start: -1, end: 0 }, "Invalid summary range: start -1 and end 0 must name the parent's children, from 0 to 1, with start not after end"],
    ["a summary over a node without children", "createSummary", { text: "s", parent: "a1", start: 0, end: 0 }, "Invalid summary range: the parent node has no children"],
    ["a summary of a missing parent", "createSummary", { text: "s", parent: "nope", start: 0, end: 0 }, "Parent node not found"],
    ["an operation name outside the seven", "removeEverything", {}, "Unknown mindmap operation: removeEverything"],
    ["a field of the wrong type", "createSummary", { text: "s", parent: "a", start: "0", end: 1 }, "Invalid createSummary data: `start` must be an integer"],
    ["a missing field", "addChild", { parentId: "a" }, "Invalid addChild data: `topic` must be a string"],
  ])("refuses %s with its error and changes nothing", async (_what, event, data, message) => {
    await onEditor();
    const before = engine().getDataString();
    const answer = await call(event, data);
    expect(answer.kind).toBe("error");
    expect(answer.value).toMatch(message);
    expect(engine().getDataString()).toBe(before);
    expect(useEditorStateStore.getState().isUnsaved).toBe(false);
    expect(opened).toEqual([]);
  });

  it("refuses a generated map 10,000 levels deep at once with the reason; the map and its flag stay", async () => {
    await onEditor();
    const before = engine().getDataString();
    const answer = await call("generateMindmap", { mindmapData: `{"nodeData":${chainText(10_000)}}` });
    expect(answer).toEqual({ kind: "error", value: `Invalid mindmap data: The map is 10000 levels deep; at most ${MAX_MAP_DEPTH} levels are supported.` });
    expect(engine().getDataString()).toBe(before);
    expect(useEditorStateStore.getState().isUnsaved).toBe(false);
    // The map on screen still answers its tree.
    expect((await call("getAllNodes")).value).toMatchObject({ id: "root" });
  });

  it("refuses a child of the deepest allowed topic with the reason; a map of that depth is generated and read", async () => {
    await onEditor();
    const deepest = { nodeData: chain(MAX_MAP_DEPTH) };
    expect(await call("generateMindmap", { mindmapData: JSON.stringify(deepest) })).toEqual({ kind: "success", value: "OK" });
    const before = engine().getDataString();
    const answer = await call("addChild", { parentId: `n${MAX_MAP_DEPTH - 1}`, topic: "One too many" });
    expect(answer).toEqual({ kind: "error", value: `The map would be ${MAX_MAP_DEPTH + 1} levels deep; at most ${MAX_MAP_DEPTH} levels are supported.` });
    expect(engine().getDataString()).toBe(before);
    expect((await call("addChild", { parentId: `n${MAX_MAP_DEPTH - 2}`, topic: "Fits" })).kind).toBe("success");
    expect(JSON.stringify((await call("getAllNodes")).value)).toContain('"n99"');
  });

  it("answers a map that does not check in English, and logs the checker's own text", async () => {
    await onEditor();
    const logged = vi.mocked(console.error);
    const answer = await call("generateMindmap", { mindmapData: JSON.stringify({ nodeData: { id: "r", topic: "R", tags: [{ text: "t" }] } }) });
    expect(answer).toEqual({ kind: "error", value: "Invalid mindmap data: `nodeData` is invalid: `tags` must be a list of texts" });
    expect(String(answer.value)).not.toMatch(/[\u3000-\u9fff\uff00-\uffef]/);
    expect(logged).toHaveBeenCalledWith("Data validation failed:", "nodeData 无效: tags 必须是字符串数组");
  });

});

describe("the queue and the navigation rule", () => {
  it("runs operations one after another in arrival order, each after the answer of the one before", async () => {
    await onEditor();
    const order: string[] = [];
    const realAdd = engine().addChild.bind(engine());
    engine().addChild = (el, obj) => {
      order.push(`add ${obj?.topic}`);
      return realAdd(el, obj);
    };
    for (let i = 0; i < 5; i++) shell.emitToPage("operation", { event: "addChild", data: { parentId: "root", topic: `N${i}` }, requestId: `q${i}` });
    shell.emitToPage("operation", { event: "editTopic", data: { nodeId: "nope", topic: "x" }, requestId: "q5" });
    shell.emitToPage("operation", { event: "getAllNodes", data: {}, requestId: "q6" });
    await vi.waitFor(() => expect(answers()).toHaveLength(7));
    expect(answers().map((a) => a.payload.requestId)).toEqual(["q0", "q1", "q2", "q3", "q4", "q5", "q6"]);
    expect(answers()[5].event).toBe("error");
    const last = answers()[6].payload.payload as NodeObj;
    expect(last.children!.map((c) => c.topic)).toEqual(["A", "B", "N0", "N1", "N2", "N3", "N4"]);
    expect(order).toEqual(["add N0", "add N1", "add N2", "add N3", "add N4"]);
  });

  it("answers as soon as the operation is applied, waiting for no timer or frame", async () => {
    await onEditor();
    const realTimeout = globalThis.setTimeout;
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "requestAnimationFrame"] });
    try {
      shell.emitToPage("operation", { event: "addChild", data: { parentId: "a", topic: "Quick" }, requestId: "t1" });
      shell.emitToPage("operation", { event: "getAllNodes", data: {}, requestId: "t2" });
      // One real task later: every answer is out although no faked timer or frame has run.
      await new Promise((resolve) => realTimeout(resolve, 0));
      expect(answers().map((a) => [a.event, a.payload.requestId])).toEqual([
        ["success", "t1"],
        ["success", "t2"],
      ]);
      const a = find(answers()[1].payload.payload as NodeObj, "a");
      expect(a?.children?.map((c) => c.topic)).toEqual(["A1", "A2", "Quick"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("answers queued edits before their drawing, which is done once at the next frame", async () => {
    await onEditor();
    let redraws = 0;
    engine().bus.addListener("linkDiv", () => redraws++);
    const realTimeout = globalThis.setTimeout;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    try {
      const ops: [string, unknown][] = [
        ["addChild", { parentId: "a", topic: "One" }],
        ["addChild", { parentId: "a1", topic: "Two" }],
        ["addChild", { parentId: "nope", topic: "Lost" }],
        ["editTopic", { nodeId: "a2", topic: "A2 edited" }],
        ["getAllNodes", {}],
      ];
      ops.forEach(([event, data], i) => shell.emitToPage("operation", { event, data, requestId: `f${i}` }));
      await new Promise((resolve) => realTimeout(resolve, 0));
      expect(answers().map((a) => [a.event, a.payload.requestId])).toEqual([
        ["success", "f0"],
        ["success", "f1"],
        ["error", "f2"],
        ["success", "f3"],
        ["success", "f4"],
      ]);
      expect(answers()[2].payload.payload).toBe("Parent node not found");
      const a = find(answers()[4].payload.payload as NodeObj, "a");
      expect(a?.children?.map((c) => c.topic)).toEqual(["A1", "A2 edited", "One"]);
      expect(a?.children?.[0].children?.map((c) => c.topic)).toEqual(["Two"]);
      // Nothing drawn yet; the topics are on the page.
      expect(redraws).toBe(0);
      expect(afterEditPending(engine())).toBe(true);
      expect(["One", "Two", "A2 edited"].every((t) => [...document.querySelectorAll(".zt-tpc")].some((e) => e.textContent === t))).toBe(true);
      vi.advanceTimersToNextFrame();
      // All three edits are in branch "a": one redraw of it.
      expect(redraws).toBe(1);
      expect(afterEditPending(engine())).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends an add's answer before the history takes it in, one undo step each, and leaves the user's selection", async () => {
    await onEditor();
    engine().selectNode(engine().findEle("a2"));
    const outAtListener: number[] = [];
    engine().bus.addListener("operation", (e: OperationEvent) => {
      if (e.name === "addChild") outAtListener.push(answers().length);
    });
    expect((await call("addChild", { parentId: "a", topic: "First" })).kind).toBe("success");
    expect((await call("addChild", { parentId: "a1", topic: "Second" })).kind).toBe("success");
    // Each add's listeners ran after its own answer was out, and before the next operation.
    expect(outAtListener).toEqual([1, 2]);
    // The user's next key acts where the user put the selection.
    expect(engine().currentNodes.map((t) => t.nodeObj.id)).toEqual(["a2"]);
    engine().undo!();
    const all = (await call("getAllNodes")).value as NodeObj;
    expect(find(all, "a1")?.children ?? []).toEqual([]);
    expect(find(all, "a")?.children?.map((c) => c.topic)).toEqual(["A1", "A2", "First"]);
  });

  it("leaves nothing to draw after a refused edit or a read", async () => {
    await onEditor();
    expect(await call("addChild", { parentId: "nope", topic: "X" })).toEqual({ kind: "error", value: "Parent node not found" });
    expect(await call("editTopic", { nodeId: "nope", topic: "X" })).toEqual({ kind: "error", value: "Node not found" });
    expect((await call("getAllNodes")).kind).toBe("success");
    expect(afterEditPending(engine())).toBe(false);
  });

  it("from another page brings the window forward and opens a new blank map first", async () => {
    history.pushState(null, "", "/maps");
    stopBridge = McpOperationBridge({ editorWaitMs: 1000 });
    const all = await call("getAllNodes");
    expect(all.kind).toBe("success");
    expect(all.value).toMatchObject({ topic: "New Mind Map" });
    expect((all.value as NodeObj).children ?? []).toEqual([]);
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(/^\d{13}-[0-9a-f]{8}$/);
    expect(location.pathname + location.search).toBe(`/edit?id=${opened[0]}`);
    const windowCalls = shell.calls.map((c) => c.command).filter((c) => c.startsWith("plugin:window|"));
    expect(windowCalls).toEqual(["plugin:window|unminimize", "plugin:window|show", "plugin:window|set_focus"]);
  });

  it("newMindmap on the editor opens another map and answers once that map's engine is ready", async () => {
    const first = await onEditor();
    expect(await call("newMindmap")).toEqual({ kind: "success", value: "OK" });
    expect(opened).toHaveLength(1);
    expect(engine()).not.toBe(first);
    expect(tree().topic).toBe("New Mind Map");
    // The next operation works on the new map.
    const added = await call("addChild", { parentId: tree().id, topic: "First" });
    expect(added.kind).toBe("success");
    expect(tree().children!.map((c) => c.topic)).toEqual(["First"]);
  });

  it("a window that cannot come forward is logged and the operation goes on", async () => {
    shell.register("plugin:window|show", () => {
      throw new Error("no window");
    });
    history.pushState(null, "", "/maps");
    stopBridge = McpOperationBridge({ editorWaitMs: 1000 });
    expect(await call("newMindmap")).toEqual({ kind: "success", value: "OK" });
    expect(console.error).toHaveBeenCalledWith("Focus window failed:", "no window");
    expect(shell.calls.some((c) => c.command === "plugin:window|set_focus")).toBe(false);
  });

  it("answers the editor's time-out when no map becomes ready, and the next operation still runs", async () => {
    history.pushState(null, "", "/edit?id=1700000000000-aaaaaaaa");
    stopBridge = McpOperationBridge({ editorWaitMs: 50 });
    const late = await call("getAllNodes");
    expect(late).toEqual({ kind: "error", value: "Timeout waiting for mindmap editor to be ready" });
    await show(sample());
    expect((await call("getAllNodes")).kind).toBe("success");
  });

  it("carries out no call the core has already answered with its time-out", async () => {
    // The core's clock, controlled by the test: a call not claimed within its limit is answered with
    // the time-out there, and its claim is refused from then on.
    const core = coreStandIn();
    const zt = await onEditor();
    useUserSettingsStore.setState({ autoSaveEnabled: false });
    useEditorStateStore.getState().setIsUnsaved(true);
    let userAnswers: (answer: string) => void = () => undefined;
    const asked: string[] = [];
    shell.register("plugin:dialog|message", (a) => {
      asked.push(String(a.message));
      return new Promise((resolve) => (userAnswers = resolve));
    });
    // The first call is taken up at once; the user is asked about the open map's changes, and the
    // address still names that map while the question is open.
    const first = core.send("newMindmap", {}, 1200);
    await vi.waitFor(() => expect(asked).toHaveLength(1), { timeout: 3000, interval: 5 });
    expect(location.pathname + location.search).toBe("/edit?id=1700000000000-aaaaaaaa");
    // Three more wait behind it until the core's limit has passed for them.
    const late = [
      core.send("addChild", { parentId: "a", topic: "Late" }, 1200),
      core.send("editTopic", { nodeId: "a1", topic: "Late too" }, 1200),
      core.send("newMindmap", {}, 1200),
    ];
    core.passTime(1200);
    expect(core.timedOut()).toEqual(late);
    userAnswers("Cancel");
    expect(await core.answer(first)).toEqual({ kind: "error", value: KEPT_BY_USER });
    for (const id of late) expect(await core.answer(id)).toEqual({ kind: "error", value: TOO_LATE_TEXT });
    // Nothing of the late calls happened: no question, no map opened, no window brought forward again.
    expect(asked).toHaveLength(1);
    expect(opened).toEqual([]);
    expect(shell.calls.filter((c) => c.command.startsWith("plugin:window|")).map((c) => c.command)).toEqual([
      "plugin:window|unminimize",
      "plugin:window|show",
      "plugin:window|set_focus",
    ]);
    expect(engine()).toBe(zt);
    expect(find(tree(), "a")!.children!.map((c) => c.topic)).toEqual(["A1", "A2"]);
    // A call within its limit still runs.
    const inTime = core.send("addChild", { parentId: "a", topic: "In time" }, 15000);
    expect((await core.answer(inTime)).kind).toBe("success");
    expect(find(tree(), "a")!.children!.map((c) => c.topic)).toEqual(["A1", "A2", "In time"]);
  });

  it("claims queued edits on arrival when all ahead of them run promptly, so they run back to back", async () => {
    await onEditor();
    const core = coreStandIn();
    const ids = ["X", "Y", "Z"].map((topic) => core.send("addChild", { parentId: "a", topic }, 15000));
    for (const id of ids) expect((await core.answer(id)).kind).toBe("success");
    // Every claim was asked before the first answer left.
    expect(core.answersSeenByClaims()).toEqual([0, 0, 0]);
    expect(find(tree(), "a")!.children!.map((c) => c.topic)).toEqual(["A1", "A2", "X", "Y", "Z"]);
  });

  it("a call claimed on arrival far from the core's deadline goes on once the claim is sent; near it waits for the core's reply", async () => {
    await onEditor();
    const replies: ((waiting: boolean) => void)[] = [];
    shell.register("agent_claim_operation", () => new Promise<boolean>((resolve) => replies.push(resolve)));
    const send = (topic: string, deadlineMs: number) => {
      const requestId = `req-${++sent}`;
      shell.emitToPage("operation", { event: "addChild", data: { parentId: "a", topic }, requestId, timeoutMs: 15000, deadlineMs });
      return requestId;
    };
    // A minute left: the reply is never given, and the child is added all the same.
    const far = send("Far", Date.now() + 60_000);
    expect((await answerTo(far)).kind).toBe("success");
    expect(replies).toHaveLength(1);
    // Less than the claim's lead left: nothing happens until the core says the call still waits.
    const near = send("Near", Date.now() + CLAIM_AHEAD_MS - 4000);
    await vi.waitFor(() => expect(replies).toHaveLength(2), { timeout: 3000, interval: 5 });
    await new Promise((r) => setTimeout(r, 20));
    expect(answers().some((a) => a.payload.requestId === near)).toBe(false);
    expect(find(tree(), "a")!.children!.map((c) => c.topic)).toEqual(["A1", "A2", "Far"]);
    replies[1](true);
    expect((await answerTo(near)).kind).toBe("success");
    expect(find(tree(), "a")!.children!.map((c) => c.topic)).toEqual(["A1", "A2", "Far", "Near"]);
    // Near it and refused: nothing is added.
    const late = send("Late", Date.now() + 1000);
    await vi.waitFor(() => expect(replies).toHaveLength(3), { timeout: 3000, interval: 5 });
    replies[2](false);
    expect(await answerTo(late)).toEqual({ kind: "error", value: TOO_LATE_TEXT });
    expect(find(tree(), "a")!.children!.map((c) => c.topic)).toEqual(["A1", "A2", "Far", "Near"]);
  });

  it("a call that waited its turn behind a question goes on only once the core says it still waits, however far its deadline", async () => {
    // Its agent may have cancelled it, or ended its session, while it waited: only the core knows.
    const zt = await onEditor();
    useUserSettingsStore.setState({ autoSaveEnabled: false });
    useEditorStateStore.getState().setIsUnsaved(true);
    const replies = new Map<string, (waiting: boolean) => void>();
    shell.register("agent_claim_operation", (a) => new Promise<boolean>((resolve) => replies.set(String(a.requestId), resolve)));
    let userAnswers: (answer: string) => void = () => undefined;
    shell.register("plugin:dialog|message", () => new Promise((resolve) => (userAnswers = resolve)));
    const send = (event: string, data: unknown) => {
      const requestId = `req-${++sent}`;
      shell.emitToPage("operation", { event, data, requestId, timeoutMs: 60_000, deadlineMs: Date.now() + 60_000 });
      return requestId;
    };
    const reply = async (id: string, waiting: boolean) => {
      await vi.waitFor(() => expect(replies.has(id)).toBe(true), { timeout: 3000, interval: 5 });
      replies.get(id)!(waiting);
    };
    for (const [topic, waiting] of [["Given up", false], ["Still wanted", true]] as const) {
      const question = send("newMindmap", {});
      await reply(question, true);
      const queued = send("addChild", { parentId: "a", topic });
      await new Promise((r) => setTimeout(r, 20));
      userAnswers("Cancel");
      expect(await answerTo(question)).toEqual({ kind: "error", value: KEPT_BY_USER });
      await new Promise((r) => setTimeout(r, 20));
      // Its turn has come, and nothing is done before the core's reply.
      expect(answers().some((a) => a.payload.requestId === queued)).toBe(false);
      await reply(queued, waiting);
      expect((await answerTo(queued)).kind).toBe(waiting ? "success" : "error");
    }
    expect(engine()).toBe(zt);
    expect(find(tree(), "a")!.children!.map((c) => c.topic)).toEqual(["A1", "A2", "Still wanted"]);
  });

  it("claims each call before it touches anything, and answers a refused claim without acting", async () => {
    const core = coreStandIn();
    history.pushState(null, "", "/maps");
    stopBridge = McpOperationBridge({ editorWaitMs: 1000 });
    const id = core.send("getAllNodes", {}, 1200);
    expect((await core.answer(id)).kind).toBe("success");
    expect(core.claims()).toEqual([id]);
    // The claim comes before the window is brought forward.
    const commands = shell.calls.map((c) => c.command);
    expect(commands.indexOf("agent_claim_operation")).toBeLessThan(commands.indexOf("plugin:window|unminimize"));
  });
  it("stops listening when removed", async () => {
    await onEditor();
    expect(shell.listenerCount("operation")).toBe(1);
    stopBridge!();
    stopBridge = null;
    expect(shell.listenerCount("operation")).toBe(0);
  });
});

describe("waitForOpenedEditor", () => {
  it("never answers the engine that was showing when the new map was asked for", async () => {
    const old = await show(sample());
    const wait = waitForOpenedEditor(old, 1000);
    let settled = false;
    void wait.then(() => (settled = true));
    await new Promise((r) => setTimeout(r, 20));
    expect(settled).toBe(false);
    const fresh = await show(sample());
    expect(await wait).toBe(fresh);
  });
});

describe("onCreateMindmap", () => {
  const pushed = { nodeData: { id: "p", topic: "Pushed", children: [{ id: "p1", topic: "Child" }] } };
  const storedMaps = () => shell.fs.readDir(`${DATA}/maps`).map((e) => e.name);

  it.each(["dark", "light"])("stores the map with its source and the %s theme, then opens it", async (mode) => {
    document.documentElement.classList.toggle("dark", mode === "dark");
    const id = await onCreateMindmap({ mindmap: JSON.stringify(pushed), source: "web-app" });
    expect(id).toMatch(/^\d{13}-[0-9a-f]{8}$/);
    const record = JSON.parse(shell.readText(`${DATA}/maps/${id}`));
    expect(Object.keys(record)).toEqual(["content", "id", "createdAt", "updatedAt", "source"]);
    expect(record).toMatchObject({ id, source: "web-app", content: { nodeData: pushed.nodeData } });
    expect(record.createdAt).toBe(record.updatedAt);
    const { DARK_THEME, THEME } = await import("@engine/theme");
    expect(record.content.theme.name).toBe((mode === "dark" ? DARK_THEME : THEME).name);
    expect(opened).toEqual([id]);
    expect(location.search).toBe(`?id=${id}`);
    document.documentElement.classList.remove("dark");
  });

  it("keeps a theme the pushed map brings", async () => {
    const id = await onCreateMindmap({ mindmap: JSON.stringify({ ...pushed, theme: { name: "Mine", palette: [], cssVar: {} } }), source: "s" });
    expect(JSON.parse(shell.readText(`${DATA}/maps/${id}`)).content.theme.name).toBe("Mine");
  });

  it.each<[string, string, string]>([
    ["text that is not JSON", "{nope", "Invalid JSON format"],
    ["a list", "[]", "Invalid JSON format, please ensure it's valid node data or child nodes array"],
    ["a map without a node tree", '{"arrows":[]}', "Invalid JSON format, please ensure it's valid node data or child nodes array"],
  ])("refuses %s with its toast and stores nothing", async (_what, mindmap, text) => {
    const shown = vi.spyOn(toast, "error");
    expect(await onCreateMindmap({ mindmap, source: "s" })).toBeNull();
    expect(shown).toHaveBeenCalledWith(text);
    expect(storedMaps()).toEqual([]);
    expect(opened).toEqual([]);
  });

  it("refuses a pushed map 10,000 levels deep with the map toast naming the reason, storing nothing", async () => {
    const shown = vi.spyOn(toast, "error");
    expect(await onCreateMindmap({ mindmap: `{"nodeData":${chainText(10_000)}}`, source: "s" })).toBeNull();
    expect(shown).toHaveBeenCalledWith("Invalid JSON format, please ensure it's valid node data or child nodes array", {
      description: `The map is 10000 levels deep; at most ${MAX_MAP_DEPTH} levels are supported.`,
    });
    expect(storedMaps()).toEqual([]);
    expect(opened).toEqual([]);
  });

  it("says so when the map cannot be stored, and does not open an empty editor in its place", async () => {
    shell.failNext("plugin:fs|write_file", "/maps/", "disk full");
    const shown = vi.spyOn(toast, "error");
    expect(await onCreateMindmap({ mindmap: JSON.stringify(pushed), source: "s" })).toBeNull();
    expect(shown).toHaveBeenCalledWith("disk full", undefined);
    expect(opened).toEqual([]);
  });

  it("brings the window forward first, and a failure there does not stop it", async () => {
    shell.register("plugin:window|unminimize", () => {
      throw new Error("gone");
    });
    const id = await onCreateMindmap({ mindmap: JSON.stringify(pushed), source: "s" });
    expect(id).not.toBeNull();
    expect(console.error).toHaveBeenCalledWith("focus window failed", "gone");
  });
});
