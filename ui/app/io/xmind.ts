//! XMind archives to map data: the archive's "content.json" (or, in older archives, "content.xml")
//! read within limits, and the XMind content model mapped onto the engine's map data.

import { unzipSync } from "fflate";
import type { Arrow, MapData, NodeObj, Summary } from "@engine/types";
import { MAX_MAP_DEPTH, mapTooDeep } from "@engine/depth";

/** A point of an XMind relationship's curve. */
export interface XmindPoint {
  x: number;
  y: number;
}

/** An XMind topic, with the fields the import reads. */
export interface XmindTopic {
  id?: string;
  title?: string;
  style?: { properties?: Record<string, unknown> } & Record<string, unknown>;
  branch?: string;
  labels?: string[] | string | { label?: string | string[] };
  href?: string;
  image?: { src?: string; width?: unknown; height?: unknown };
  notes?: { plain?: { content?: string } } & Record<string, unknown>;
  children?: Record<string, XmindTopic[] | undefined>;
  summaries?: { id?: string; range?: string; topicId?: string }[];
  [key: string]: unknown;
}

/** An XMind relationship (a free link between two topics). */
export interface XmindRelationship {
  id?: string;
  title?: string;
  end1Id?: string;
  end2Id?: string;
  controlPoints?: { "0"?: XmindPoint; "1"?: XmindPoint };
}

/** One sheet of an XMind file. */
export interface XmindSheet {
  rootTopic: XmindTopic;
  relationships?: XmindRelationship[];
  topicPositioning?: string;
  [key: string]: unknown;
}

/** Limits on what an archive may make us unpack; archives come from anywhere. */
export const archiveLimits = {
  /** Entries in the archive's directory. */
  maxEntries: 20_000,
  /** Bytes the one content entry may unpack to. */
  maxUnpackedBytes: 256 * 1024 * 1024,
  /** Unpacked to packed size above which a large entry counts as a bomb. */
  maxRatio: 200,
  /** The archive file itself. */
  maxArchiveBytes: 1024 * 1024 * 1024,
};

const CONTENT_NAMES = ["content.json", "content.xml"];

/** Opens the archive and unpacks only its content entries, checking the limits on the way. */
export function readXmindContent(bytes: Uint8Array): { name: string; text: string } {
  if (bytes.length > archiveLimits.maxArchiveBytes) throw new Error("XMind file is too large");
  let entries = 0;
  let unpacked = 0;
  let files: Record<string, Uint8Array>;
  try {
    files = unzipSync(bytes, {
      // Entry names are only compared, never used as paths; nothing else is unpacked.
      filter: (file) => {
        if (++entries > archiveLimits.maxEntries) throw new Error("XMind file has too many entries");
        if (!CONTENT_NAMES.includes(file.name)) return false;
        const declared = file.originalSize;
        if (declared > archiveLimits.maxUnpackedBytes || unpacked + declared > archiveLimits.maxUnpackedBytes) {
          throw new Error("XMind content is too large");
        }
        if (declared > 1024 * 1024 && declared > file.size * archiveLimits.maxRatio) throw new Error("XMind content is compressed suspiciously well");
        unpacked += declared;
        return true;
      },
    });
  } catch (error) {
    if (error instanceof Error && error.message.startsWith("XMind")) throw error;
    throw new Error(`Invalid XMind file: ${error instanceof Error ? error.message : String(error)}`);
  }
  const decode = (b: Uint8Array) => new TextDecoder("utf-8").decode(b);
  if (files["content.json"]) return { name: "content.json", text: decode(files["content.json"]) };
  if (files["content.xml"]) return { name: "content.xml", text: decode(files["content.xml"]) };
  throw new Error("No content.json or content.xml found in XMind file");
}

/** Reads an .xmind archive into its list of sheets. */
export async function importXmind(file: Blob): Promise<XmindSheet[]> {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const content = readXmindContent(bytes);
    if (content.name === "content.json") return JSON.parse(content.text) as XmindSheet[];
    console.log("Found XML content, converting to JSON format...");
    return xmindXmlToSheets(content.text);
  } catch (error) {
    console.error("Error importing XMind file:", error);
    throw error;
  }
}

// ---- content.xml ----------------------------------------------------------------------------

type XmlValue = string | XmlRecord | XmlValue[];
interface XmlRecord {
  [name: string]: XmlValue;
}

