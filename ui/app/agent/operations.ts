//! What an agent's operation does to the open map, one entry per operation the core sends.
//! Each handler answers the value that goes back as "success", or throws the text that goes back
//! as "error".

import { liveMapData, type Zentrove } from "@engine/Zentrove";
import type { MapData, NodeObj, TopicElement } from "@engine/types";
import { freeOfParentLinks, withoutParentLinks } from "@engine/model";
import { summaryFault } from "@engine/summaries/summaries";
import { placementDepthFault } from "@engine/depth";
import { isRecord } from "@engine/isRecord";
import { checkMindMap } from "@app/library/validation";
import { newUuid } from "@app/library/ids";
import { noteMapChanged } from "@app/editor/mapChanges";

/** The operations the core sends, by their "event" name, with their "data" fields. */
export interface OperationData {
  getAllNodes: Record<string, never>;
  newMindmap: Record<string, never>;
  generateMindmap: { mindmapData: string };
  addChild: { parentId: string; topic: string };
  editTopic: { nodeId: string; topic: string };
  createSummary: { text: string; parent: string; start: number; end: number };
  createArrow: { label: string; from: string; to: string; bidirectional: boolean };
}

export type OperationName = keyof OperationData;

/** The payload of the core's "operation" event. */
export interface OperationEnvelope {
  event: string;
  data?: unknown;
  /** Set by the core for every call; echoed with the answer so it reaches only that call. */
  requestId?: string;
  /**
   * How long the core waits (ms, from its send) for the call to be claimed; the page does not count
   * it: the claim asks the core, which holds the clock.
   */
  timeoutMs?: number;
  /** The same limit as a moment on the system clock (ms since the epoch), set by the core at its send. */
  deadlineMs?: number;
}

/** What "success" carries: a text, or for "getAllNodes" the node tree. */
export type AnswerValue = string | NodeObj;

type FieldType = "string" | "number" | "boolean";

// The fields each operation needs and their JSON types; checked before anything is touched.
const fields: { [K in OperationName]: Record<keyof OperationData[K], FieldType> } = {
  getAllNodes: {},
  newMindmap: {},
  generateMindmap: { mindmapData: "string" },
  addChild: { parentId: "string", topic: "string" },
  editTopic: { nodeId: "string", topic: "string" },
  createSummary: { text: "string", parent: "string", start: "number", end: "number" },
  createArrow: { label: "string", from: "string", to: "string", bidirectional: "boolean" },
};

/** Whether a name is one of the seven operations. */
export function isOperationName(name: unknown): name is OperationName {
  return typeof name === "string" && Object.prototype.hasOwnProperty.call(fields, name);
}

/** The operation's data, checked field by field; throws a text naming the first bad field. */
export function checkOperationData<K extends OperationName>(name: K, data: unknown): OperationData[K] {
  const wanted = fields[name] as Record<string, FieldType>;
  const record = isRecord(data) ? data : {};
  for (const [field, type] of Object.entries(wanted)) {
    const value = record[field];
    const ok = type === "number" ? Number.isInteger(value) : typeof value === type;
    if (!ok) throw new Error(`Invalid ${name} data: \`${field}\` must be ${type === "number" ? "an integer" : `a ${type}`}`);
  }
  return record as OperationData[K];
}

/** The drawn topic of a node, or null when no node with that id is shown. */
function shownTopic(zt: Zentrove, id: string): TopicElement | null {
  try {
    return zt.findEle(id);
  } catch {
    return null;
  }
}

/** Parses and checks a whole map sent by an agent; throws before anything is replaced. */
export function parseAgentMap(text: string): MapData {
  const value: unknown = JSON.parse(text);
  const verdict = checkMindMap(value);
  if (!verdict.isValid) {
    // The checker's own text is for the log; the agent is answered in English.
    console.error("Data validation failed:", verdict.error);
    throw new Error(`Invalid mindmap data: ${verdict.problem}`);
  }
  return value as MapData;
}

type Handler<K extends OperationName> = (zt: Zentrove, data: OperationData[K]) => AnswerValue | Promise<AnswerValue>;

/** The operations on an engine that shows the map. */
export const operationHandlers: { [K in OperationName]: Handler<K> } = {
  newMindmap: () => "OK",

  // The whole tree from the root, also while a branch is focused, without parent links. The engine
  // keeps its links out of the JSON form, so the live tree is answered as it is, written once by the
  // answer's own text; only a tree that still shows a link is copied without them.
  getAllNodes: (zt) => {
    const tree = liveMapData(zt).nodeData;
    return freeOfParentLinks(tree) ? tree : (withoutParentLinks(tree) as NodeObj);
  },

  generateMindmap: (zt, { mindmapData }) => {
    const map = parseAgentMap(mindmapData);
    const failure = zt.refresh(map);
    if (failure) throw failure;
    noteMapChanged();
    return "OK";
  },

  addChild: async (zt, { parentId, topic }) => {
    const parent = shownTopic(zt, parentId);
    if (!parent) throw new Error("Parent node not found");
    // The engine would refuse the child silently; the agent is told why and nothing changes.
    const tooDeep = placementDepthFault(zt, parent.nodeObj, 1, true);
    if (tooDeep) throw tooDeep;
    const id = newUuid();
    await zt.addChild(parent, { id, topic });
    return `Done. New Node's ID is ${id}.`;
  },

  editTopic: (zt, { nodeId, topic }) => {
    const node = shownTopic(zt, nodeId);
    if (!node) throw new Error("Node not found");
    zt.setNodeTopic(node, topic);
    // The change fires no engine event; without the mark a close or a switch would drop it unasked.
    noteMapChanged();
    return "OK";
  },

  createSummary: (zt, { text, parent, start, end }) => {
    const record = { label: text, parent, start, end };
    // Refused summaries are answered as such: the engine stores nothing it cannot draw.
    const fault = summaryFault(zt, record);
    if (fault) throw new Error(fault);
    if (!zt.createSummaryFrom(record)) throw new Error("The summary was not added");
    return "OK";
  },

  createArrow: (zt, { label, from, to, bidirectional }) => {
    zt.createArrowFrom({ label, from, to, bidirectional });
    return "OK";
  },
};
