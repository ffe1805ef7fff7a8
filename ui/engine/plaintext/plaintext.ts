//! The indented-plaintext form of a map: one topic per line, with arrow and summary lines.
import type { Arrow, MapData, NodeObj, Point, Summary } from "../types";
import { generateNodeId } from "../model";

const REF = "[A-Za-z0-9_-]+";
const REF_ONLY = new RegExp(`^${REF}$`);

type SlotItem = { type: "arrow"; arrow: Arrow } | { type: "summary"; summary: Summary };

/** A node with its children and the arrow and summary items written between them. */
interface SlottedNode {
  node: NodeObj;
  children: SlottedNode[];
  slots: SlotItem[][];
}

/** A character written as a backslash, "u" and its four hex digits. */
function hexEscape(c: string): string {
  return "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0");
}

const BLANK = /\s/;

/**
 * A topic as the reader will read it back unchanged, given whether a style follows it on its
 * line (a CRLF line break reads back as LF). Backslashes and line breaks are always escaped; the rest only where the reader would take
 * the text as syntax: blanks at either end (lines are trimmed), a leading ">" or "}" (arrow and
 * summary lines), a trailing reference or JSON brace group, and any "{" that would open one group
 * with the style after it.
 */
function escapeTopic(text: string, styled: boolean): string {
  // A line break (LF or CRLF) is "\n"; a carriage return alone would end the line in an editor.
  let out = text.replace(/\\/g, "\\\\").replace(/\r?\n/g, "\\n").replace(/\r/g, "\\u000d");
  let lead = 0;
  while (lead < out.length && BLANK.test(out[lead])) lead++;
  let trail = out.length;
  while (trail > lead && BLANK.test(out[trail - 1])) trail--;
  let head = Array.from(out.slice(0, lead), hexEscape).join("");
  let body = out.slice(lead, trail);
  const tail = Array.from(out.slice(trail), hexEscape).join("");
  if (!head && (body[0] === ">" || body[0] === "}")) {
    head = hexEscape(body[0]);
    body = body.slice(1);
  }
  if (!tail) {
    const ref = REF_GROUP.exec(body);
    if (ref) body = body.slice(0, ref.index + 1) + hexEscape("^") + body.slice(ref.index + 2);
    else if (!styled && readStyle(body, false)) body = body.slice(0, -1) + hexEscape("}");
  }
  out = head + body + tail;
  if (styled) {
    // The style's group starts at the first "{" after the line's last "}" before it.
    const from = out.lastIndexOf("}") + 1;
    out = out.slice(0, from) + out.slice(from).replace(/\{/g, hexEscape("{"));
  }
  return out;
}

function unescapeTopic(text: string): string {
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\" && i + 1 < text.length) {
      const n = text[i + 1];
      if (n === "n") {
        out += "\n";
        i++;
        continue;
      }
      if (n === "\\") {
        out += "\\";
        i++;
        continue;
      }
      if (n === "u" && /^[0-9a-fA-F]{4}$/.test(text.slice(i + 2, i + 6))) {
        out += String.fromCharCode(parseInt(text.slice(i + 2, i + 6), 16));
        i += 5;
        continue;
      }
    }
    out += c;
  }
  return out;
}

/** A number in plain decimal form, as short as reads back to the same value. */
export function plainNumber(n: number): string {
  const s = String(n);
  if (!/e/i.test(s)) return s;
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/i.exec(s);
  if (!m) return s;
  const [, sign, lead, frac = "", expText] = m;
  const exp = Number(expText);
  const digits = lead + frac;
  if (exp >= 0) {
    const intLen = 1 + exp;
    if (digits.length <= intLen) return sign + digits + "0".repeat(intLen - digits.length);
    return sign + digits.slice(0, intLen) + "." + digits.slice(intLen);
  }
  return sign + "0." + "0".repeat(-exp - 1) + digits;
}

function validRef(v: unknown): v is string {
  return typeof v === "string" && REF_ONLY.test(v);
}

