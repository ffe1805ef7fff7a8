//! The clipboard payload of copied topics: JSON text under "text/plain".
import type { NodeObj, TopicElement } from "../types";
import { stringifyData, topmostNodes } from "../model";
import { MAX_MAP_DEPTH } from "../depth";
import { isRecord } from "../isRecord";

/** Marks clipboard text as copied topics. */
export const PAYLOAD_MAGIC = "ZENTROVE-WAIT-COPY";

/** The copied topics, each with its whole subtree. */
export interface ClipboardPayload {
  magic: typeof PAYLOAD_MAGIC;
  data: NodeObj[];
}

/** Deepest subtree a paste accepts: no map may be deeper (and the builders recurse once per level). */
export const MAX_PASTE_DEPTH = MAX_MAP_DEPTH;

/** The payload text of a selection: topmost topics in selection order, compact JSON. */
export function payloadText(selected: TopicElement[]): string {
  const payload: ClipboardPayload = { magic: PAYLOAD_MAGIC, data: topmostNodes(selected).map((e) => e.nodeObj) };
  return stringifyData(payload);
}

/** What pasted text is: not a payload (foreign text), or a payload with its records. */
export type ParsedPaste = { kind: "foreign" } | { kind: "payload"; data: NodeObj[] };

/** Recognises a payload: JSON of an object with the magic and an array `data`. */
export function parsePaste(text: string | null | undefined): ParsedPaste {
  if (!text) return { kind: "foreign" };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { kind: "foreign" };
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return { kind: "foreign" };
  const v = value as { magic?: unknown; data?: unknown };
  if (v.magic !== PAYLOAD_MAGIC || !Array.isArray(v.data)) return { kind: "foreign" };
  return { kind: "payload", data: v.data as NodeObj[] };
}

/**
 * Whether every record of pasted data, subtrees included, is a well-formed node: an object
 * with a text `topic` and, where present, a list of such records as `children`. The same
 * object met twice (possible only in data built by hand) counts as malformed, since its copy
 * would carry one id twice.
 */
export function isWellFormed(data: unknown[]): boolean {
  const seen = new Set<unknown>();
  const stack: [unknown, number][] = data.map((d) => [d, 1]);
  while (stack.length) {
    const [n, depth] = stack.pop()!;
    if (!isRecord(n) || typeof n.topic !== "string" || depth > MAX_PASTE_DEPTH || seen.has(n)) return false;
    seen.add(n);
    if (n.id !== undefined && typeof n.id !== "string") return false;
    if (n.children === undefined) continue;
    if (!Array.isArray(n.children)) return false;
    for (const c of n.children) stack.push([c, depth + 1]);
  }
  return true;
}
