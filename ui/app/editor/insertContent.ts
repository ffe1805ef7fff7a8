//! What the insert dialog does to the map: pasted JSON or indented plaintext put at the selected
//! node. Pure over the engine's live records; the dialog adds the toasts and the unsaved mark.

import type { Arrow, NodeObj, Summary } from "@engine/types";
import { readPlaintext, type PlaintextReading } from "@engine/plaintext/plaintext";
import { keepSummaryRuns } from "@engine/summaries/keepRuns";
import { linksAfterRemoval } from "@engine/removedLinks";
import { wholeTree } from "@engine/focus";
import { isRecord } from "@engine/isRecord";
import { newUuid } from "@app/library/ids";
import { validateNode } from "@app/library/validation";
import { MAX_MAP_DEPTH, mapTooDeep, placementDepthFault, treeDepth, type MapTooDeepError } from "@engine/depth";

/** The part of the engine an insert reads and changes. */
export interface InsertTarget {
  currentNodes: { nodeObj: NodeObj }[];
  nodeData: NodeObj;
  /** While a branch is focused, the whole map: the depth limit counts the levels above the branch. */
  isFocusMode?: boolean;
  nodeDataBackup?: NodeObj;
  arrows: Arrow[];
  summaries: Summary[];
  refresh(): unknown;
  /**
   * Makes the change, draws the map anew and records it as an undo step of its own (the engine's
   * `changeRecords`); without it the change is made and drawn alone.
   */
  changeRecords?(nodes: NodeObj[], change: () => void, options?: { name?: string }): unknown;
}

/** Why an insert changed nothing; each maps to one error toast. */
export type InsertFailure = "emptyContent" | "invalidJson" | "invalidJsonFormat" | "invalidPlaintext" | "selectNode" | "tooDeep";

/** The outcome of an insert; a refusal for the map's depth or the text's reading carries its reason. */
export type InsertResult = { ok: true; path: "json" | "plaintext" } | { ok: false; reason: InsertFailure; error?: MapTooDeepError | Error };

/**
 * The refusal of an insert after which the map would be too deep: subtrees `depth` levels deep put
 * under the target (`asChild`) or in its place. Checked before anything changes.
 */
function depthRefusal(zt: InsertTarget, target: NodeObj, depth: number, asChild: boolean): InsertResult | null {
  const error = placementDepthFault(zt, target, depth, asChild);
  return error ? { ok: false, reason: "tooDeep", error } : null;
}

const deepest = (nodes: unknown[]) => nodes.reduce<number>((d, n) => Math.max(d, treeDepth(n)), 0);

/** Whether the text takes the JSON path: its first non-blank character opens an object or a list. */
export function looksLikeJson(text: string): boolean {
  const first = text.trimStart()[0];
  return first === "{" || first === "[";
}

type Recognised = { kind: "node"; node: NodeObj } | { kind: "list"; nodes: NodeObj[] };

/** Map data, one node or a list of nodes; null for any other value. */
export function recogniseJson(value: unknown): Recognised | null {
  if (isRecord(value) && "nodeData" in value) {
    return isRecord(value.nodeData) ? { kind: "node", node: value.nodeData as unknown as NodeObj } : null;
  }
  if (isRecord(value) && value.id && value.topic) return { kind: "node", node: value as unknown as NodeObj };
  if (Array.isArray(value)) {
    const nodes = value.map((item) => (isRecord(item) && !item.id ? { ...item, id: newUuid() } : item));
    return { kind: "list", nodes: nodes as NodeObj[] };
  }
  return null;
}

function collectIds(node: NodeObj, into: Set<string>): void {
  into.add(node.id);
  for (const child of node.children ?? []) collectIds(child, into);
}

/** Gives a fresh id to every inserted node whose id the map (or the insert itself) already holds. */
function renewClashingIds(nodes: NodeObj[], taken: Set<string>): void {
  const walk = (node: NodeObj) => {
    if (taken.has(node.id)) node.id = newUuid();
    taken.add(node.id);
    node.children?.forEach(walk);
  };
  nodes.forEach(walk);
}

/**
 * Puts an insert into the map at `target`: one step of the history, which undo takes back alone
 * and redo gives back, like any edit the user is told of.
 */
function commit(zt: InsertTarget, target: NodeObj, change: () => void): void {
  if (zt.changeRecords) {
    zt.changeRecords([target], change, { name: "insertContent" });
    return;
  }
  change();
  zt.refresh();
}

function firstTarget(zt: InsertTarget | null): NodeObj | null {
  return zt && zt.currentNodes.length ? zt.currentNodes[0].nodeObj : null;
}

/** Inserts pasted JSON at the first selected node. */
export function insertJson(zt: InsertTarget | null, text: string): InsertResult {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    console.error("JSON insert error:", error);
    return { ok: false, reason: "invalidJson" };
  }
  const found = recogniseJson(value);
  if (!found) return { ok: false, reason: "invalidJsonFormat" };
  const given = found.kind === "list" ? found.nodes : [{ ...found.node, id: found.node.id || newUuid() }];
  const target = firstTarget(zt);
  // Topics too deep for the map are refused before the node check, which goes down once per level.
  const levels = deepest(given);
  if (zt && target) {
    const tooDeep = depthRefusal(zt, target, levels, found.kind === "list");
    if (tooDeep) return tooDeep;
  } else if (levels > MAX_MAP_DEPTH) {
    return { ok: false, reason: "tooDeep", error: mapTooDeep(levels) };
  }
  // Nodes the map could not load again, once saved, are refused before anything changes.
  if (given.some((n) => validateNode(n) !== null)) return { ok: false, reason: "invalidJsonFormat" };
  if (!zt || !target) return { ok: false, reason: "selectNode" };

  const incoming: NodeObj[] = structuredClone(found.kind === "list" ? found.nodes : found.node.children ?? []);
  const taken = new Set<string>();
  collectIds(zt.nodeData, taken);
  if (found.kind === "node") for (const child of target.children ?? []) collectIds(child, taken);
  renewClashingIds(incoming, taken);

  commit(zt, target, () => {
    if (found.kind === "list") {
      target.children = [...(target.children ?? []), ...incoming];
    } else {
      target.topic = found.node.topic;
      replaceChildren(zt, target, incoming);
    }
  });
  return { ok: true, path: "json" };
}