/** The map as indented plaintext. */
export function mapToPlaintext(data: Pick<MapData, "nodeData" | "arrows" | "summaries">): string {
  const arrows = Array.isArray(data.arrows) ? data.arrows : [];
  const summaries = Array.isArray(data.summaries) ? data.summaries : [];
  const byId = new Map<string, SlottedNode>();
  // Built with an explicit stack in pre-order (the first node of an id wins), so very deep
  // chains do not exhaust the call stack.
  const slotted = (node: NodeObj): SlottedNode => ({
    node,
    children: [],
    slots: Array.from({ length: (node.children ?? []).length + 1 }, () => []),
  });
  const root = slotted(data.nodeData);
  const pending: SlottedNode[] = [root];
  while (pending.length) {
    const s = pending.pop()!;
    if (!byId.has(s.node.id)) byId.set(s.node.id, s);
    s.children = (s.node.children ?? []).map(slotted);
    for (let i = s.children.length - 1; i >= 0; i--) pending.push(s.children[i]);
  }
  const ends = new Set<string>();
  for (const a of arrows) {
    ends.add(a.from);
    ends.add(a.to);
  }

  const loose: Arrow[] = [];
  for (const a of arrows) {
    const md = a.metadata as { parentId?: unknown; index?: unknown } | undefined;
    const holder = md && typeof md.parentId === "string" ? byId.get(md.parentId) : undefined;
    if (!holder) {
      loose.push(a);
      continue;
    }
    const n = holder.children.length;
    const index = typeof md!.index === "number" && Number.isFinite(md!.index) ? Math.max(0, Math.floor(md!.index)) : Infinity;
    holder.slots[Math.min(index, n)].push({ type: "arrow", arrow: a });
  }
  for (const s of summaries) {
    const holder = byId.get(s.parent);
    if (!holder) continue;
    const n = holder.children.length;
    holder.slots[Math.max(0, Math.min(s.end + 1, n))].push({ type: "summary", summary: s });
  }

  // References: a declared refId, else the id of an arrow end. An id that cannot be written as
  // a reference gets a made-up one, so that its arrows still read back.
  const refs = new Map<string, string>();
  const taken = new Set<string>();
  for (const s of byId.values()) {
    const r = (s.node.metadata as { refId?: unknown } | undefined)?.refId;
    if (validRef(r)) {
      refs.set(s.node.id, r);
      taken.add(r);
    }
  }
  let made = 0;
  for (const s of byId.values()) {
    const id = s.node.id;
    if (refs.has(id) || !ends.has(id)) continue;
    if (validRef(id) && !taken.has(id)) {
      refs.set(id, id);
      taken.add(id);
      continue;
    }
    let r: string;
    do r = "ref" + ++made;
    while (taken.has(r) || byId.has(r));
    refs.set(id, r);
    taken.add(r);
  }
  const endRef = (id: string) => refs.get(id) ?? id;

  const lines: string[] = [];
  const arrowLine = (a: Arrow, indent: string): string => {
    let line = indent + "- > [^" + endRef(a.from) + "]";
    if (isPoint(a.delta1)) line += " (" + plainNumber(a.delta1.x) + "," + plainNumber(a.delta1.y) + ")";
    line += " " + (a.bidirectional ? "<-" : ">-") + (a.label ?? "") + "->";
    if (isPoint(a.delta2)) line += " (" + plainNumber(a.delta2.x) + "," + plainNumber(a.delta2.y) + ")";
    return line + " [^" + endRef(a.to) + "]";
  };
  const summaryLine = (s: Summary, n: number, indent: string): string => {
    const count = s.end - s.start + 1;
    return indent + "- }" + (count !== n ? ":" + count + " " : "") + (s.label ?? "");
  };
  // Depth first with an explicit stack, so very deep maps do not exhaust the call stack.
  type Frame = { s: SlottedNode; depth: number; k: number };
  const writeNode = (s: SlottedNode, depth: number) => {
    const style = s.node.style;
    const styled = !!style && typeof style === "object" && Object.keys(style).length > 0;
    const parts = [escapeTopic(String(s.node.topic ?? ""), styled)];
    const ref = refs.get(s.node.id);
    if (ref !== undefined && byId.get(s.node.id) === s) parts.push("[^" + ref + "]");
    if (styled) parts.push(JSON.stringify(style));
    lines.push("  ".repeat(depth) + "- " + parts.join(" "));
  };
  writeNode(root, 0);
  const stack: Frame[] = [{ s: root, depth: 0, k: 0 }];
  while (stack.length) {
    const f = stack[stack.length - 1];
    const n = f.s.children.length;
    if (f.k > n) {
      stack.pop();
      continue;
    }
    const indent = "  ".repeat(f.depth + 1);
    for (const item of f.s.slots[f.k]) {
      lines.push(item.type === "arrow" ? arrowLine(item.arrow, indent) : summaryLine(item.summary, n, indent));
    }
    const k = f.k++;
    if (k < n) {
      const child = f.s.children[k];
      writeNode(child, f.depth + 1);
      stack.push({ s: child, depth: f.depth + 1, k: 0 });
    }
  }
  for (const a of loose) lines.push(arrowLine(a, ""));
  return lines.join("\n") + "\n";
}

