//! How the side panel changes a node: one engine reshape of the node's topic, so each change is an
//! undo step and marks the map unsaved.

import type { Zentrove } from "@engine/Zentrove";
import type { NodeObj } from "@app/library/types";
import { debounce, type Debounced } from "./debounce";

/** Node style controls wait this long after their last change. */
export const NODE_STYLE_DEBOUNCE_MS = 200;

/** Reshapes `node` with `patch` in `zti`; nothing without both or when the node is not drawn. */
export function reshapeSelectedNode(zti: Zentrove | null, node: NodeObj | null, patch: Partial<NodeObj>): boolean {
  if (!zti || !node) return false;
  const el = zti.findEle(node.id);
  if (!el) return false;
  void zti.reshapeNode(el, patch);
  return true;
}

/**
 * The debounced form: only the last call of a burst runs. It keeps the engine and node of that call,
 * so a change made before another node was selected still reaches the node it was made for.
 */
export function debouncedReshape(after?: () => void): Debounced<[Zentrove | null, NodeObj | null, Partial<NodeObj>]> {
  return debounce((zti: Zentrove | null, node: NodeObj | null, patch: Partial<NodeObj>) => {
    if (reshapeSelectedNode(zti, node, patch)) after?.();
  }, NODE_STYLE_DEBOUNCE_MS);
}

/** The tags field's text for a node's tags. */
export function tagsText(tags: NodeObj["tags"]): string {
  return (tags ?? []).map((tag) => (typeof tag === "string" ? tag : tag.text)).join(",");
}

/** The tags a typed text stands for: split at every comma, untrimmed; none for the empty text. */
export function tagsFromText(text: string): string[] | undefined {
  return text === "" ? undefined : text.split(",");
}

/** The whole-number part of a CSS size ("16px" → 16), else `fallback`. */
export function sizeNumber(size: string | undefined, fallback = 16): number {
  const n = parseInt(size ?? "", 10);
  return Number.isFinite(n) ? n : fallback;
}
