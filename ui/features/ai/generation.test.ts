import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { Zentrove } from "@engine/index";
import type { MapData, NodeObj } from "@engine/types";
import { plaintextToMap } from "@engine/plaintext/plaintext";
import type { HistoryStack } from "@engine/history/HistoryStack";
import { appEvents } from "@app/start/appEvents";
import { toast } from "@app/start/toast";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { freshCore, startAiStandin, type AiStandin } from "@features/testing/standins";
import { expandNodeWithAi } from "./expandNodeWithAi";
import { generateFromDocument } from "./generateFromDocument";
import { buildDocumentPrompt } from "./documentPrompt";
import { buildExpandPrompt } from "./expandPrompt";
import { nextTask, PAINT_BUDGET_MS } from "./paint";

let ai: AiStandin;
let zt: Zentrove;
let host: HTMLElement;
const events: string[] = [];
const record = (name: string) => () => events.push(name);
const names = ["ai-start", "ai-end", "saveMindMap"] as const;
const handlers = names.map((n) => [n, record(n)] as const);

const model = () => ({ id: "m1", name: "Stand-in", provider: "openai", apiKey: "sk-test", model: "stand-in-small", baseUrl: `${ai.url}/v1` });
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const promptOf = (body: string) => JSON.parse(body).messages[0].content as string;
const tree = (n: NodeObj): unknown => ({ topic: n.topic, ...(n.children?.length ? { children: n.children.map(tree) } : {}) });
// The hosted model is the default and no session token is stored.
const signOutOfModels = () => useUserSettingsStore.setState({ aiModels: [], defaultModelId: null });
const history = () => zt.historyStack as HistoryStack<unknown>;

beforeAll(async () => {
  ai = await startAiStandin({ keys: ["sk-test"] });
  // One fake core for the whole file: its request ids keep counting, so a cancel that a finished
  // run sends late can never hit a later test's request.
  await freshCore({});
});
afterAll(async () => {
  await ai.close();
});
beforeEach(async () => {
  ai.reset();
  useUserSettingsStore.setState({ aiModels: [model()], defaultModelId: "m1" });
  events.length = 0;
  for (const [n, h] of handlers) appEvents.on(n, h);
  host = document.createElement("div");
  host.style.cssText = "width:1000px;height:600px";
  document.body.appendChild(host);
  zt = new Zentrove({ el: host, allowUndo: true });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  for (const [n, h] of handlers) appEvents.off(n, h);
  zt.destroy();
  host.remove();
  vi.restoreAllMocks();
});

const map = (): MapData =>
  ({
    nodeData: {
      id: "root",
      topic: "Trip",
      children: [
        { id: "a", topic: "Planning", children: [{ id: "a1", topic: "Budget" }] },
        { id: "b", topic: "Packing" },
      ],
    },
  }) as MapData;

/** Replaces the browser's frames by a list the test runs by hand, until the test ends. */
function stubFrames(): FrameRequestCallback[] {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => frames.push(fn));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => void (frames[id - 1] = () => undefined));
  onTestFinished(() => void vi.unstubAllGlobals());
  return frames;
}