function isPoint(p: Point | undefined): p is Point {
  return !!p && Number.isFinite(p.x) && Number.isFinite(p.y);
}

const NUM = "([0-9.-]+)";
const PAIR = `(?:\\s*\\(${NUM},${NUM}\\))?`;
// An arrow is found anywhere in its line (a person or a model may write words before it), as the
// first start "[^A] (x,y) <-" (or ">-") and the first end "-> (x,y) [^B]" after it; the label is
// what lies between, "-" included. Starts and ends are each found in one pass over the line: a
// pattern with the label inside, tried at every position, would be quadratic in the line.
const arrowStart = (open: string) => new RegExp(`\\[\\^(${REF})\\]${PAIR}\\s*${open}`, "g");
const BOTH_WAYS = arrowStart("<-");
const ONE_WAY = arrowStart(">-");
const ARROW_END = new RegExp(`->${PAIR}\\s*\\[\\^(${REF})\\]`, "g");

interface ArrowMatch {
  from: string;
  to: string;
  label: string;
  delta1?: Point;
  delta2?: Point;
}

function pair(x: string | undefined, y: string | undefined): Point | undefined {
  return x === undefined ? undefined : { x: Number(x), y: Number(y) };
}

/** The arrow of the form that `start` opens, searched anywhere in the line's content, or null. */
function findArrow(content: string, start: RegExp): ArrowMatch | null {
  start.lastIndex = 0;
  const head = start.exec(content);
  if (!head) return null;
  // Every later start has only the ends after this one's to choose from: the first start decides.
  const labelStart = head.index + head[0].length;
  ARROW_END.lastIndex = labelStart;
  const tail = ARROW_END.exec(content);
  if (!tail) return null;
  return {
    from: head[1],
    to: tail[3],
    label: content.slice(labelStart, tail.index).trim(),
    delta1: pair(head[2], head[3]),
    delta2: pair(tail[1], tail[2]),
  };
}

// Trailing groups are found from the end of the line: patterns searched from every position
// would be quadratic in the line's length.
const REF_GROUP = new RegExp(`\\[\\^(${REF})\\]$`);

/** The trailing `{…}` of a line (no "}" inside): its text and where it starts, or null. */
function styleGroup(t: string): { text: string; index: number } | null {
  const end = t.length - 1;
  if (end < 2 || t[end] !== "}") return null;
  const open = t.indexOf("{", t.lastIndexOf("}", end - 1) + 1);
  if (open < 0 || open >= end - 1) return null;
  return { text: t.slice(open, end + 1), index: open };
}

/**
 * The style a node line's text ends in, with the text before it, or null when it ends in none:
 * a trailing brace group that parses as JSON. `warn` says a group that does not parse on the
 * console, as the reader does; the writer asks quietly.
 */
function readStyle(t: string, warn: boolean): { style: Record<string, string>; rest: string } | null {
  const sm = styleGroup(t);
  if (!sm) return null;
  try {
    return { style: JSON.parse(sm.text), rest: t.slice(0, sm.index).trim() };
  } catch {
    if (warn) console.warn("[plaintext] Invalid node style (must be valid JSON), ignored: " + sm.text);
    return null;
  }
}

/** A line as a message quotes it: long ones cut short. */
function shortLine(text: string): string {
  return text.length > 80 ? text.slice(0, 77) + "..." : text;
}

const NO_ROOT = "Failed to parse plaintext: no root node found";

/** The map a text holds: a tree with arrows and summaries, all with fresh ids. */
export type PlaintextMap = { nodeData: NodeObj; arrows?: Arrow[]; summaries?: Summary[] };

/** A reading of a text: its map, what stood at its top level, and the lines it could not use. */
export interface PlaintextReading {
  map: PlaintextMap;
  /** The top-level topics, in order (the root's children when the reader made a root for them). */
  topNodes: NodeObj[];
  /** How many lines stood at the top level: topics, arrow lines and summary lines. */
  topItems: number;
  /** Why each line that is in no way part of the map was left out, by line number. */
  dropped: string[];
}

