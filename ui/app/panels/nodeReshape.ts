//! How the side panel changes a node: one engine reshape of the node's topic, so each change is an
//! undo step and marks the map unsaved.

import type { Zentrove } from "@engine/Zentrove";
import type { NodeObj } from "@app/library/types";
import { debounce, type Debounced } from "./debounce";

/** Node style controls wait this long after their last change. */
export const NODE_STYLE_DEBOUNCE_MS = 200;

/**
 * Reshapes `node` with `patch` in `zti`; nothing without both or when the node is not drawn.
 * `join` names the typing session the change belongs to: the history makes one step of a session.
 */
export function reshapeSelectedNode(zti: Zentrove | null, node: NodeObj | null, patch: Partial<NodeObj>, join?: string): boolean {
  if (!zti || !node) return false;
  let el: ReturnType<Zentrove["findEle"]> | null;
  try {
    el = zti.findEle(node.id);
  } catch {
    // Not drawn (inside a collapsed branch, or gone).
    return false;
  }
  if (!el) return false;
  void (join ? zti.reshapeNode(el, patch, { join }) : zti.reshapeNode(el, patch));
  return true;
}

let sessions = 0;

/**
 * One text field's typing sessions: `key` names the session of a node's field, the same for every
 * change until `end` (the field lost the focus) or until a change for another node.
 */
export class TypingSession {
  private current: { nodeId: string; key: string } | null = null;
  constructor(private readonly field: string) {}

  /** The key of the session a change of `nodeId` belongs to, opened when none is. */
  key(nodeId: string): string {
    if (!this.current || this.current.nodeId !== nodeId) this.current = { nodeId, key: `${this.field}:${nodeId}:${++sessions}` };
    return this.current.key;
  }

  /** Ends the session: the next change makes a step of its own. */
  end(): void {
    this.current = null;
  }
}

/**
 * The debounced form: a burst of changes becomes one reshape. Changes of different fields in one
 * burst (a colour, then an icon) all reach the node: a patch's `style` holds only the style fields
 * it changes, and they are laid over the node's style when the reshape runs. A change for another node first
 * runs what is pending for the node it was made for.
 */
export function debouncedReshape(after?: () => void): Debounced<[Zentrove | null, NodeObj | null, Partial<NodeObj>]> {
  let pending: { zti: Zentrove | null; node: NodeObj | null; patch: Partial<NodeObj>; style: Record<string, unknown> | null } | null = null;
  const run = debounce(() => {
    const p = pending;
    pending = null;
    if (!p) return;
    const patch: Partial<NodeObj> = { ...p.patch };
    if (p.style) patch.style = { ...(p.node?.style ?? {}), ...p.style } as NodeObj["style"];
    if (reshapeSelectedNode(p.zti, p.node, patch)) after?.();
  }, NODE_STYLE_DEBOUNCE_MS);
  const call = ((zti: Zentrove | null, node: NodeObj | null, patch: Partial<NodeObj>) => {
    if (pending && (pending.node !== node || pending.zti !== zti)) run.flush();
    const { style, ...rest } = patch;
    const changed = style ? { ...(pending?.style ?? {}), ...(style as Record<string, unknown>) } : (pending?.style ?? null);
    pending = { zti, node, patch: { ...(pending?.patch ?? {}), ...rest }, style: changed };
    run();
  }) as Debounced<[Zentrove | null, NodeObj | null, Partial<NodeObj>]>;
  call.cancel = () => {
    run.cancel();
    pending = null;
  };
  call.flush = () => run.flush();
  call.pending = () => pending !== null;
  return call;
}

/** The tags field's text for a node's tags. */
export function tagsText(tags: NodeObj["tags"]): string {
  return (tags ?? []).map((tag) => (typeof tag === "string" ? tag : tag.text)).join(",");
}

/** The tags a typed text stands for: split at every comma, trimmed, empty ones left out; none when none is left. */
export function tagsFromText(text: string): string[] | undefined {
  const tags = text
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
  return tags.length ? tags : undefined;
}

/** The whole-number part of a CSS size ("16px" → 16), else `fallback`. */
export function sizeNumber(size: string | undefined, fallback = 16): number {
  const n = parseInt(size ?? "", 10);
  return Number.isFinite(n) ? n : fallback;
}
