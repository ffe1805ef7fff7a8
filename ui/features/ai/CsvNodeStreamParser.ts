//! Turns a model's streamed answer of "label,parent label,text" lines into node events while the
//! answer arrives: each complete line becomes one node with a fresh id, reasoning text passes
//! through as thinking events.

import type { StreamDelta } from "./streamParsers";
import { takeDeltas } from "./deltaTap";
import { randomUuid } from "./randomUuid";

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

/** Characters that may not stand in a node's text: the line terminators besides the line feed. */
const TEXT_BREAK = /[\r\u2028\u2029]/;

/**
 * One parser per expansion run: `readFrom(answer)` (or pipe the answer through it) and read the
 * node events. Lines are cut with `indexOf`, so each piece of text is scanned once however long
 * the unfinished line grows.
 */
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
  private readonly output: ReadableStream<NodeStreamEvent>;
  private out!: ReadableStreamDefaultController<NodeStreamEvent>;
  private input: WritableStream<StreamDelta> | null = null;
  private inputControl: WritableStreamDefaultController | null = null;
  /** The answer being read by `readFrom` (or, when taken over, held for its cancel). */
  private source: ReadableStreamDefaultReader<StreamDelta> | null = null;
  /** The answer's producer hands its items straight to `processDelta`; nothing is pulled. */
  private pushed = false;
  /** A failure of a pushed answer, held until the events made before it have been read. */
  private failure: { reason: unknown } | null = null;
  private emitted = 0;
  private ended = false;

  constructor(rootTopic?: string | null) {
    this.rootTopicKey = rootTopic ? normalizeTopicKey(rootTopic) : "";
    this.output = new ReadableStream<NodeStreamEvent>(
      {
        start: (controller) => {
          this.out = controller;
        },
        pull: () => this.pull(),
        cancel: (reason) => {
          this.ended = true;
          this.inputControl?.error(reason);
          return this.source?.cancel(reason);
        },
      },
      // Events wait for their reader; `readFrom` reads any other answer only as fast as they are
      // taken (a taken-over answer arrives as it comes, as it would into its own stream).
      { highWaterMark: 0 },
    );
  }

  /**
   * Reads `answer` through the parser and returns the node events. The cheap road: an answer of
   * the streaming client hands its items to the parser as they arrive, with no stream between;
   * any other answer is read item by item as the events are taken, with no pipe in between.
   */
  readFrom(answer: ReadableStream<StreamDelta>): ReadableStream<NodeStreamEvent> {
    if (this.source || this.input) throw new TypeError("the parser already has its input");
    this.source = takeDeltas(answer, {
      delta: (item) => {
        if (!this.ended) this.processDelta(item);
      },
      close: () => this.end(),
      error: (reason) => this.fail(reason),
    });
    if (this.source) this.pushed = true;
    else this.source = answer.getReader();
    return this.output;
  }

  /** The input side, for `pipeThrough`: answer items. */
  get writable(): WritableStream<StreamDelta> {
    if (this.source) throw new TypeError("the parser already has its input");
    this.input ??= new WritableStream<StreamDelta>(
      {
        start: (controller) => {
          this.inputControl = controller;
        },
        write: (delta) => {
          if (!this.ended) this.processDelta(delta);
        },
        close: () => this.end(),
        abort: (reason) => {
          this.ended = true;
          this.out.error(reason);
        },
      },
      // The parser keeps up with the model; the reader decides the pace.
      { highWaterMark: Infinity },
    );
    return this.input;
  }

  /** The output side: node events. */
  get readable(): ReadableStream<NodeStreamEvent> {
    return this.output;
  }

  /** The output side: node events. */
  getStream(): ReadableStream<NodeStreamEvent> {
    return this.output;
  }

  /** A reader waits for an event: read answer items until one gives an event or the answer ends. */
  private async pull(): Promise<void> {
    const source = this.source;
    if (!source) return;
    if (this.pushed) {
      // The reader has taken every event made before the failure.
      if (this.failure) this.out.error(this.failure.reason);
      return;
    }
    const before = this.emitted;
    while (this.emitted === before && !this.ended) {
      let step: ReadableStreamReadResult<StreamDelta>;
      try {
        step = await source.read();
      } catch (error) {
        this.fail(error);
        return;
      }
      if (this.ended) return;
      if (step.done) this.end();
      else this.processDelta(step.value);
    }
  }

  private fail(reason: unknown): void {
    if (this.ended) return;
    this.ended = true;
    if (this.pushed && (this.out.desiredSize ?? 0) < 0) this.failure = { reason };
    else this.out.error(reason);
  }

  private end(): void {
    if (this.ended) return;
    this.finish();
    this.ended = true;
    this.out.close();
  }

  private emit(event: NodeStreamEvent): void {
    this.emitted++;
    this.out.enqueue(event);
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
    let feed = text.indexOf("\n");
    if (feed < 0) {
      this.buffer += text;
      return;
    }
    // The buffer holds no line feed: only the new text needs scanning.
    const first = this.buffer + text.slice(0, feed);
    this.buffer = "";
    this.processLine(first);
    let from = feed + 1;
    while ((feed = text.indexOf("\n", from)) >= 0) {
      this.processLine(text.slice(from, feed));
      from = feed + 1;
    }
    this.buffer = text.slice(from);
  }

  /**
   * Handles one complete line (a line ended by CR LF counts as ended by LF): a label without
   * commas, the parent label up to the second comma, the text to the end of the line.
   */
  processLine(line: string): void {
    const end = line.charCodeAt(line.length - 1) === 13 ? line.length - 1 : line.length;
    const first = line.indexOf(",");
    if (first <= 0) return;
    const second = line.indexOf(",", first + 1);
    if (second < 0 || second + 1 >= end) return;
    const rest = line.slice(second + 1, end);
    if (TEXT_BREAK.test(rest)) return;
    const label = line.slice(0, first).trim();
    const topic = rest.trim();
    if (!label || !topic) return;
    const parentLabel = line.slice(first + 1, second).trim();
    if (this.rootTopicKey && this.mayRepeatRoot(topic) && normalizeTopicKey(topic) === this.rootTopicKey) {
      this.aliasToRoot.add(label);
      return;
    }
    const pid = parentLabel === "" || parentLabel === "null" ? undefined : this.resolveParent(parentLabel);
    let id = this.idMap.get(label);
    if (!id || this.placed.has(label)) {
      // A label on a second line gets a node of its own; later lines naming it mean the newest.
      id = randomUuid();
      this.idMap.set(label, id);
    }
    this.placed.add(label);
    const payload: AddChildPayload = { id, topic };
    // A line naming itself as its parent has no parent among the new nodes.
    if (pid && pid !== id) payload.pid = pid;
    this.emit({ type: "addChild", payload });
  }

  /**
   * A cheap first look before `normalizeTopicKey`: the trimmed text begins with the key's first
   * character. Decided here only for ASCII, where lower-casing is one character to one.
   */
  private mayRepeatRoot(topic: string): boolean {
    const c = topic.charCodeAt(0);
    if (c >= 128) return true;
    return (c >= 65 && c <= 90 ? c + 32 : c) === this.rootTopicKey.charCodeAt(0);
  }

  /** The node id of a parent label; a label not seen yet gets its id now. None for the target. */
  resolveParent(label: string): string | undefined {
    if (this.aliasToRoot.has(label)) return undefined;
    let id = this.idMap.get(label);
    if (!id) {
      id = randomUuid();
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
