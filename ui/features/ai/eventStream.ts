//! A server-sent-events client over a supplied `fetch` (the shell's HTTP client): one request, read
//! as an event stream while it arrives. No retries, and the request is never closed or sent again
//! while the page is hidden: an answer started twice would reach its reader twice.

import { createParser } from "eventsource-parser";
import { nextTask } from "./paint";

/** One event as the stream delivers it. */
export interface StreamEvent {
  /** The data lines of the event joined by line feeds; empty when it had none. */
  data: string;
  event: string;
  id: string;
  retry?: number;
}

/** What one event-stream request needs. */
export interface EventStreamRequest {
  url: string;
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
  /** The transport; it receives the request's own options plus `extra`. */
  fetch: (url: string, init: RequestInit & Record<string, unknown>) => Promise<Response>;
  /** Further options handed to `fetch` as they are (the shell client's proxy, for one). */
  extra?: Record<string, unknown>;
  /** The answer's status and headers have arrived; a throw fails the request. */
  onOpen?: (response: Response) => void | Promise<void>;
  onMessage: (event: StreamEvent) => void;
  /** The answer ended normally. */
  onClose?: () => void;
  /** The transport failed, `onOpen` threw, or reading the answer failed. Not called after a cancel. */
  onError?: (error: unknown) => void;
}

/**
 * About how much of one read's text is parsed in a task. A fast answer read late (the page busy,
 * the core buffering) comes as one large read; parsed at once, all its events and what their
 * listeners do with them (an expansion's first node among them) fell into one long task.
 */
export const FEED_AT_ONCE = 4096;

/**
 * Feeds `text` to `parser` in pieces of about `FEED_AT_ONCE` characters, each ended at a line
 * break, with a task between two; answers false when the request was cancelled meanwhile.
 */
async function feedInPieces(parser: { feed(text: string): void }, text: string, cancelled: () => boolean): Promise<boolean> {
  let from = 0;
  while (text.length - from > FEED_AT_ONCE) {
    const feed = text.indexOf("\n", from + FEED_AT_ONCE);
    if (feed < 0) break;
    parser.feed(text.slice(from, feed + 1));
    from = feed + 1;
    await nextTask();
    if (cancelled()) return false;
  }
  if (!from) parser.feed(text);
  else if (from < text.length) parser.feed(text.slice(from));
  return true;
}

/**
 * Runs the request; resolves once it has ended in any way (closed, failed or cancelled). Lines
 * end in CR, LF or CR LF; an event ends at an empty line; a last event without one is dropped.
 */
export async function fetchEventStream(request: EventStreamRequest): Promise<void> {
  const { signal } = request;
  const cancelled = () => signal?.aborted === true;
  if (cancelled()) return;
  let retry: number | undefined;
  const parser = createParser({
    onEvent: (e) => request.onMessage({ data: e.data, event: e.event ?? "", id: e.id ?? "", retry }),
    onRetry: (ms) => {
      retry = ms;
    },
  });
  try {
    const response = await request.fetch(request.url, {
      method: request.method ?? "POST",
      headers: { ...request.headers, accept: "text/event-stream" },
      body: request.body,
      signal,
      ...request.extra,
    });
    if (cancelled()) {
      void response.body?.cancel().catch(() => undefined);
      return;
    }
    await request.onOpen?.(response);
    if (response.body) {
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let last = "";
      for (;;) {
        const step = await reader.read();
        if (cancelled()) return;
        if (step.done) break;
        const text = decoder.decode(step.value, { stream: true });
        if (text) last = text;
        if (!(await feedInPieces(parser, text, cancelled))) return;
      }
      const rest = decoder.decode();
      if (rest) parser.feed((last = rest));
      // A CR at the very end ends its line, which the parser cannot know until now.
      if (last.endsWith("\r")) parser.feed("\n");
    }
    // An event the answer did not close with an empty line is not delivered.
    parser.reset();
    if (!cancelled()) request.onClose?.();
  } catch (error) {
    if (cancelled()) return;
    request.onError?.(error);
  }
}