describe("expandNodeWithAi", () => {
  it("adds each line under its named parent, one undo step per node, and ends with editing back on", async () => {
    await zt.init(map());
    ai.configure({ answer: "1,null,Transport\n2,1,Trains, buses and ferries\n3,1,Car hire\n4,,Documents\n", chunkSize: 5 });
    const a = zt.findEle("a").nodeObj;
    const steps = history().size;
    await expandNodeWithAi(a, zt, "  Keep it short  ", new AbortController().signal, 2);

    expect(tree(zt.getData().nodeData)).toEqual({
      topic: "Trip",
      children: [
        { topic: "Planning", children: [{ topic: "Budget" }, { topic: "Transport", children: [{ topic: "Trains, buses and ferries" }, { topic: "Car hire" }] }, { topic: "Documents" }] },
        { topic: "Packing" },
      ],
    });
    expect(history().size - steps).toBe(4);
    expect(events).toEqual(["ai-start", "ai-end"]);
    expect(zt.editable).toBe(true);
    expect(host.querySelector(".loader, .thinking")).toBeNull();
    const outline = "- Trip\n  - Planning <- You Should Insert Sub-Node Here\n    - Budget\n  - Packing\n";
    expect(promptOf(ai.lastRequest!.body)).toBe(buildExpandPrompt("Planning", "  Keep it short  ", outline, 2));
    expect(ai.lastRequest!.headers.authorization).toBe("Bearer sk-test");

    // Undo takes the generated nodes away one at a time.
    zt.undo?.();
    expect(zt.getData().nodeData.children![0].children!.map((c) => c.topic)).toEqual(["Budget", "Transport"]);
  });

  it("drops a repeat of the topic, puts its children and unknown parents under the target, and shows reasoning in the thinking box", async () => {
    await zt.init(map());
    ai.configure({ reasoning: ["Let me think", " about packing"], answer: "1,null,packing\n2,1,Clothes\n3,9,Early\n9,null,Group\n", delayMs: 15 });
    const seen: string[] = [];
    const watcher = new MutationObserver(() => {
      const box = host.querySelector(".thinking");
      if (box && !seen.includes(box.textContent ?? "")) seen.push(box.textContent ?? "");
    });
    watcher.observe(host, { subtree: true, childList: true, characterData: true });
    await expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    watcher.disconnect();
    expect(seen.at(-1)).toBe("Thinking...\nLet me think about packing");
    const packing = zt.getData().nodeData.children![1];
    expect(packing.children!.map((c) => c.topic)).toEqual(["Clothes", "Early", "Group"]);
    expect(promptOf(ai.lastRequest!.body)).toContain("- **Additional Instructions (if any):**   \n");
  });

  it("ends without drawing the map again: the topics stay, every mark goes, nothing stays selected", async () => {
    await zt.init(map());
    const shown = [...host.querySelectorAll(".zt-tpc")];
    // A mark left by a run that was cancelled before this one.
    const stale = document.createElement("span");
    stale.className = "loader";
    zt.findEle("a").appendChild(stale);
    ai.configure({ reasoning: ["Only thinking"], answer: "" });
    await expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    expect(shown.every((tpc) => tpc.isConnected)).toBe(true);
    expect(host.querySelector(".loader, .thinking")).toBeNull();
    expect(zt.currentNodes ?? []).toHaveLength(0);
    expect(events).toEqual(["ai-start", "ai-end"]);

    ai.configure({ answer: "1,null,Clothes\n" });
    await expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    expect(shown.every((tpc) => tpc.isConnected)).toBe(true);
    expect(zt.findEle(zt.getData().nodeData.children![1].children![0].id).textContent).toBe("Clothes");
    expect(zt.currentNodes ?? []).toHaveLength(0);
  });

  // Finding the topic's place forces a layout; after every node that was one more layout a node.
  it("moves the sparkle with its topic once a frame, not after each node", async () => {
    await zt.init(map());
    const frames = stubFrames();
    // The sparkle reads its topic's box (and the canvas, which the line redraw reads too).
    const reads = vi.spyOn(zt.findEle("b").parentElement!, "getBoundingClientRect");
    ai.configure({ answer: "1,null,One\n2,null,Two\n3,1,Three\n4,null,Four\n", chunkSize: 10, delayMs: 100 });
    const run = expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    await vi.waitFor(() => expect(zt.findEle("b").nodeObj.children?.length ?? 0).toBe(2), { interval: 5 });
    // Placed once before the answer; the nodes since then wait for the next frame.
    expect(reads).toHaveBeenCalledTimes(1);
    for (const fn of frames.splice(0)) fn(0);
    expect(reads).toHaveBeenCalledTimes(2);
    await run;
    expect(host.querySelector(".loader")).toBeNull();
    expect(zt.findEle("b").nodeObj.children!.map((c) => c.topic)).toEqual(["One", "Two", "Four"]);
  });

  // Reading the box's height forces a layout of the map around it.
  it("scrolls the reasoning box to its newest line once a frame, not after each piece of text", async () => {
    await zt.init(map());
    const frames = stubFrames();
    const heights = vi.spyOn(Element.prototype, "scrollHeight", "get");
    const pieces = ["One", " two", " three", " four", " five"];
    ai.configure({ reasoning: pieces, answer: "1,null,Clothes\n", delayMs: 0, holdAt: pieces.length });
    const run = expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    await vi.waitFor(() => expect(host.querySelector(".thinking")?.textContent).toBe(`Thinking...\n${pieces.join("")}`), { interval: 5 });
    const box = host.querySelector<HTMLElement>(".thinking")!;
    expect(heights.mock.contexts.filter((c) => c === box)).toHaveLength(0);
    for (const fn of frames.splice(0)) fn(performance.now());
    expect(heights.mock.contexts.filter((c) => c === box)).toHaveLength(1);
    ai.release();
    while (host.querySelector(".loader")) {
      for (const fn of frames.splice(0)) fn(performance.now());
      await sleep(10);
    }
    await run;
    expect(zt.findEle("b").nodeObj.children!.map((c) => c.topic)).toEqual(["Clothes"]);
  });

  // Two nodes that each cost most of the frame's budget would make one long frame of both.
  it("lets the frame in after a node that cost most of the frame's budget", async () => {
    await zt.init(map());
    const frames = stubFrames();
    const order: string[] = [];
    const addChild = zt.addChild;
    zt.addChild = async function (this: Zentrove, ...args: Parameters<Zentrove["addChild"]>) {
      void addChild.apply(this, args);
      // A frame is drawn as the node goes in, and its work since costs more than half the budget.
      for (const fn of frames.splice(0)) fn(performance.now());
      order.push("node");
      void nextTask().then(() => order.push("task"));
      const end = performance.now() + PAINT_BUDGET_MS * 0.55;
      while (performance.now() < end);
    };
    ai.configure({ answer: "1,null,One\n2,null,Two\n3,null,Three\n", chunkSize: 1000, delayMs: 0 });
    await expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    await nextTask();
    expect(order).toEqual(["node", "task", "node", "task", "node", "task"]);
    expect(zt.findEle("b").nodeObj.children!.map((c) => c.topic)).toEqual(["One", "Two", "Three"]);
  });

  it("grows a collapsed target under the right parents", async () => {
    const data = map();
    data.nodeData.children![0].expanded = false;
    await zt.init(data);
    ai.configure({ answer: "1,null,Costs\n2,1,Fuel\n" });
    await expandNodeWithAi(zt.findEle("a").nodeObj, zt, undefined, new AbortController().signal);
    expect(tree(zt.getData().nodeData.children![0])).toEqual({ topic: "Planning", children: [{ topic: "Budget" }, { topic: "Costs", children: [{ topic: "Fuel" }] }] });
    expect(zt.findEle(zt.getData().nodeData.children![0].children![1].children![0].id)).toBeTruthy();
  });

  it.each([
    ["a provider's 401 body", { status: 401, errorBody: '{"error":{"message":"bad key"}}' }, '{"error":{"message":"bad key"}} Please check AI settings'],
    ["a server error", { status: 500, errorBody: "overloaded" }, "overloaded Please check AI settings"],
  ])("shows %s with the settings hint and gives editing back", async (_name, script, text) => {
    await zt.init(map());
    ai.configure(script);
    const error = vi.spyOn(toast, "error");
    await expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    expect(error).toHaveBeenCalledWith(text);
    expect(events).toEqual(["ai-start", "ai-end"]);
    expect(zt.editable).toBe(true);
    expect(host.querySelector(".loader")).toBeNull();
  });

  it("keeps the nodes added before a broken connection", async () => {
    await zt.init(map());
    ai.configure({ answer: "1,null,One\n2,null,Two\n3,null,Three\n", chunkSize: 8, breakAfter: 3 });
    const error = vi.spyOn(toast, "error");
    await expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    expect(error).toHaveBeenCalledTimes(1);
    expect(zt.getData().nodeData.children![1].children!.map((c) => c.topic)).toEqual(["One", "Two"]);
    expect(events).toEqual(["ai-start", "ai-end"]);
  });

  it("a map that replaced the open one during the run: the toast says the topic is gone, with no settings hint", async () => {
    await zt.init(map());
    ai.configure({ answer: "1,null,One\n2,null,Two\n3,null,Three\n" });
    const error = vi.spyOn(toast, "error");
    // Right after the first node, as a map pushed by the cloud web application replaces the open one.
    const add = zt.addChild.bind(zt);
    vi.spyOn(zt, "addChild").mockImplementationOnce((...args: Parameters<Zentrove["addChild"]>) => {
      const added = add(...args);
      zt.refresh({ nodeData: { id: "other", topic: "Pushed" } } as MapData);
      return added;
    });
    await expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    expect(error.mock.calls).toEqual([['The topic "Packing" is no longer on the map']]);
    expect(events).toEqual(["ai-start", "ai-end"]);
    expect(zt.editable).toBe(true);
  });

  it("a target that is not on the map: asks for a node, with no settings hint", async () => {
    await zt.init(map());
    const error = vi.spyOn(toast, "error");
    await expandNodeWithAi({ id: "gone", topic: "Gone" } as NodeObj, zt, undefined, new AbortController().signal);
    expect(error.mock.calls).toEqual([["Please select a node."]]);
    expect(ai.requests).toHaveLength(0);
    expect(events).toEqual(["ai-start", "ai-end"]);
  });

  it("not signed in with the hosted default: sends nothing, asks to log in, editing back on", async () => {
    signOutOfModels();
    await zt.init(map());
    const error = vi.spyOn(toast, "error");
    await expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, new AbortController().signal);
    expect(ai.requests).toHaveLength(0);
    expect(error).toHaveBeenCalledWith("Please log in to your Zentrove account, or configure your own AI API Key in settings Please check AI settings");
    expect(events).toEqual(["ai-start", "ai-end"]);
    expect(zt.editable).toBe(true);
  });

  it("cancelled mid-stream: no further nodes, no message, no end", async () => {
    await zt.init(map());
    ai.configure({ answer: "1,null,One\n2,null,Two\n3,null,Three\n4,null,Four\n", chunkSize: 4, delayMs: 40 });
    const controller = new AbortController();
    const error = vi.spyOn(toast, "error");
    const run = expandNodeWithAi(zt.findEle("b").nodeObj, zt, undefined, controller.signal);
    const packing = () => zt.getData().nodeData.children![1].children ?? [];
    for (let i = 0; i < 100 && packing().length === 0; i++) await sleep(10);
    controller.abort();
    await run;
    const count = packing().length;
    await sleep(400);
    expect(count).toBeGreaterThan(0);
    expect(count).toBeLessThan(4);
    expect(packing()).toHaveLength(count);
    expect(error).not.toHaveBeenCalled();
    expect(events).toEqual(["ai-start"]);
    expect(zt.editable).toBe(false);
  });
});