/** An element as a record: attributes and child elements as fields, repeated names as lists. */
function elementValue(el: Element): XmlValue {
  const children = Array.from(el.children);
  const attrs = Array.from(el.attributes).filter((a) => a.name !== "xmlns" && !a.name.startsWith("xmlns:"));
  const text = Array.from(el.childNodes)
    .filter((n) => n.nodeType === 3 || n.nodeType === 4)
    .map((n) => n.nodeValue ?? "")
    .join("")
    .trim();
  if (children.length === 0 && attrs.length === 0) return text;
  const record: XmlRecord = {};
  for (const a of attrs) record[a.name] = a.value.trim();
  const repeated = new Set<string>();
  for (const child of children) {
    const value = elementValue(child);
    const name = child.tagName;
    const prior = record[name];
    if (prior === undefined) record[name] = value;
    else if (repeated.has(name)) (prior as XmlValue[]).push(value);
    else {
      record[name] = [prior, value];
      repeated.add(name);
    }
  }
  if (text) record["#text"] = text;
  return record;
}

const asList = (v: XmlValue | undefined): XmlValue[] => (v === undefined ? [] : Array.isArray(v) ? v : [v]);
const asRecord = (v: XmlValue | undefined): XmlRecord => (v && typeof v === "object" && !Array.isArray(v) ? v : {});
const asText = (v: XmlValue | undefined): string | undefined => {
  if (typeof v === "string") return v;
  if (v && typeof v === "object" && !Array.isArray(v) && typeof v["#text"] === "string") return v["#text"];
  return undefined;
};

function xmlTopic(value: XmlValue): XmindTopic {
  const t = asRecord(value);
  const topic: XmindTopic = { id: asText(t.id) ?? "" };
  if (t.title !== undefined) topic.title = asText(t.title) ?? "";
  if (t.style !== undefined) topic.style = t.style as XmindTopic["style"];
  if (t.labels !== undefined) topic.labels = t.labels as XmindTopic["labels"];
  if (t.image !== undefined) topic.image = t.image as XmindTopic["image"];
  if (t.branch !== undefined) topic.branch = asText(t.branch);
  // Older files write the link as xlink:href; without it the link would be lost.
  const href = t.href ?? t["xlink:href"];
  if (href !== undefined) topic.href = asText(href);
  if (t.notes !== undefined) topic.notes = { plain: { content: asText(asRecord(t.notes).plain) ?? "" } };
  const children = asRecord(t.children);
  if (t.children !== undefined) {
    const kinds: Record<string, XmindTopic[]> = {};
    for (const group of asList(children.topics)) {
      const kind = asText(asRecord(group).type) || "attached";
      kinds[kind] = [...(kinds[kind] ?? []), ...asList(asRecord(group).topic).map(xmlTopic)];
    }
    topic.children = kinds;
  }
  if (t.summaries !== undefined) {
    topic.summaries = asList(asRecord(t.summaries).summary).map((s) => {
      const r = asRecord(s);
      return { id: asText(r.id) ?? "", range: asText(r.range) ?? "", topicId: asText(r["topic-id"]) ?? "" };
    });
  }
  return topic;
}

function xmlPoint(value: XmlValue | undefined): XmindPoint {
  const position = asRecord(asRecord(value).position);
  const num = (v: XmlValue | undefined) => {
    const n = Number(asText(v));
    return asText(v) !== undefined && Number.isFinite(n) ? n : 0;
  };
  return { x: num(position["svg:x"]), y: num(position["svg:y"]) };
}

function xmlRelationship(value: XmlValue): XmindRelationship {
  const r = asRecord(value);
  const rel: XmindRelationship = {
    id: asText(r.id) ?? "",
    title: asText(r.title) ?? "",
    end1Id: asText(r.end1) ?? "",
    end2Id: asText(r.end2) ?? "",
  };
  const points = asList(asRecord(r["control-points"])["control-point"]);
  if (points.length > 0) rel.controlPoints = { "0": xmlPoint(points[0]), "1": xmlPoint(points[1]) };
  return rel;
}

const INVALID_XML = "Invalid XMind XML format";

/**
 * Whether the text holds a document type declaration. XMind writes none, and one is where entities
 * are declared: eight levels of them in an 838-byte file expand to gigabytes inside the parser.
 */
function declaresDocumentType(text: string): boolean {
  return /<!DOCTYPE/i.test(text);
}

/**
 * Elements nested deeper than this are more than a map of the deepest allowed topics needs (three
 * per level: topic, children, topics) with room for a topic's own elements.
 */
const MAX_ELEMENT_NESTING = 3 * MAX_MAP_DEPTH + 32;

/**
 * The deepest level under `root`, an element's level being its parent's plus its own `weight`
 * (the root's is its weight alone), counted without recursion.
 */
