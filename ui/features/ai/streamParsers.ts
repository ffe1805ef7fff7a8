//! Reading one event of each chat protocol into an answer item.

import { isRecord } from "@engine/isRecord";
import type { StreamEvent } from "./eventStream";

/** One piece of an answer: text, and where the model sends it, reasoning text. */
export interface StreamDelta {
  content: string;
  reasoningContent?: string;
}

/** The item of the "[DONE]" event: a line feed that completes the answer's last line. */
export const endMark = (): StreamDelta => ({ content: "\n" });

const DONE = "[DONE]";

type Json = Record<string, unknown>;

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

/** Content and reasoning of a choice's `delta` (or `message`). */
function readDelta(delta: unknown): StreamDelta {
  if (!isRecord(delta)) return { content: "", reasoningContent: "" };
  return {
    content: text(delta.content) ?? "",
    reasoningContent: text(delta.reasoning_content) || text(delta.reasoning) || "",
  };
}

/**
 * A chat-completions event: the first choice's delta. Throws for data that is not JSON or has no
 * `choices` list (the caller logs and skips the event).
 */
export function parseChatCompletionEvent(event: Pick<StreamEvent, "data">): StreamDelta | undefined {
  const { data } = event;
  if (!data) return undefined;
  if (data === DONE) return endMark();
  const parsed: unknown = JSON.parse(data);
  if (!isRecord(parsed) || !Array.isArray(parsed.choices)) {
    throw new Error("the event has no choices list");
  }
  const first: unknown = parsed.choices[0];
  return readDelta(isRecord(first) ? first.delta : undefined);
}

/** A Responses-protocol event: output text deltas and completed text items. Never throws. */
export function parseResponsesEvent(event: Pick<StreamEvent, "data">): StreamDelta | undefined {
  const { data } = event;
  if (!data) return undefined;
  if (data === DONE) return endMark();
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch (error) {
    console.warn("Responses event is not JSON", error);
    return undefined;
  }
  if (!isRecord(parsed)) return undefined;
  if (parsed.type === "response.output_text.delta") {
    return { content: text(parsed.delta) ?? text(parsed.text) ?? "" };
  }
  if (parsed.type === "response.output_item.done") {
    const item = parsed.item;
    if (!isRecord(item) || !Array.isArray(item.content)) return undefined;
    const part = item.content.find((c: unknown) => isRecord(c) && c.type === "text") as Json | undefined;
    return part ? { content: text(part.text) ?? "" } : undefined;
  }
  if (Array.isArray(parsed.choices) && parsed.choices.length > 0) {
    const first: unknown = parsed.choices[0];
    if (!isRecord(first)) return undefined;
    if (first.delta !== undefined) return readDelta(first.delta);
    if (first.message !== undefined) return readDelta(first.message);
    return undefined;
  }
  return undefined;
}