describe("generateFromDocument", () => {
  const placeholder = { nodeData: { id: "0", topic: "Loading..." } } as MapData;
  const answer = [
    "- Quarterly report",
    "  - Revenue [^rev]",
    "    - North grew 12%",
    "    - South flat",
    "    - }:2 Growth came from the north",
    "  - Costs [^cost]",
    "    - > [^rev] >-funds-> [^cost]",
    "    - Hiring",
    "",
  ].join("\n");

  it("rebuilds the map while the answer streams, applies the final text, saves once and leaves no undo step", async () => {
    await zt.init(placeholder);
    zt.disableEdit();
    ai.configure({ reasoning: ["Reading the report"], answer, chunkSize: 12, delayMs: 30 });
    const rebuilds: string[] = [];
    zt.bus.addListener("refresh", () => rebuilds.push(zt.nodeData.topic));
    let startedWithRebuilds = -1;
    const outcome = await generateFromDocument("# Quarterly report\n", zt, new AbortController().signal, () => (startedWithRebuilds = rebuilds.length));

    expect(outcome).toEqual({ started: true });
    // Told once the stream opened, before anything of the answer was drawn.
    expect(startedWithRebuilds).toBe(0);
    expect(promptOf(ai.lastRequest!.body)).toBe(buildDocumentPrompt("# Quarterly report\n"));
    expect(rebuilds.length).toBeGreaterThan(1);
    const expected = plaintextToMap(answer);
    expect(tree(zt.getData().nodeData)).toEqual(tree(expected.nodeData));
    const data = zt.getData();
    expect(data.summaries).toHaveLength(1);
    expect(data.arrows).toHaveLength(1);
    expect(data.arrows![0].from).toBe(data.nodeData.children![0].id);
    expect(events).toEqual(["ai-start", "saveMindMap", "ai-end"]);
    expect(zt.editable).toBe(true);
    expect(host.querySelector(".loader, .thinking-container")).toBeNull();
    expect(history().canUndo).toBe(false);
  });

  it("hangs several top-level lines under a made root", async () => {
    await zt.init(placeholder);
    ai.configure({ answer: "- One\n- Two\n" });
    await generateFromDocument("x", zt, new AbortController().signal);
    expect(tree(zt.getData().nodeData)).toEqual({ topic: "Root", children: [{ topic: "One" }, { topic: "Two" }] });
  });

  it("a stream broken after part of the map: the settings hint, and the partial map is saved", async () => {
    await zt.init(placeholder);
    ai.configure({ answer, chunkSize: 20, breakAfter: 3, delayMs: 250 });
    const error = vi.spyOn(toast, "error");
    await generateFromDocument("x", zt, new AbortController().signal);
    expect(error).toHaveBeenCalledWith("Please check AI settings");
    expect(zt.nodeData.topic).toBe("Quarterly report");
    expect(events).toEqual(["ai-start", "saveMindMap", "ai-end"]);
  });

  it.each([
    ["a failed answer", { status: 402, errorBody: "no balance" }, ["Please check AI settings"]],
    ["an empty answer", { answer: "" }, ["An error occurred", { description: "Please check AI settings" }]],
    ["an answer of blanks", { answer: "  \n\n " }, ["An error occurred", { description: "Please check AI settings" }]],
  ])("%s leaves the placeholder unsaved and says so", async (_name, script, toastArgs) => {
    await zt.init(placeholder);
    zt.disableEdit();
    ai.configure(script);
    const error = vi.spyOn(toast, "error");
    await generateFromDocument("x", zt, new AbortController().signal);
    expect(error).toHaveBeenCalledWith(...toastArgs);
    expect(zt.nodeData.topic).toBe("Loading...");
    expect(events).toEqual(["ai-start", "ai-end"]);
    expect(zt.editable).toBe(true);
  });

  it("not signed in with the hosted default: the login message, nothing sent or saved, editing on", async () => {
    signOutOfModels();
    await zt.init(placeholder);
    zt.disableEdit();
    const error = vi.spyOn(toast, "error");
    const started = vi.fn();
    expect(await generateFromDocument("x", zt, new AbortController().signal, started)).toEqual({ started: false });
    expect(started).not.toHaveBeenCalled();
    expect(ai.requests).toHaveLength(0);
    expect(error).toHaveBeenCalledWith("Please log in to your Zentrove account, or configure your own AI API Key in settings");
    expect(events).toEqual(["ai-start", "ai-end"]);
    expect(zt.editable).toBe(true);
  });

  it("cancelled mid-stream: no further rebuild, no save, no message, no end", async () => {
    await zt.init(placeholder);
    zt.disableEdit();
    const lines = Array.from({ length: 30 }, (_, i) => `  - Point ${i}`).join("\n");
    ai.configure({ answer: `- Notes\n${lines}\n`, chunkSize: 10, delayMs: 20 });
    const controller = new AbortController();
    const error = vi.spyOn(toast, "error");
    const run = generateFromDocument("x", zt, controller.signal);
    for (let i = 0; i < 200 && zt.nodeData.topic !== "Notes"; i++) await sleep(10);
    controller.abort();
    await run;
    const shown = JSON.stringify(zt.getData().nodeData);
    await sleep(500);
    expect(JSON.stringify(zt.getData().nodeData)).toBe(shown);
    expect((zt.nodeData.children ?? []).length).toBeLessThan(30);
    expect(events).toEqual(["ai-start"]);
    expect(error).not.toHaveBeenCalled();
  });
});