function deepestLevel(root: Element, weight: (el: Element) => number): number {
  const elements: Element[] = [root];
  const above: number[] = [0];
  let deepest = 0;
  while (elements.length) {
    const el = elements.pop()!;
    const level = above.pop()! + weight(el);
    if (level > deepest) deepest = level;
    for (let child = el.firstElementChild; child; child = child.nextElementSibling) {
      elements.push(child);
      above.push(level);
    }
  }
  return deepest;
}

/** How deep elements nest under `root` (1 for an empty root). */
const elementNesting = (root: Element): number => deepestLevel(root, () => 1);

/**
 * What the XML parser reported, when it refused the text: the first line of its report (empty when
 * it said nothing readable); null when it parsed the text.
 */
function parserProblem(doc: Document): string | null {
  const report = doc.getElementsByTagName("parsererror")[0];
  if (!report) return null;
  // WebKit puts the message in a block between two headings of its own.
  const text = (report.getElementsByTagName("div")[0] ?? report).textContent ?? "";
  const line = text
    .split("\n")
    .map((l) => l.trim())
    .find((l) => l.length > 0);
  return (line ?? "").slice(0, 300);
}

/** Converts the text of "content.xml" into XMind sheets. */
export function xmindXmlToSheets(text: string): XmindSheet[] {
  // Refused before the parser sees it: no entity is ever declared, so none is ever expanded.
  if (declaresDocumentType(text)) throw new Error(INVALID_XML);
  const doc = new DOMParser().parseFromString(text, "application/xml");
  const root = doc.documentElement;
  const problem = parserProblem(doc);
  // The parser's own words say what it met (a nesting deeper than it reads, a broken tag).
  if (problem !== null) throw new Error(problem ? `${INVALID_XML}: ${problem}` : INVALID_XML);
  if (!root || root.tagName !== "xmap-content") throw new Error(INVALID_XML);
  // The records below are read once per level: a chain of topics deeper than any map may be is
  // refused before that, for its depth.
  if (elementNesting(root) > MAX_ELEMENT_NESTING) {
    const depth = xmlTopicDepth(root);
    throw depth > MAX_MAP_DEPTH ? mapTooDeep(depth) : new Error(INVALID_XML);
  }
  const content = asRecord(elementValue(root));
  const sheets = asList(content.sheet);
  if (sheets.length === 0) throw new Error(INVALID_XML);
  return sheets.map((value) => {
    const s = asRecord(value);
    const sheet: XmindSheet = { rootTopic: xmlTopic(s.topic ?? {}), topicPositioning: asText(s["topic-positioning"]) ?? "" };
    if (s.relationships !== undefined) sheet.relationships = asList(asRecord(s.relationships).relationship).map(xmlRelationship);
    return sheet;
  });
}

/** Levels of topics in the document: a `topic` inside another topic's `children` is one deeper. */
const xmlTopicDepth = (root: Element): number => deepestLevel(root, (el) => (el.tagName === "topic" ? 1 : 0));

// ---- sheets to map data -----------------------------------------------------------------------

/** Levels of attached topics under a sheet's central topic (1 for the central topic alone), without recursion. */
export function xmindTopicDepth(root: XmindTopic): number {
  const topics: unknown[] = [root];
  const levels: number[] = [1];
  let deepest = 0;
  while (topics.length) {
    const t = topics.pop();
    const level = levels.pop()!;
    if (!t || typeof t !== "object") continue;
    if (level > deepest) deepest = level;
    const attached = (t as XmindTopic).children?.attached;
    if (!Array.isArray(attached)) continue;
    for (const child of attached) {
      topics.push(child);
      levels.push(level + 1);
    }
  }
  return deepest;
}

/** A node style from an XMind style's properties, or undefined when no property maps. */
export function xmindStyleToNodeStyle(style: XmindTopic["style"]): NodeObj["style"] | undefined {
  const p = (style?.properties ?? {}) as Record<string, unknown>;
  const out: Record<string, string> = {};
  const copy = (field: string, ...keys: string[]) => {
    for (const k of keys) {
      const v = p[k];
      if (v !== undefined && v !== null && v !== "") {
        out[field] = String(v);
        return;
      }
    }
  };
  copy("color", "fo:color");
  copy("fontSize", "fo:font-size");
  copy("fontWeight", "fo:font-weight");
  copy("fontFamily", "fo:font-family");
  copy("background", "svg:fill", "background-color", "fill");
  const width = p["border-line-width"];
  if (width !== undefined && width !== null && width !== "") {
    const line = p["border-line-style"] || "solid";
    const colour = p["border-line-color"] || p["svg:stroke"] || "#000000";
    out.border = `${String(width)} ${String(line)} ${String(colour)}`;
  }
  copy("textDecoration", "fo:text-decoration");
  copy("width", "svg:width");
  return Object.keys(out).length > 0 ? (out as NodeObj["style"]) : undefined;
}