/** Whether the text, as the reader reads it, holds more than one top-level line (topics, arrows and summaries). */
export function hasSeveralTopItems(text: string): boolean {
  try {
    return readPlaintext(text).topItems > 1;
  } catch {
    return false;
  }
}

/** The ids of a tree's nodes. */
function idsOf(root: NodeObj): Set<string> {
  const ids = new Set<string>();
  collectIds(root, ids);
  return ids;
}

const refused = (message: string): InsertResult => ({ ok: false, reason: "invalidPlaintext", error: new Error(message) });

/**
 * Inserts indented plaintext at the first selected node, tying its arrows and summaries to the map.
 * What the reader read decides: several top-level lines go after the target's children as they
 * stand (one topic among them included), a single topic takes the target's place. Text the reader
 * could only take in part, or an arrow to a topic neither the text nor the map has, is refused with
 * the reason, so success always means all of it went in.
 */
export function insertPlaintext(zt: InsertTarget | null, text: string): InsertResult {
  let read: PlaintextReading;
  try {
    read = readPlaintext(text);
  } catch (error) {
    console.error("Plaintext insert error:", error);
    return refused(error instanceof Error ? error.message : String(error));
  }
  if (read.dropped.length) {
    const more = read.dropped.length > 1 ? ` (and ${read.dropped.length - 1} more)` : "";
    console.error("Plaintext insert error:", read.dropped.join("; "));
    return refused(`Failed to parse plaintext: ${read.dropped[0]}${more}`);
  }
  const target = firstTarget(zt);
  if (!zt || !target) return { ok: false, reason: "selectNode" };

  const { nodeData: root, arrows = [], summaries = [] } = read.map;
  const several = read.topItems > 1;
  const items = several ? read.topNodes : [root];
  // Arrow ends are the text's topics or the map's (by id), but not the target's children that a
  // single topic replaces; the parsed root becomes the target.
  const known = idsOf(root);
  const inMap = idsOf(wholeTree(zt));
  if (!several) for (const child of target.children ?? []) for (const id of idsOf(child)) inMap.delete(id);
  for (const arrow of arrows) {
    for (const end of [arrow.from, arrow.to]) {
      if (!known.has(end) && !inMap.has(end)) return refused(`Failed to insert plaintext: the arrow "${arrow.label}" names [^${end}], which is no topic of the text or the map`);
    }
  }
  // Several top lines go under the target; one takes the target's place.
  const tooDeep = several ? depthRefusal(zt, target, deepest(items), true) : depthRefusal(zt, target, treeDepth(root), false);
  if (tooDeep) return tooDeep;
  const shift = target.children?.length ?? 0;
  commit(zt, target, () => {
    if (several) {
      target.children = [...(target.children ?? []), ...items];
    } else {
      replaceChildren(zt, target, root.children);
      target.topic = root.topic;
      if (root.style) target.style = root.style;
    }

    for (const arrow of arrows) {
      const meta = arrow.metadata as { parentId?: string | null; index?: number } | undefined;
      if (several) {
        // A top-level arrow line stood among the inserted items.
        if (meta && (meta.parentId === null || meta.parentId === undefined)) {
          meta.parentId = target.id;
          if (typeof meta.index === "number") meta.index += shift;
        }
      } else {
        if (arrow.from === root.id) arrow.from = target.id;
        if (arrow.to === root.id) arrow.to = target.id;
        if (meta && meta.parentId === root.id) meta.parentId = target.id;
      }
      zt.arrows.push(arrow);
    }
    for (const summary of summaries) {
      if (several && summary.parent === "") {
        summary.parent = target.id;
        summary.start += shift;
        summary.end += shift;
      } else if (!several && summary.parent === root.id) summary.parent = target.id;
      zt.summaries.push(summary);
    }
  });
  return { ok: true, path: "plaintext" };
}

/**
 * Gives the target new children in place of its own (none when `children` is empty). The arrows
 * and summaries of the children it had go with them, as when the map removes topics.
 */
function replaceChildren(zt: InsertTarget, target: NodeObj, children: NodeObj[] | undefined): void {
  const old = target.children ?? [];
  const kept = keepSummaryRuns(zt.summaries, [target], () => {
    if (children && children.length) target.children = children;
    else delete target.children;
  });
  if (kept.changed) zt.summaries = kept.summaries;
  const links = linksAfterRemoval(zt.arrows, zt.summaries, old);
  if (links.changed) {
    zt.arrows = links.arrows;
    zt.summaries = links.summaries;
  }
}

/** Runs the path the text asks for; blank text changes nothing. */
export function insertContent(zt: InsertTarget | null, text: string): InsertResult {
  if (!text.trim()) return { ok: false, reason: "emptyContent" };
  return looksLikeJson(text) ? insertJson(zt, text) : insertPlaintext(zt, text);
}
