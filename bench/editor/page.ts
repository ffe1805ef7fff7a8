//! In-page side of the editor benchmark, bundled into one script and run in the real window: the
//! editor's first paint, Ctrl+S and one add-child timed inside the page, and the engine alone
//! loading the same data on a host of its own and adding the same child by the same keys.

import type { Zentrove } from "@engine/index";
import type { MapData } from "@engine/types";
import { aloneEngine, engineHost, painted } from "./engineAlone";

/**
 * Resolves once the next frame has been drawn: a frame callback runs before that frame's style,
 * layout and paint, a task it posts runs after them.
 */
const drawn = () =>
  new Promise<void>((r) =>
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => r();
      ch.port2.postMessage(null);
    }),
  );
function until(test: () => boolean, what: string, timeoutMs = 120_000): Promise<void> {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const step = () => {
      if (test()) return resolve();
      if (performance.now() - started > timeoutMs) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(step, 0);
    };
    step();
  });
}

/**
 * Resolves in the turn in which the map in the container that `find` answers is first shown whole:
 * its `nodes` topics in and the container no longer hidden for the first layout (the engine shows
 * it at the end of its start-up). Both sides wait for their map this way, so that each counts its
 * frames from the same moment: a poll between tasks saw the editor's map only once a frame had
 * passed, and then timed one frame (and the history's first record) more than the engine's.
 */
function mapShown(find: () => HTMLElement | null, nodes: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const isShown = () => {
      const container = find();
      return !!container && container.style.opacity !== "0" && container.getElementsByClassName("zt-tpc").length >= nodes;
    };
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error("timed out waiting for the map"));
    }, 120_000);
    // A mutation observer's callback runs before the turn that changed the page ends, and so before
    // any frame after it.
    const observer = new MutationObserver(() => {
      if (!isShown()) return;
      observer.disconnect();
      clearTimeout(timer);
      resolve();
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
  });
}

/** How many topics a map's tree holds. */
function countNodes(node: { children?: unknown[] }): number {
  let n = 1;
  for (const child of (node.children ?? []) as { children?: unknown[] }[]) n += countNodes(child);
  return n;
}

const saveState = () => document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") ?? null;

/** Opens the editor on `id` from wherever the page is; ms from the navigation to the painted map. */
async function editorFirstPaint(id: string, nodes: number): Promise<number> {
  const shown = mapShown(() => document.querySelector("#map > .map-container"), nodes);
  const t0 = performance.now();
  history.pushState({}, "", `/edit?id=${encodeURIComponent(id)}`);
  dispatchEvent(new PopStateEvent("popstate"));
  await shown;
  await painted();
  return performance.now() - t0;
}

const cards = () => Array.from(document.querySelectorAll('[data-testid="map-card"]'));

/**
 * Waits until the library shows every card's picture: a card drawing one holds a hidden engine and
 * takes the page's time in slices, which the side measured next would pay for.
 */
async function libraryIdle(): Promise<void> {
  await until(() => {
    const list = cards();
    return list.length > 0 && list.every((c) => c.querySelector('[data-testid="card-picture"]') && !c.querySelector('[data-testid="card-spinner"]'));
  }, "the cards' pictures", 300_000);
  await painted();
}

/**
 * Waits until the library is in the middle of the picture of the card of `id`, a map of `nodes`
 * topics: its hidden engine drawn and the picture begun a moment ago.
 */
async function libraryDrawing(id: string, nodes: number): Promise<void> {
  const host = () => document.querySelector(`[data-testid="map-card"][data-map-id="${CSS.escape(id)}"] .map-card-host`);
  await until(() => (host()?.querySelectorAll(".zt-tpc").length ?? 0) >= nodes, "the card's hidden engine");
  await new Promise((r) => setTimeout(r, 500));
  if (!document.querySelector('[data-testid="card-spinner"]')) throw new Error("the card's picture was made before the editor opened");
}

