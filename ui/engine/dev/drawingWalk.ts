//! Random edits for the browser tests, and the drawing they are judged by: after each edit the
//! lines, arrows and summaries an engine drew step by step must equal those of a fresh engine
//! given the same data.
import { Zentrove } from "../index";
import { applyMapStyle, branchStyles, themeList } from "../styles";
import type { MapData, NodeObj, TopicElement } from "../types";
import { seededRandom, type SeededRandom } from "../testing/seededRandom";

const WORDS = ["a", "tree", "branch", "wide topic", "of several words", "x", "a rather long topic text", "mm", "Ω", "leaf"];

/** A random map of `count` nodes below the root, with a few arrows and summaries. */
export function randomMap(r: SeededRandom, count: number, direction: number): MapData {
  const root: NodeObj = { id: "root", topic: "Root", children: [] };
  const nodes = [root];
  for (let i = 0; i < count; i++) {
    // Main branches first, so that every map has a few of them.
    const parent = i < 3 ? root : r.pick(nodes);
    const n: NodeObj = { id: "n" + i, topic: r.pick(WORDS) };
    (parent.children ??= []).push(n);
    nodes.push(n);
  }
  const data: MapData = { nodeData: root, direction, arrows: [], summaries: [] };
  for (let i = 0; i < 2; i++) data.arrows!.push({ id: "a" + i, label: "link " + i, from: r.pick(nodes).id, to: r.pick(nodes).id });
  const parents = nodes.filter((n) => n.children && n.children.length > 1);
  for (let i = 0; i < 2 && parents.length; i++) {
    const p = r.pick(parents);
    const start = r.int(p.children!.length - 1);
    data.summaries!.push({ id: "s" + i, label: "sum " + i, parent: p.id, start, end: start + r.int(p.children!.length - start) });
  }
  return data;
}

/** The nodes of the map shown in the page (inside no collapsed branch), the root first. */
function shown(zt: Zentrove): NodeObj[] {
  const out: NodeObj[] = [];
  const stack = [zt.nodeData];
  while (stack.length) {
    const n = stack.pop()!;
    out.push(n);
    if (n.children && n.expanded !== false) stack.push(...n.children);
  }
  return out;
}

let made = 0;

/** A fresh node record of a random topic. */
function fresh(r: SeededRandom): NodeObj {
  return { id: "x" + ++made, topic: r.pick(WORDS) };
}

const STYLES: Record<string, string>[] = [
  { fontSize: "24px" },
  { fontSize: "9px" },
  { color: "#cc3300" },
  { padding: "12px 4px" },
  { fontSize: "13.3px", lineHeight: "1.37" },
  { letterSpacing: "0.37px", paddingLeft: "3.3px" },
];

/**
 * Makes one random edit of `zt` and answers what it did (for a failure's replay). Nodes are
 * picked among the topics shown; an edit that does not apply (a move into its own branch) is made
 * all the same: the engine must refuse it without a trace.
 */
