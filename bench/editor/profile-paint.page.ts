//! In-page side of profile-paint.mjs: the editor benchmark's page module (its first paints, as the
//! benchmark times them), plus a trace of one first paint: what showed in the page and when (the
//! editor page, the engine's container, its topics, the map shown), every call through the core's
//! channel, each frame's callbacks, and the spans in which the main thread ran something other than
//! the trace's own chain of tasks. Times are on the wall clock (ms since the epoch), so that the
//! caller can lay the web process's CPU time over them.

import "./page";

interface Mark {
  t: number;
  what: string;
}
interface Span {
  t: number;
  ms: number;
}
interface Trace {
  start: number;
  end: number;
  marks: Mark[];
  busy: Span[];
  frames: number[];
  calls: { t: number; ms: number; command: string }[];
}

const wall = () => performance.timeOrigin + performance.now();
// A gap of this length between two tasks of the trace's chain counts as the main thread busy.
const BUSY_GAP_MS = 3;

type Bench = Record<string, (...args: unknown[]) => Promise<unknown>>;
const bench = () => (window as unknown as { __ztEditorBench: Bench }).__ztEditorBench;

let trace: Trace | null = null;

function mark(what: string): void {
  trace?.marks.push({ t: wall(), what });
}

const sendRequest = window.fetch;
window.fetch = function (this: unknown, input: RequestInfo | URL, init?: RequestInit) {
  const answer = sendRequest.call(this, input, init);
  const record = trace;
  const url = String(input instanceof Request ? input.url : input);
  const loopback = url.startsWith("http://127.0.0.1");
  if (!record || !(url.startsWith("ipc:") || loopback)) return answer;
  const body = init?.body;
  const headers = (init?.headers ?? {}) as Record<string, string>;
  // A read over the shell's loopback endpoint names its file in a header.
  const head = loopback ? `{"command":"loopback${new URL(url).pathname}",${decodeURIComponent(headers["X-Zentrove-Args"] ?? "").slice(1, 300)}` : typeof body === "string" ? body.slice(0, 300) : "";
  const command = /"(?:command|event)":"([^"]+)"/.exec(head)?.[1] ?? /"command":"([^"]+)"/.exec(decodeURIComponent(url))?.[1] ?? url;
  const path = /"path":"([^"]{0,60})/.exec(head)?.[1] ?? "";
  const t = wall();
  const done = () => record.calls.push({ t, ms: wall() - t, command: path ? `${command} ${path}` : command });
  void answer.then(done, done);
  return answer;
} as typeof window.fetch;