/** Leaves the editor for the library page. */
async function leave(): Promise<void> {
  history.pushState({}, "", "/maps");
  dispatchEvent(new PopStateEvent("popstate"));
  await until(() => !document.querySelector('[data-testid="editor-page"]'), "the library");
  await painted();
}

/** One call through the core's channel, as the page's channel script made it. */
interface ChannelCall {
  command: string;
  bytes: number;
  start: number;
  end: number;
}

let calls: ChannelCall[] | null = null;
const sendRequest = window.fetch.bind(window);
// Every call of the channel is a request on its own scheme: timing those shows where a save waits.
window.fetch = function (input: RequestInfo | URL, init?: RequestInit) {
  const url = String(input instanceof Request ? input.url : input);
  const record = calls;
  if (!record || !url.startsWith("ipc:")) return sendRequest(input, init);
  const body = init?.body;
  const head = typeof body === "string" ? body.slice(0, 300) : body instanceof Uint8Array ? new TextDecoder().decode(body.subarray(0, 300)) : "";
  // A call with a byte body carries its head in the address instead.
  const command = /"(?:command|event)":"([^"]+)"/.exec(head)?.[1] ?? /"command":"([^"]+)"/.exec(decodeURIComponent(url))?.[1] ?? url;
  const bytes = typeof body === "string" ? body.length : body instanceof Uint8Array ? body.byteLength : 0;
  const call: ChannelCall = { command, bytes, start: performance.now(), end: 0 };
  const answer = sendRequest(input, init);
  void answer.then(
    () => (call.end = performance.now()),
    () => (call.end = performance.now()),
  );
  record.push(call);
  return answer;
};

/** What a save took: the whole, the key handler's own turn, and the channel calls it made. */
interface SaveTiming {
  total: number;
  handler: number;
  channel: { command: string; bytes: number; start: number; ms: number }[];
}

/** Ctrl+S on the open map; ms until the Save button shows the saved mark, with its channel calls. */
async function editorSave(): Promise<SaveTiming> {
  calls = [];
  const t0 = performance.now();
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "s", code: "KeyS", ctrlKey: true, bubbles: true, cancelable: true }));
  const handler = performance.now() - t0;
  await until(() => saveState() === "saved", "the saved mark");
  const total = performance.now() - t0;
  const made = calls;
  calls = null;
  return { total, handler, channel: made.map((c) => ({ command: c.command, bytes: c.bytes, start: c.start - t0, ms: (c.end || performance.now()) - c.start })) };
}

/**
 * The floor under a save of `data`: its two-space text made once and written once through the
 * channel to a scratch file as its UTF-8 bytes (as the save sends a map file), with nothing else
 * around it. ms of the text and of the write.
 */
async function bareWrite(data: MapData): Promise<{ text: number; write: number }> {
  const channel = (window as unknown as { __ZENTROVE_IPC__: { invoke(c: string, a: unknown): Promise<unknown> } }).__ZENTROVE_IPC__;
  const t0 = performance.now();
  const text = JSON.stringify({ id: "bench", createdAt: 1, updatedAt: 2, content: data }, null, 2);
  const t1 = performance.now();
  // Base directory 14: the application data folder, beside the maps.
  await channel.invoke("plugin:fs|write_file", { path: "bench-floor.tmp", options: { baseDir: 14 }, data: new TextEncoder().encode(text) });
  const t2 = performance.now();
  await channel.invoke("plugin:fs|remove", { path: "bench-floor.tmp", options: { baseDir: 14 } });
  return { text: t1 - t0, write: t2 - t1 };
}

/**
 * What one add took: until the frame that shows the new topic, the key handler's own turn, and the
 * longest the page was held at a time (no task of the page could run) from the key until two frames
 * after that one.
 */
interface AddTiming {
  painted: number;
  handler: number;
  held: number;
}

/**
 * Watches how long the page is held at a time: a chain of tasks, each posting the next; the longest
 * gap between two is the longest the page could not answer. Answers the function that stops it.
 */
