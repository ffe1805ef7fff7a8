//! The AI assistant's foundation: model choice and resolution, the streaming client, the provider
//! catalogue and the CSV node stream.

export { hostedModel, hostedModelBaseUrl, hostedModelEntry, isHostedModel, isHostedProvider, getDefaultModel } from "./hostedModel";
export { resolveModelConfig } from "./resolveModelConfig";
export type { ResolvedModelConfig, StreamProtocol } from "./resolveModelConfig";
export { streamCompletion, streamRequest, fetchModelList, completionBody } from "./streamClient";
export type { StreamCompletionOptions, StreamRequestOptions } from "./streamClient";
export { parseChatCompletionEvent, parseResponsesEvent, endMark } from "./streamParsers";
export type { StreamDelta } from "./streamParsers";
export type { StreamEvent } from "./eventStream";
export {
  providerCatalogue,
  getProviderOptions,
  providerBaseUrls,
  providerBaseUrl,
  OPENAI_COMPATIBLE,
  OPENAI_RESPONSE,
  OPENAI_API_BASE_URL,
} from "./providers";
export type { ProviderInfo, ProviderOption } from "./providers";
export { CsvNodeStreamParser, normalizeTopicKey } from "./CsvNodeStreamParser";
export type { NodeStreamEvent, AddChildPayload } from "./CsvNodeStreamParser";

export { buildExpandPrompt } from "./expandPrompt";
export type { ExpandLevel } from "./expandPrompt";
export { buildDocumentPrompt } from "./documentPrompt";
export { streamExpansion, streamDocumentMap } from "./generationStreams";
export { expandNodeWithAi } from "./expandNodeWithAi";
export { generateFromDocument } from "./generateFromDocument";
export { throttle } from "./throttle";
export type { Throttled } from "./throttle";
export { lastDescendant } from "./lastDescendant";
export { AiCreateDialog } from "./AiCreateDialog";
export { DocToMapDialog, DocToMapOverlay, convertAndOpen, fileNameOf } from "./DocToMapDialog";
export { useDocToMap, openDocToMap } from "./docToMapState";
export { feature } from "./register";