const randomId = () => Math.random().toString(36).slice(2, 11);

/**
 * An integer as the range text writes it: decimal digits after optional blanks, up to the first
 * other character; null when there are none (a sign, a letter), so no NaN ever reaches a map.
 */
function leadingInt(text: string): number | null {
  const digits = /^\s*(\d+)/.exec(text)?.[1];
  if (digits === undefined) return null;
  const value = Number(digits);
  return Number.isSafeInteger(value) ? value : null;
}

/** The positions of a summary's range "(first,last)", or null when either cannot be read. */
export function readSummaryRange(range: unknown): { start: number; end: number } | null {
  if (typeof range !== "string") return null;
  const [first = "", second = ""] = range.split(",");
  const start = leadingInt(first.slice(1));
  const end = leadingInt(second.slice(0, -1));
  return start === null || end === null ? null : { start, end };
}

/** The default bend of a relationship's end, for a control point the file does not give. */
const DEFAULT_BEND: XmindPoint = { x: 50, y: 50 };

/**
 * An arrow end's bend from an XMind control point: a point without a record takes the default bend,
 * a coordinate that is not a finite number is 0 (as content.xml's missing ones are).
 */
function bendOf(point: unknown): XmindPoint {
  if (!point || typeof point !== "object") return { ...DEFAULT_BEND };
  const coordinate = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const p = point as Record<string, unknown>;
  return { x: coordinate(p.x), y: coordinate(p.y) };
}

function labelsToTags(labels: XmindTopic["labels"]): string[] | undefined {
  if (labels === undefined || labels === null) return undefined;
  if (typeof labels === "string") return labels.split(",").map((s) => s.trim());
  if (Array.isArray(labels)) return labels;
  if (typeof labels === "object") {
    const l = (labels as { label?: string | string[] }).label;
    if (l === undefined) return [];
    return (Array.isArray(l) ? l : [l]).map(String);
  }
  return undefined;
}

/** Fills `node` from the topic and its attached descendants; appends the summaries it meets. */
export function xmindTopicToNode(summaries: Summary[], topic: XmindTopic, node: NodeObj): NodeObj {
  node.id = topic.id ? String(topic.id) : randomId();
  node.topic = topic.title as string;
  const note = topic.notes?.plain?.content;
  if (note) node.note = note;
  if (topic.style) {
    const style = xmindStyleToNodeStyle(topic.style);
    if (style) node.style = style;
  }
  if (topic.branch !== undefined && topic.branch !== null && topic.branch !== "") node.expanded = topic.branch !== "folded";
  const tags = labelsToTags(topic.labels);
  if (tags) node.tags = tags;
  if (topic.href !== undefined) node.hyperLink = topic.href;
  if (topic.image) {
    node.image = { url: topic.image.src as string, width: topic.image.width as number, height: topic.image.height as number, fit: "contain" };
  }
  const summaryTopics = topic.children?.summary ?? [];
  for (const record of topic.summaries ?? []) {
    for (const st of summaryTopics) {
      if (st.id !== record.topicId) continue;
      // A range that cannot be read covers no known topics: that summary is left out.
      const range = readSummaryRange(record.range);
      if (!range) continue;
      summaries.push({ id: record.id as string, label: st.title as string, start: range.start, end: range.end, parent: node.id });
    }
  }
  const attached = topic.children?.attached;
  if (attached && attached.length > 0) {
    node.children = attached.map((child) => xmindTopicToNode(summaries, child, {} as NodeObj));
  }
  return node;
}

/** One XMind sheet as map data. */
export function xmindSheetToMapData(sheet: XmindSheet): MapData {
  if (!sheet || typeof sheet !== "object" || !sheet.rootTopic || typeof sheet.rootTopic !== "object") {
    throw new Error("XMind content holds no sheet with a central topic");
  }
  // The topics are converted once per level: a sheet deeper than any map may be is refused first.
  const depth = xmindTopicDepth(sheet.rootTopic);
  if (depth > MAX_MAP_DEPTH) throw mapTooDeep(depth);
  const summaries: Summary[] = [];
  const nodeData = xmindTopicToNode(summaries, sheet.rootTopic, {} as NodeObj);
  const arrows: Arrow[] = (sheet.relationships ?? []).map((r) => ({
    id: r.id as string,
    from: r.end1Id as string,
    to: r.end2Id as string,
    label: r.title || "-",
    delta1: bendOf(r.controlPoints?.["0"]),
    delta2: bendOf(r.controlPoints?.["1"]),
  }));
  const data: MapData = { nodeData, arrows, summaries } as MapData;
  if (sheet.topicPositioning) data.direction = 2;
  return data;
}
