//! The Ctrl/Cmd+K chord: a second key collapses or expands the whole tree to a level.
import type { Zentrove } from "../Zentrove";
import { setExpandedRecursive } from "../model";
import { keyOf } from "./keyOf";

const MODIFIERS = new Set(["Control", "Meta", "Shift", "Alt"]);
/** How long the chord waits for its second key, in milliseconds. */
export const CHORD_TIMEOUT_MS = 2000;

/** The chord of one engine: idle or pending. */
export class Chord {
  pending = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private attached = false;

  constructor(private zt: Zentrove) {}

  /** Starts the chord afresh. */
  start(): void {
    this.end();
    this.pending = true;
    this.timer = this.zt.later(() => this.end(), CHORD_TIMEOUT_MS);
    this.zt.container.addEventListener("keydown", this.onKey);
    this.attached = true;
  }

  /** Ends a pending chord; nothing when idle. */
  end(): void {
    this.pending = false;
    this.zt.cancelLater(this.timer);
    this.timer = null;
    if (this.attached) this.zt.container?.removeEventListener("keydown", this.onKey);
    this.attached = false;
  }

  private onKey = (e: KeyboardEvent): void => {
    const key = keyOf(e);
    if (MODIFIERS.has(key)) return;
    const zt = this.zt;
    const mains = zt.nodeData.children ?? [];
    if (!mains.length) return this.end();
    let expanded: boolean;
    let level: number | undefined;
    if (key === "0") expanded = false;
    else if (key === "=") expanded = true;
    else if (/^[1-9]$/.test(key)) {
      expanded = true;
      level = Number(key) - 1;
    } else return this.end();
    this.end();
    for (const main of mains) setExpandedRecursive(main, expanded, level);
    zt.refresh();
    zt.toCenter();
    const op: Record<string, unknown> = { name: expanded ? "expandNode" : "collapseNode", target: zt.nodeData, recursive: true };
    if (level !== undefined) op.level = level;
    zt.bus.fire("operation", op as never);
  };
}