/** Reads indented plaintext into a tree with arrows and summaries, all with fresh ids. */
export function plaintextToMap(text: string, rootTopic = "Root"): PlaintextMap {
  return readPlaintext(text, rootTopic).map;
}

/** Reads indented plaintext, telling besides the map what stood at its top and what it left out. */
export function readPlaintext(text: string, rootTopic = "Root"): PlaintextReading {
  const all = String(text ?? "").split("\n");
  if (all.every((l) => l.trim() === "")) throw new Error(NO_ROOT);
  const top: NodeObj[] = [];
  let topItems = 0;
  const dropped: string[] = [];
  const stack: { indent: number; node: NodeObj }[] = [];
  const arrowLines: { content: string; parentId: string | null; index: number; line: number }[] = [];
  const summaries: Summary[] = [];
  const nodeIdMap = new Map<string, string>();

  for (let at = 0; at < all.length; at++) {
    const line = all[at];
    if (line.trim() === "") continue;
    const indent = /^\s*/.exec(line)![0].length;
    let t = line.trim();
    if (t.startsWith("-")) t = t.slice(1).replace(/^\s+/, "");
    while (stack.length && stack[stack.length - 1].indent >= indent) stack.pop();
    const parent = stack.length ? stack[stack.length - 1].node : null;
    if (parent && !parent.children) parent.children = [];
    const siblings = parent ? parent.children! : top;
    if (!parent) topItems++;
    if (t.startsWith(">")) {
      arrowLines.push({ content: t.slice(1).trim(), parentId: parent ? parent.id : null, index: siblings.length, line: at + 1 });
      continue;
    }
    if (t.startsWith("}")) {
      const s = readSummary(t.slice(1).trim(), siblings.length, parent ? parent.id : "");
      if (s) summaries.push(s);
      else dropped.push(`line ${at + 1}: the summary "${shortLine(line.trim())}" covers no topic above it`);
      continue;
    }
    let style: Record<string, string> | undefined;
    const read = readStyle(t, true);
    if (read) {
      style = read.style;
      t = read.rest;
    }
    let ref: string | undefined;
    const rm = REF_GROUP.exec(t);
    if (rm) {
      ref = rm[1];
      t = t.slice(0, rm.index).trim();
    }
    const node: NodeObj = { topic: unescapeTopic(t), id: generateNodeId() };
    if (style !== undefined) node.style = style;
    if (ref !== undefined) {
      node.metadata = { refId: ref };
      nodeIdMap.set(ref, node.id);
    }
    siblings.push(node);
    stack.push({ indent, node });
  }
  if (!top.length) throw new Error(NO_ROOT);
  const nodeData = top.length === 1 ? top[0] : { topic: rootTopic, id: generateNodeId(), children: top };

  const arrows: Arrow[] = [];
  for (const l of arrowLines) {
    let m = findArrow(l.content, BOTH_WAYS);
    const both = !!m;
    if (!m) m = findArrow(l.content, ONE_WAY);
    if (!m) {
      dropped.push(`line ${l.line}: "${shortLine("> " + l.content)}" is no arrow ("[^from] >-label-> [^to]")`);
      continue;
    }
    const a: Arrow = { id: generateNodeId(), label: m.label, from: nodeIdMap.get(m.from) ?? m.from, to: nodeIdMap.get(m.to) ?? m.to };
    if (m.delta1) a.delta1 = m.delta1;
    if (m.delta2) a.delta2 = m.delta2;
    if (both) a.bidirectional = true;
    a.metadata = { parentId: l.parentId, index: l.index };
    arrows.push(a);
  }
  return {
    map: { nodeData, arrows: arrows.length ? arrows : undefined, summaries: summaries.length ? summaries : undefined },
    topNodes: top,
    topItems,
    dropped,
  };
}

function readSummary(content: string, read: number, parent: string): Summary | null {
  let count = read;
  let label = content;
  const m = /^:(\d+)(?:\s+([\s\S]*))?$/.exec(content);
  if (m) {
    count = parseInt(m[1], 10);
    label = m[2] ?? "";
  }
  if (read === 0 || count === 0) return null;
  const n = Math.min(count, read);
  return { id: generateNodeId(), label, parent, start: read - n, end: read - 1 };
}
