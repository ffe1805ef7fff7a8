//! Starting the two generations' answer streams with the user's default model.

import { getDefaultModel } from "./hostedModel";
import { resolveModelConfig } from "./resolveModelConfig";
import { streamCompletion, type StreamDelta } from "./streamClient";
import { buildExpandPrompt, type ExpandLevel } from "./expandPrompt";
import { buildDocumentPrompt } from "./documentPrompt";

async function streamWithDefaultModel(prompt: string, signal: AbortSignal | undefined): Promise<ReadableStream<StreamDelta>> {
  // Resolution reads the session token now; without one it raises the login request, unsent.
  const config = await resolveModelConfig(getDefaultModel());
  return streamCompletion(prompt, {
    apiKey: config.apiKey,
    model: config.model,
    baseUrl: config.baseUrl,
    protocol: config.protocol,
    isZentrove: config.isZentrove,
    signal,
  });
}

/** The default model's answer of new child topics for `topic`. */
export function streamExpansion(
  topic: string,
  instructions: string | null | undefined,
  outline: string | null | undefined,
  signal: AbortSignal | undefined,
  level: ExpandLevel,
): Promise<ReadableStream<StreamDelta>> {
  return streamWithDefaultModel(buildExpandPrompt(topic, instructions, outline, level), signal);
}

/** The default model's answer of a whole map of the document. */
export function streamDocumentMap(markdown: string, signal: AbortSignal | undefined): Promise<ReadableStream<StreamDelta>> {
  return streamWithDefaultModel(buildDocumentPrompt(markdown), signal);
}
