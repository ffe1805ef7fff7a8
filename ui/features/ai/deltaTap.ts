//! A direct line from a streamed answer to the one consumer that takes it over, around the stream
//! between them: the CSV node parser would otherwise pay a read of the answer stream per item on
//! top of the read of its own events.

import type { StreamDelta } from "./streamParsers";

/** Where the items of a taken-over answer go, in order; exactly one of `close` or `error` ends it. */
export interface DeltaSink {
  delta(item: StreamDelta): void;
  close(): void;
  error(reason: unknown): void;
}

/** The producer behind an answer stream: `attach` hands all further items to `sink`. */
export interface DeltaSource {
  /** False when the stream already holds items, has ended or is being read: read it instead. */
  canAttach(): boolean;
  attach(sink: DeltaSink): void;
}

const sources = new WeakMap<ReadableStream<StreamDelta>, DeltaSource>();

/** Records the producer of `stream`, which offers its items directly. */
export function offerDeltas(stream: ReadableStream<StreamDelta>, source: DeltaSource): void {
  sources.set(stream, source);
}

/**
 * Takes over `stream` for `sink` when its producer offers that: the stream is locked (its reader is
 * returned, for a cancel) and its items go to `sink` from now on. Null when the stream must be read.
 */
export function takeDeltas(stream: ReadableStream<StreamDelta>, sink: DeltaSink): ReadableStreamDefaultReader<StreamDelta> | null {
  const source = sources.get(stream);
  if (!source || stream.locked || !source.canAttach()) return null;
  sources.delete(stream);
  const reader = stream.getReader();
  source.attach(sink);
  return reader;
}
