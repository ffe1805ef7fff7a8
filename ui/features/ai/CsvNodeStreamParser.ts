//! Turns a model's streamed answer of "label,parent label,text" lines into node events while the
//! answer arrives: each complete line becomes one node with a fresh id, reasoning text passes
//! through as thinking events.

import type { StreamDelta } from "./streamParsers";

/** A node to add: `pid` absent means directly under the node being expanded. */
export interface AddChildPayload {
  id: string;
  pid?: string;
  topic: string;
}

/** What the parser emits, in order. */
export type NodeStreamEvent =
  | { type: "thinkingStart" }
  | { type: "thinking"; payload: { content: string } }
  | { type: "thinkingEnd" }
  | { type: "addChild"; payload: AddChildPayload };

/** The text without any white space, lower-cased: how a repeated topic is recognised. */
export function normalizeTopicKey(text: string): string {
  return text.replace(/\s+/g, "").toLowerCase();
}

// Label (no comma), parent label (may be empty), text to the end of the line (may hold commas).
const NODE_LINE = /^([^,]+),([^,]*),(.+)$/;

/** One parser per expansion run: pipe the answer through it and read `getStream()`. */
export class CsvNodeStreamParser {
  /** The answer text after the last line feed seen. */
  buffer = "";
  /** The node id of each label, including labels named as parents before their own line. */
  readonly idMap = new Map<string, string>();
  isThinking = false;
  fullPlainText = "";
  readonly rootTopicKey: string;
  /** Labels whose line repeated the expanded topic; they stand for the expanded node. */
  readonly aliasToRoot = new Set<string>();
  /** Labels that already gave a node. */
  private readonly placed = new Set<string>();
  private readonly transform: TransformStream<StreamDelta, NodeStreamEvent>;
  private out: TransformStreamDefaultController<NodeStreamEvent> | null = null;

  constructor(rootTopic?: string | null) {
    this.rootTopicKey = rootTopic ? normalizeTopicKey(rootTopic) : "";
    this.transform = new TransformStream<StreamDelta, NodeStreamEvent>(
      {
        transform: (delta, controller) => {
          this.out = controller;
          this.processDelta(delta);
        },
        flush: (controller) => {
          this.out = controller;
          this.finish();
        },
      },
      undefined,
      // The parser keeps up with the model; the reader decides the pace.
      { highWaterMark: Infinity },
    );
  }

  /** The input side: answer items. */
  get writable(): WritableStream<StreamDelta> {
    return this.transform.writable;
  }

  /** The output side: node events. */
  get readable(): ReadableStream<NodeStreamEvent> {
    return this.transform.readable;
  }

  /** The output side: node events. */
  getStream(): ReadableStream<NodeStreamEvent> {
    return this.transform.readable;
  }

  private emit(event: NodeStreamEvent): void {
    this.out?.enqueue(event);
  }

  /** Handles one answer item. */
  processDelta(delta: StreamDelta): void {
    if (delta.reasoningContent) {
      if (!this.isThinking) {
        this.isThinking = true;
        this.emit({ type: "thinkingStart" });
      }
      this.emit({ type: "thinking", payload: { content: delta.reasoningContent } });
      return;
    }
    if (this.isThinking) {
      this.isThinking = false;
      this.emit({ type: "thinkingEnd" });
    }
    const content = delta.content ?? "";
    this.fullPlainText += content;
    this.processChunk(content);
  }

  /** Appends answer text and handles every line it completes. */
  processChunk(text: string): void {
    if (!text.includes("\n")) {
      this.buffer += text;
      return;
    }
    const lines = (this.buffer + text).split("\n");
    this.buffer = lines.pop() ?? "";
    for (const line of lines) this.processLine(line);
  }

  /** Handles one complete line (a line ended by CR LF counts as ended by LF). */
  processLine(line: string): void {
    const match = NODE_LINE.exec(line.endsWith("\r") ? line.slice(0, -1) : line);
    if (!match) return;
    const label = match[1].trim();
    const parentLabel = match[2].trim();
    const topic = match[3].trim();
    if (!label || !topic) return;
    if (this.rootTopicKey && normalizeTopicKey(topic) === this.rootTopicKey) {
      this.aliasToRoot.add(label);
      return;
    }
    const pid = parentLabel === "" || parentLabel === "null" ? undefined : this.resolveParent(parentLabel);
    let id = this.idMap.get(label);
    if (!id || this.placed.has(label)) {
      // A label on a second line gets a node of its own; later lines naming it mean the newest.
      id = crypto.randomUUID();
      this.idMap.set(label, id);
    }
    this.placed.add(label);
    const payload: AddChildPayload = { id, topic };
    // A line naming itself as its parent has no parent among the new nodes.
    if (pid && pid !== id) payload.pid = pid;
    this.emit({ type: "addChild", payload });
  }

  /** The node id of a parent label; a label not seen yet gets its id now. None for the target. */
  resolveParent(label: string): string | undefined {
    if (this.aliasToRoot.has(label)) return undefined;
    let id = this.idMap.get(label);
    if (!id) {
      id = crypto.randomUUID();
      this.idMap.set(label, id);
    }
    return id;
  }

  /** End of the answer: a last line without its line feed still counts. */
  finish(): void {
    if (this.buffer) {
      const last = this.buffer;
      this.buffer = "";
      this.processLine(last);
    }
    if (this.fullPlainText) {
      console.log(`--- AI Response Plain Text (Debug) ---\n${this.fullPlainText}\n--------------------------------------`);
    }
  }
}
