//! In-page side of profile-add.mjs: one add-child on the engine alone in the real window, timed hop
//! by hop (the engine's steps, the layout reads that took long, the main thread's busy spans between
//! tasks, the frames after it), and the cost of the style and layout that single kinds of writes
//! leave for the next read.

import { Zentrove } from "@engine/index";
import type { MapData } from "@engine/types";
import { aloneEngine, engineHost, frame, painted } from "./engineAlone";

/** One timed hop: when it began (ms after the key), what it was, how long it took. */
interface Hop {
  t: number;
  what: string;
  ms: number;
}

let hops: Hop[] | null = null;
let t0 = 0;
const hop = (what: string, start: number) => hops?.push({ t: start - t0, what, ms: performance.now() - start });

/** Where a read was made from: the nearest frames of the (minified) stack. */
function caller(): string {
  const lines = (new Error().stack ?? "").split("\n").slice(3, 6);
  return lines.map((l) => l.trim().replace(/@.*\//, "@").slice(0, 50)).join(" < ");
}

// A read that forces style or layout takes long; quick ones are left out.
const SLOW_READ_MS = 1;

function timeGetter(proto: object, name: string): void {
  const d = Object.getOwnPropertyDescriptor(proto, name);
  if (!d?.get) return;
  const get = d.get;
  Object.defineProperty(proto, name, {
    ...d,
    get(this: unknown) {
      if (!hops) return get.call(this);
      const s = performance.now();
      const v = get.call(this);
      if (performance.now() - s > SLOW_READ_MS) hop(`  read ${name} ${caller()}`, s);
      return v;
    },
  });
}

function timeMethod(owner: object, name: string, label = name): void {
  const o = owner as Record<string, (...a: unknown[]) => unknown>;
  const f = o[name];
  o[name] = function (this: unknown, ...a: unknown[]) {
    if (!hops) return f.apply(this, a);
    const s = performance.now();
    const v = f.apply(this, a);
    if (performance.now() - s > SLOW_READ_MS) hop(`  ${label} ${caller()}`, s);
    return v;
  };
}

for (const n of ["offsetTop", "offsetLeft", "offsetWidth", "offsetHeight"]) timeGetter(HTMLElement.prototype, n);
timeMethod(Element.prototype, "getBoundingClientRect");
timeMethod(HTMLElement.prototype, "focus");
timeMethod(window, "getComputedStyle");

// The engine's steps of an add, each timed whole.
const steps = ["addChild", "createWrapper", "linkDiv", "editTopic", "selectNode", "scrollIntoView"];
for (const n of steps) {
  const p = Zentrove.prototype as unknown as Record<string, (...a: unknown[]) => unknown>;
  const f = p[n];
  p[n] = function (this: unknown, ...a: unknown[]) {
    const s = performance.now();
    try {
      return f.apply(this, a);
    } finally {
      hop(`zt.${n}`, s);
    }
  };
}

let alone: { zt: Zentrove; host: HTMLElement } | null = null;

/** A fresh engine alone over the page, drawn. */
async function setup(data: MapData, extraCss = ""): Promise<number> {
  document.getElementById("zt-profile-css")?.remove();
  if (extraCss) {
    // A style tried against the engine's own, for one run.
    const style = document.createElement("style");
    style.id = "zt-profile-css";
    style.textContent = extraCss;
    document.head.appendChild(style);
  }
  if (alone) {
    alone.zt.destroy();
    alone.host.remove();
  }
  const { host, el } = engineHost();
  const zt = aloneEngine(el);
  const copy = JSON.parse(JSON.stringify(data)) as MapData;
  const start = performance.now();
  await zt.init(copy);
  await painted();
  alone = { zt, host };
  return performance.now() - start;
}

/** The root selected and drawn. */
async function toRoot(zt: Zentrove): Promise<void> {
  zt.selectNode(zt.findEle(zt.nodeData.id));
  await painted();
}

/** A second for a glide to end, then a frame drawn. */
async function settle(): Promise<void> {
  await new Promise((r) => setTimeout(r, 1000));
  await painted();
}

/** From the root to the middle main topic of the right side (as the editor bench does). */
async function toMainTopic(zt: Zentrove): Promise<void> {
  await toRoot(zt);
  zt.container.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", code: "ArrowRight", bubbles: true, cancelable: true }));
  await settle();
}

// How long the page is watched after the key, and the shortest gap between two tasks that counts
// as the main thread busy outside the page's own code.
const WATCH_MS = 600;
const BUSY_GAP_MS = 8;

/** The selected topic's middle child. */
function middleChild(zt: Zentrove) {
  const kids = zt.currentNode!.nodeObj.children ?? [];
  return zt.findEle(kids[Math.floor(kids.length / 2)].id);
}

/**
 * One edit on the selected main topic, timed: "tab" (Tab: a new child with its editor), "plain"
 * (addChild with a node: no editor), "leaf" (the same under the selected topic's middle child, a leaf
 * on the wide map), "colour" (one topic's colour: a control that moves nothing), "root" (Tab on the
 * root: a new main topic with its editor).
 * Answers the hops until the third frame after it, and undoes it.
 */
async function editOnce(mode: "tab" | "plain" | "leaf" | "colour" | "root"): Promise<Hop[]> {
  const { zt } = alone!;
  if (mode === "root") {
    await toRoot(zt);
    await settle();
  } else await toMainTopic(zt);
  hops = [];
  t0 = performance.now();
  if (mode === "tab" || mode === "root") zt.container.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", code: "Tab", bubbles: true, cancelable: true }));
  else if (mode === "plain") zt.addChild(zt.currentNode, { id: `p${Math.random().toString(36).slice(2)}`, topic: "New" } as never);
  else if (mode === "leaf") zt.addChild(middleChild(zt), { id: `p${Math.random().toString(36).slice(2)}`, topic: "New" } as never);
  else zt.currentNode!.style.color = "red";
  hop(`the ${mode} edit's own task`, t0);
  // A chain of tasks: a long gap between two is work of the browser's own.
  let last = performance.now();
  const ping = new MessageChannel();
  ping.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > BUSY_GAP_MS) hops?.push({ t: last - t0, what: "(main thread busy between tasks)", ms: now - last });
    last = now;
    if (hops && now - t0 < WATCH_MS) ping.port2.postMessage(null);
  };
  ping.port2.postMessage(null);
  document.addEventListener("selectionchange", () => hops?.push({ t: performance.now() - t0, what: "selectionchange event", ms: 0 }), { once: true });
  let frames = 0;
  while (frames < 3 && performance.now() - t0 < WATCH_MS) {
    await new Promise<void>((r) =>
      requestAnimationFrame(() => {
        const s = performance.now();
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          hop(`frame ${++frames}: from its callbacks to the task after its drawing`, s);
          r();
        };
        ch.port2.postMessage(null);
      }),
    );
  }
  while (performance.now() - t0 < WATCH_MS) await frame();
  const out = hops.sort((a, b) => a.t - b.t);
  hops = null;
  (document.activeElement as HTMLElement | null)?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true }));
  if (mode === "colour") zt.currentNode!.style.color = "";
  else zt.undo?.();
  await painted();
  return out;
}