/** Starts a trace: DOM milestones, busy spans and frames until `stopTrace`. */
function startTrace(): void {
  const tr: Trace = { start: wall(), end: 0, marks: [], busy: [], frames: [], calls: [] };
  trace = tr;
  let last = performance.now();
  const ping = new MessageChannel();
  ping.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > BUSY_GAP_MS) tr.busy.push({ t: performance.timeOrigin + last, ms: now - last });
    last = now;
    if (trace === tr) ping.port2.postMessage(null);
  };
  ping.port2.postMessage(null);
  const onFrame = () => {
    if (trace !== tr) return;
    tr.frames.push(wall());
    requestAnimationFrame(onFrame);
  };
  requestAnimationFrame(onFrame);
  const seen = new Set<string>();
  const once = (what: string) => {
    if (seen.has(what)) return;
    seen.add(what);
    mark(what);
  };
  const observer = new MutationObserver((records) => {
    if (trace !== tr) return observer.disconnect();
    for (const r of records) {
      if (r.type === "attributes") {
        const el = r.target as HTMLElement;
        if (el.classList.contains("map-container") && el.style.opacity === "0") once("map hidden for its first layout");
        if (el.classList.contains("map-container") && el.style.opacity === "" && seen.has("map hidden for its first layout")) once("map shown (init's end)");
        continue;
      }
      for (const n of Array.from(r.addedNodes)) {
        if (!(n instanceof HTMLElement)) continue;
        if (n.dataset.testid === "editor-page" || n.querySelector?.('[data-testid="editor-page"]')) once("editor page in the document");
        if (n.classList.contains("map-container")) once("engine's container in the document");
        if (n.classList.contains("zt-main") || n.classList.contains("zt-root") || n.querySelector?.(".zt-tpc")) once("topics in the document");
      }
      for (const n of Array.from(r.removedNodes)) {
        if (n instanceof HTMLElement && n.querySelector?.('[data-testid="map-card"]')) once("library cards removed");
      }
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
}

function stopTrace(): Trace {
  const tr = trace!;
  tr.end = wall();
  trace = null;
  return tr;
}

interface Sampler {
  __enableSamplingProfiler?: () => void;
  __disableSamplingProfiler?: () => void;
  __dumpAndClearSamplingProfilerSamples?: (prefix?: string) => string;
}
const sampler = globalThis as unknown as Sampler;

/** One side's first paint, traced: "editor" (from the library, as the benchmark) or "engine". */
async function traced(side: "editor" | "engine", id: string, nodes: number, data: unknown, sample: boolean): Promise<{ ms: number; trace: Trace; samples: string | null; marker: Span | null }> {
  let marker: Span | null = null;
  if (sample && sampler.__enableSamplingProfiler) {
    sampler.__enableSamplingProfiler();
    marker = samplerMarker();
  }
  startTrace();
  const ms = (side === "editor" ? await bench().editorFirstPaint(id, nodes) : await bench().engineFirstPaint(data)) as number;
  const tr = stopTrace();
  let samples: string | null = null;
  if (sample && sampler.__dumpAndClearSamplingProfilerSamples) {
    // Stopped first: samples of the dump itself would open the next side's samples.
    sampler.__disableSamplingProfiler?.();
    samples = sampler.__dumpAndClearSamplingProfilerSamples("zt-paint-samples");
  }
  return { ms, trace: tr, samples, marker };
}

/**
 * A span of 30 ms spent in a function of its own, on the wall clock: the sampler's timestamps run on
 * a clock of their own, which the caller lines up with this span's samples.
 */
/** A span of 30 ms of script alone, on the wall clock: the first samples of the sampler, whose clock is its own. */
function samplerMarker(): Span {
  const t = wall();
  const end = performance.now() + 30;
  while (performance.now() < end);
  return { t, ms: wall() - t };
}

type Channel = { invoke(command: string, args: unknown): Promise<unknown> };
const channel = () => (window as unknown as { __ZENTROVE_IPC__: Channel }).__ZENTROVE_IPC__;

/**
 * The map file read each way the page can, in turn, `rounds` times: as text over the channel and
 * parsed (what the editor does), and as bytes (which come over the shell's loopback endpoint),
 * decoded and parsed. ms of each way's rounds, to the parsed map.
 */
async function reads(id: string, rounds: number): Promise<Record<string, number[]>> {
  const args = { path: `maps/${id}`, options: { baseDir: 14 } };
  const out: Record<string, number[]> = { text: [], bytes: [] };
  for (let i = 0; i < rounds; i++) {
    for (const way of i % 2 ? ["bytes", "text"] : ["text", "bytes"]) {
      await new Promise((r) => setTimeout(r, 100));
      const t = performance.now();
      if (way === "text") JSON.parse((await channel().invoke("plugin:fs|read_text_file", args)) as string);
      else JSON.parse(new TextDecoder().decode((await channel().invoke("plugin:fs|read_file", args)) as Uint8Array));
      out[way].push(performance.now() - t);
    }
  }
  return out;
}

declare global {
  interface Window {
    __ztProfilePaint?: Record<string, (...args: never[]) => unknown>;
  }
}
window.__ztProfilePaint = { traced, wall, reads };