function holdWatch(): () => number {
  let last = performance.now();
  let longest = 0;
  let on = true;
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (on) ch.port2.postMessage(null);
  };
  ch.port2.postMessage(null);
  return () => {
    on = false;
    return Math.max(longest, performance.now() - last);
  };
}

/**
 * Tab on the selected topic of the map in `container`: ms until the frame that shows its new child,
 * the key handler's own turn and the longest hold. Leaves the new topic's editing again afterwards.
 */
async function tabAddChild(container: HTMLElement): Promise<AddTiming> {
  const count = () => container.querySelectorAll(".zt-tpc").length;
  const before = count();
  const stop = holdWatch();
  const t0 = performance.now();
  container.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", code: "Tab", bubbles: true, cancelable: true }));
  const handler = performance.now() - t0;
  await until(() => count() > before, "the new child");
  await drawn();
  const painted = performance.now() - t0;
  // The work an add leaves for after its frame (its history step, the panels) holds the page too.
  await painted2();
  const held = stop();
  (document.activeElement as HTMLElement | null)?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true }));
  return { painted, handler, held };
}

/** Two more drawn frames. */
async function painted2(): Promise<void> {
  await drawn();
  await drawn();
}

/**
 * ArrowRight from the selected root: the middle main topic of the right side, which the engine
 * glides into view. Both sides add their child under it, so they run the same operation on the same
 * branch (a child of the root would be a new main topic, which moves every branch). Answers its id.
 */
async function stepToMainTopic(container: HTMLElement): Promise<string> {
  container.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", code: "ArrowRight", bubbles: true, cancelable: true }));
  await new Promise((r) => setTimeout(r, 1000));
  await painted();
  const id = container.querySelector<HTMLElement>(".zt-tpc.selected")?.dataset.nodeid;
  if (!id) throw new Error("no topic selected");
  return id;
}

/**
 * On the editor after its add-child: ArrowLeft up to the root (the new child, its main topic, the
 * root; the engine glides each into view), then Tab, a new main topic.
 */
async function editorAddMainTopic(): Promise<AddTiming> {
  const container = document.querySelector("#map .map-container") as HTMLElement;
  const rootSelected = () => !!container.querySelector(".zt-root .zt-tpc.selected");
  for (let i = 0; i < 4 && !rootSelected(); i++) {
    container.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", code: "ArrowLeft", bubbles: true, cancelable: true }));
    await new Promise((r) => setTimeout(r, 600));
  }
  if (!rootSelected()) throw new Error("the root is not selected");
  await new Promise((r) => setTimeout(r, 600));
  await painted();
  return tabAddChild(container);
}

/**
 * Ctrl+Z on the editor until the map has `nodes` topics again: the bench's next round finds the
 * same map (a new main topic changes which main topics are on the right side).
 */
async function editorUndoTo(nodes: number): Promise<void> {
  const container = document.querySelector("#map .map-container") as HTMLElement;
  const count = () => container.querySelectorAll(".zt-tpc").length;
  for (let i = 0; i < 4 && count() > nodes; i++) {
    const before = count();
    container.dispatchEvent(new KeyboardEvent("keydown", { key: "z", code: "KeyZ", ctrlKey: true, bubbles: true, cancelable: true }));
    await until(() => count() < before, "the undo");
    await painted();
  }
  if (count() !== nodes) throw new Error(`the map has ${count()} topics after the undo, not ${nodes}`);
}

/** On the editor, whose root the bench clicked: to the main topic, then Tab. */
async function editorAddChild(): Promise<AddTiming & { id: string }> {
  const container = document.querySelector("#map .map-container") as HTMLElement;
  const id = await stepToMainTopic(container);
  return { id, ...(await tabAddChild(container)) };
}

let alone: { zt: Zentrove; host: HTMLElement } | null = null;