export async function randomEdit(zt: Zentrove, r: SeededRandom): Promise<string> {
  const nodes = shown(zt);
  const el = (n: NodeObj) => zt.findEle(n.id);
  const any = () => r.pick(nodes);
  const notRoot = () => (nodes.length > 1 ? r.pick(nodes.slice(1)) : null);
  const size = nodes.length;
  const roll = r.next();
  // Small maps grow, large ones shrink, so that a long walk keeps maps of a few dozen topics.
  const grow = size < 12 ? 0.45 : size > 60 ? 0.1 : 0.3;
  if (roll < grow) {
    const kind = r.int(4);
    if (kind === 0) {
      const n = any();
      await zt.addChild(el(n), fresh(r));
      return `addChild ${n.id}`;
    }
    const n = notRoot();
    if (!n) {
      await zt.addChild(el(zt.nodeData), fresh(r));
      return "addChild root";
    }
    if (kind === 3) {
      await zt.insertParent(el(n), fresh(r));
      return `insertParent ${n.id}`;
    }
    const position = kind === 1 ? "before" : "after";
    await zt.insertSibling(position, el(n), fresh(r));
    return `insertSibling ${position} ${n.id}`;
  }
  const rest = r.next();
  if (rest < 0.18) {
    const n = notRoot();
    if (!n) return "nothing";
    const list = [n];
    if (r.next() < 0.3) {
      const m = notRoot();
      if (m && m !== n) list.push(m);
    }
    await zt.removeNodes(list.map(el));
    return `removeNodes ${list.map((x) => x.id).join(" ")}`;
  }
  if (rest < 0.38) {
    const n = notRoot();
    if (!n) return "nothing";
    const kind = r.int(5);
    if (kind === 3) {
      await zt.moveUpNode(el(n));
      return `moveUpNode ${n.id}`;
    }
    if (kind === 4) {
      await zt.moveDownNode(el(n));
      return `moveDownNode ${n.id}`;
    }
    const t = any();
    const name = kind === 0 ? "moveNodesIn" : kind === 1 ? "moveNodesBefore" : "moveNodesAfter";
    await zt[name]([el(n)], el(t));
    return `${name} ${n.id} ${t.id}`;
  }
  if (rest < 0.5) {
    const n = any();
    const text = r.pick(WORDS) + (r.next() < 0.5 ? "" : " " + r.pick(WORDS));
    if (r.next() < 0.5) await zt.setNodeTopic(el(n), text);
    else await zt.reshapeNode(el(n), { topic: text });
    return `topic ${n.id} ${JSON.stringify(text)}`;
  }
  if (rest < 0.62) {
    const parents = nodes.filter((n) => n !== zt.nodeData && n.children && n.children.length);
    // Collapsed nodes are among the shown ones too: their own topic is drawn.
    if (!parents.length) return "nothing";
    const n = r.pick(parents);
    await zt.expandNode(el(n));
    return `expandNode ${n.id}`;
  }
  if (rest < 0.74) {
    const n = any();
    if (r.next() < 0.3) {
      const color = r.pick(["#00aa55", "#3355ff", undefined]);
      await zt.reshapeNode(el(n), { branchColor: color });
      return `branchColor ${n.id} ${color}`;
    }
    const style = r.pick(STYLES);
    await zt.reshapeNode(el(n), { style });
    return `style ${n.id} ${JSON.stringify(style)}`;
  }
  if (rest < 0.8) {
    const which = r.int(3);
    if (which === 0) {
      const from = any();
      const to = any();
      zt.createArrowFrom({ from: from.id, to: to.id, label: "arrow" });
      return `arrow ${from.id} ${to.id}`;
    }
    const parents = nodes.filter((n) => n.children && n.children.length && n.expanded !== false);
    if (!parents.length) return "nothing";
    const p = r.pick(parents);
    const start = r.int(p.children!.length);
    const end = start + r.int(p.children!.length - start);
    zt.createSummaryFrom({ parent: p.id, start, end, label: "brace" });
    return `summary ${p.id} ${start} ${end}`;
  }
  if (rest < 0.88) {
    if (r.next() < 0.5) {
      zt.undo?.();
      return "undo";
    }
    zt.redo?.();
    return "redo";
  }
  if (rest < 0.9) {
    // The view moves and zooms the map; the boxes measured stay where they are in it.
    if (r.next() < 0.5) {
      const dx = Math.round((r.next() - 0.5) * 4000) / 64;
      const dy = Math.round((r.next() - 0.5) * 4000) / 10;
      zt.move(dx, dy);
      return `move ${dx} ${dy}`;
    }
    const scale = r.pick([1, 1, 0.9, 0.7, 1.2]);
    zt.scale(scale);
    return `scale ${scale}`;
  }
  if (rest < 0.93) {
    const theme = r.pick(themeList as never[]) as { name: string };
    const key = r.pick(Object.keys(branchStyles));
    applyMapStyle(zt, theme.name, key);
    return `style ${theme.name} ${key}`;
  }
  if (rest < 0.97) {
    zt.changeCompact(!zt.compact);
    return `compact ${zt.compact}`;
  }
  const direction = r.int(4);
  [zt.initLeft, zt.initRight, zt.initSide, zt.initDown][direction].call(zt);
  return `direction ${direction}`;
}

function pathsOf(layer: Element | null): string[] {
  if (!layer) return [];
  // A selected arrow's highlight belongs to the selection, not to the drawing.
  return Array.from(layer.querySelectorAll("path")).filter((p) => !p.closest(".arrow-highlight")).map((p) => `${p.getAttribute("d")} ${p.getAttribute("stroke")} ${p.getAttribute("stroke-width")}`);
}

/**
 * What an engine has drawn, one line per item: the main lines, each main branch's sub-branch
 * lines (and whether its layer is its wrapper's last and only one), the topics' branch colours,
 * the arrows and summaries with their labels.
 */