/**
 * The style and the layout that one kind of write leaves for the next read, each the mean of five:
 * the page is brought up to date, the write made, then a computed style and an offset read.
 */
async function probe(): Promise<[string, number, number][]> {
  const { zt } = alone!;
  await toMainTopic(zt);
  const tpc = zt.currentNode!;
  const main = zt.nodes.querySelector(".zt-main > .zt-wrapper > .zt-parent > .zt-tpc") as HTMLElement;
  const layer = tpc.parentElement!.parentElement!.lastElementChild!;
  const sum = new Map<string, [number, number]>();
  const ROUNDS = 5;
  const after = (name: string, write: (i: number) => void, i: number) => {
    void document.body.offsetTop;
    write(i);
    const s = performance.now();
    void getComputedStyle(tpc).color;
    const m = performance.now();
    void tpc.offsetTop;
    const e = performance.now();
    const [style, layout] = sum.get(name) ?? [0, 0];
    sum.set(name, [style + (m - s) / ROUNDS, layout + (e - m) / ROUNDS]);
  };
  const svgPath = () => document.createElementNS("http://www.w3.org/2000/svg", "path");
  const writes: [string, (i: number) => void][] = [
    ["nothing", () => {}],
    ["a class on a topic", () => tpc.classList.toggle("probe")],
    ["a colour on a topic", (i) => (tpc.style.color = i % 2 ? "red" : "blue")],
    ["a border colour on a main topic", (i) => (main.style.borderColor = i % 2 ? "red" : "blue")],
    ["a path into the main lines", () => zt.lines.appendChild(svgPath())],
    ["the main lines emptied and filled again", () => zt.lines.replaceChildren(...Array.from(zt.lines.childNodes))],
    ["the branch layer's path changed", () => {
      const p = layer.firstElementChild;
      p?.setAttribute("d", `${p.getAttribute("d") ?? ""} `);
    }],
    ["a positioned box into the nodes layer", () => {
      const d = document.createElement("div");
      d.className = "probe-box";
      d.style.cssText = "position:absolute;left:0;top:0";
      d.textContent = "x";
      zt.nodes.appendChild(d);
    }],
    ["focus on that box", () => {
      const d = zt.nodes.querySelector<HTMLElement>(".probe-box")!;
      d.tabIndex = -1;
      d.focus({ preventScroll: true });
    }],
    ["focus back on the map, the box removed", () => {
      zt.container.focus({ preventScroll: true });
      zt.nodes.querySelector(".probe-box")?.remove();
    }],
    ["a wrapper into the topic's children box", () => {
      const w = document.createElement("div");
      w.className = "zt-wrapper probe-w";
      w.innerHTML = '<div class="zt-parent"><div class="zt-tpc">x</div></div>';
      (tpc.parentElement!.nextElementSibling as HTMLElement).appendChild(w);
    }],
    ["that wrapper removed", () => zt.nodes.querySelector(".probe-w")?.remove()],
  ];
  for (let i = 0; i < ROUNDS; i++) for (const [name, write] of writes) after(name, write, i);
  tpc.classList.remove("probe");
  tpc.style.color = "";
  main.style.borderColor = "";
  return [...sum].map(([name, [style, layout]]) => [name, style, layout]);
}

declare global {
  interface Window {
    __ztProfileAdd?: Record<string, (...args: never[]) => unknown>;
  }
}
window.__ztProfileAdd = { setup, editOnce, probe };