/** The engine alone, on a host of its own over the page: ms from creation to the painted map. */
async function engineFirstPaint(data: MapData): Promise<number> {
  engineClose();
  const { host, el } = engineHost();
  await painted();
  const copy = JSON.parse(JSON.stringify(data)) as MapData;
  const shown = mapShown(() => el.querySelector(":scope > .map-container"), countNodes(copy.nodeData));
  const t0 = performance.now();
  const zt = aloneEngine(el);
  const started = zt.init(copy);
  await shown;
  await started;
  await painted();
  const ms = performance.now() - t0;
  alone = { zt, host };
  return ms;
}

/** On the engine alone, from its selected root: to the main topic, then Tab. */
async function engineAddChild(): Promise<AddTiming & { id: string }> {
  if (!alone) throw new Error("no engine");
  const { zt } = alone;
  zt.selectNode(zt.findEle(zt.nodeData.id));
  await painted();
  const id = await stepToMainTopic(zt.container);
  return { id, ...(await tabAddChild(zt.container)) };
}

/** On the engine alone: the root selected, then Tab, a new main topic. */
async function engineAddMainTopic(): Promise<AddTiming> {
  if (!alone) throw new Error("no engine");
  const { zt } = alone;
  zt.selectNode(zt.findEle(zt.nodeData.id));
  await painted();
  return tabAddChild(zt.container);
}

function engineClose(): void {
  if (!alone) return;
  alone.zt.destroy();
  alone.host.remove();
  alone = null;
}

/** A node of the bench's maps, as the bare page builds it. */
interface TreeNode {
  topic: string;
  children?: TreeNode[];
}

/**
 * The floor of an add in this web view: a bare page of the map's tree as nested elements (each a
 * box with its text, in a shadow root that none of the program's style sheets reach, over the
 * program's page), and one element added where the editor adds, timed as the editor's add is: to
 * the drawn frame that shows it. `under` "main": under the middle main topic (an add-child);
 * "root": under the root, after its last child (a new main topic).
 */
async function bareAdd(tree: TreeNode, under: "main" | "root"): Promise<number> {
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;inset:0;z-index:100;background:#fff;overflow:auto";
  const root = host.attachShadow({ mode: "open" });
  const style = document.createElement("style");
  style.textContent = ".n{display:flex;align-items:center}.k{display:flex;flex-direction:column;margin-left:30px}.t{padding:4px 8px;margin:5px 0;border:1px solid #999;border-radius:5px;font:14px sans-serif;max-width:400px}";
  root.appendChild(style);
  const box = (topic: string) => {
    const n = document.createElement("div");
    n.className = "n";
    const t = document.createElement("div");
    t.className = "t";
    t.textContent = topic;
    const k = document.createElement("div");
    k.className = "k";
    n.append(t, k);
    return { n, k };
  };
  const build = (node: TreeNode) => {
    const b = box(node.topic);
    for (const c of node.children ?? []) b.k.appendChild(build(c).n);
    return b;
  };
  const top = build(tree);
  root.appendChild(top.n);
  document.body.appendChild(host);
  await painted();
  await new Promise((r) => setTimeout(r, 300));
  await painted();
  const mains = Array.from(top.k.children) as HTMLElement[];
  const at = under === "root" ? top.k : (mains[Math.floor(mains.length / 2)]?.lastElementChild as HTMLElement | null) ?? top.k;
  const t0 = performance.now();
  at.appendChild(box("New Topic").n);
  await drawn();
  const ms = performance.now() - t0;
  host.remove();
  return ms;
}

declare global {
  interface Window {
    __ztEditorBench?: Record<string, (...args: never[]) => unknown>;
  }
}
window.__ztEditorBench = { editorFirstPaint, leave, libraryIdle, libraryDrawing, editorSave, bareWrite, editorAddChild, editorAddMainTopic, editorUndoTo, engineFirstPaint, engineAddChild, engineAddMainTopic, engineClose, bareAdd };