export function drawing(zt: Zentrove): string[] {
  const out: string[] = [];
  for (const p of pathsOf(zt.lines)) out.push("main " + p);
  const wrappers = Array.from(zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")) as HTMLElement[];
  for (const w of wrappers) {
    const tpc = w.querySelector(".zt-tpc") as TopicElement | null;
    const layers = w.querySelectorAll(":scope > svg");
    const last = w.lastElementChild;
    out.push(`branch ${tpc?.nodeObj?.id} layers ${layers.length} last ${last?.tagName.toLowerCase()}`);
    for (const p of pathsOf(last && last.tagName.toLowerCase() === "svg" ? last : null)) out.push("  sub " + p);
  }
  for (const tpc of Array.from(zt.nodes.querySelectorAll(".zt-tpc")) as TopicElement[]) {
    if (tpc.style.borderColor) out.push(`border ${tpc.nodeObj?.id} ${tpc.style.borderColor}`);
  }
  for (const g of Array.from(zt.arrowSvg.children)) out.push("arrow " + g.id + " " + pathsOf(g).join(" | "));
  for (const g of Array.from(zt.summarySvg.children)) out.push("summary " + g.id + " " + pathsOf(g).join(" | "));
  // Labels by kind: a new arrow's label goes in after the braces' labels, which a fresh drawing
  // puts after the arrows' (it only decides which of two overlapping labels is on top).
  const labels = Array.from(zt.labelContainer.children) as HTMLElement[];
  const kind = (l: HTMLElement) => (l.dataset.type === "arrow" ? 0 : 1);
  labels.sort((a, b) => kind(a) - kind(b));
  for (const l of labels) out.push(`label ${l.id} ${JSON.stringify(l.textContent)} ${l.style.left} ${l.style.top} ${l.style.color}`);
  return out;
}

/**
 * The drawing of a fresh engine given `data`, styled as the editor styles a map it opens: with the
 * theme's name and a branch style (which the editor keeps across undo and redo, as map data is not).
 */
export async function freshDrawing(data: MapData, styleKey: string, host: HTMLDivElement): Promise<string[]> {
  const zt = new Zentrove({ el: host, theme: Zentrove.THEME });
  try {
    const err = await zt.init(data, (z) => applyMapStyle(z, data.theme?.name ?? "", styleKey));
    if (err) throw err;
    return drawing(zt);
  } finally {
    zt.destroy();
  }
}

/** The first difference of two drawings, or null when they are equal. */
export function firstDifference(a: string[], b: string[]): string | null {
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) return `line ${i}:\n  step by step: ${a[i]}\n  fresh:        ${b[i]}`;
  }
  return null;
}

/** One random walk's outcome: the steps made, and the first step whose drawing was wrong. */
export interface WalkResult {
  steps: number;
  failure: { step: number; edits: string[]; difference: string; redrawn: string | null } | null;
}

/**
 * Runs `steps` random edits of a fresh random map in `direction` with `seed`, comparing the
 * drawing after each with a fresh engine's. Stops at the first difference.
 */
export async function drawingWalk(seed: number, direction: number, steps: number, host: HTMLDivElement): Promise<WalkResult> {
  const r = seededRandom(seed * 4 + direction);
  made = 0;
  const zt = new Zentrove({ el: host, theme: Zentrove.THEME, direction });
  const edits: string[] = [];
  // The fresh engines' host: beside the walk's, as large, in the same scope of the style sheets.
  const spare = document.createElement("div");
  spare.style.cssText = `position: absolute; left: 0; top: 0; width: ${host.offsetWidth}px; height: ${host.offsetHeight}px; visibility: hidden`;
  (host.parentElement ?? document.body).appendChild(spare);
  try {
    const data = randomMap(r, 14 + r.int(20), direction);
    // Half the walks start compact, most in a branch style and theme of their own.
    data.compact = r.next() < 0.5;
    const key = r.pick(Object.keys(branchStyles));
    const theme = (r.pick(themeList as never[]) as { name: string }).name;
    const err = await zt.init(data, (z) => applyMapStyle(z, theme, key));
    if (err) throw err;
    for (let step = 0; step < steps; step++) {
      edits.push(await randomEdit(zt, r));
      const now = drawing(zt);
      const want = await freshDrawing(zt.getData(), zt.container.getAttribute("data-branch-style") || "default", spare);
      const difference = firstDifference(now, want);
      if (difference) {
        // Whether the engine's own full redraw draws it right: else the page differs, not the lines.
        zt.linkDiv();
        const redrawn = firstDifference(drawing(zt), want);
        return { steps: step + 1, failure: { step, edits, difference, redrawn } };
      }
    }
    return { steps, failure: null };
  } finally {
    zt.destroy();
    spare.remove();
  }
}
