//! The built-in provider catalogue (`providers.json`, in the picker's order: by display name,
//! ignoring case) and the two views the model settings read from it.

import catalogue from "./providers.json";
import { hostedModel, hostedModelBaseUrl } from "./hostedModel";

/** One provider of the catalogue; `api` is its OpenAI-compatible base URL, when it has one. */
export interface ProviderInfo {
  id: string;
  name: string;
  api?: string;
}

/** One entry of the provider picker. */
export interface ProviderOption {
  value: string;
  label: string;
}

/** Any service with a chat-completions interface; the user types its base URL. */
export const OPENAI_COMPATIBLE = "openai-compatible";
/** A service with the Responses interface. */
export const OPENAI_RESPONSE = "openai-response";
/** The public OpenAI API, which `openai-response` starts from. */
export const OPENAI_API_BASE_URL = "https://api.openai.com/v1";

/** The catalogue, read-only. */
export const providerCatalogue: readonly Readonly<ProviderInfo>[] = Object.freeze(
  (catalogue as ProviderInfo[]).map((p) => Object.freeze({ ...p })),
);

/** The picker's options: the two built-in kinds first, then every catalogue provider in order. */
export function getProviderOptions(translate: (key: string) => string): ProviderOption[] {
  const compatible = translate("settings.ai.openaiCompatible");
  return [
    { value: OPENAI_COMPATIBLE, label: compatible },
    { value: OPENAI_RESPONSE, label: `${compatible} (Response)` },
    ...providerCatalogue.map((p) => ({ value: p.id, label: p.name })),
  ];
}

function buildBaseUrls(): Readonly<Record<string, string>> {
  const table: Record<string, string> = {
    [hostedModel.provider]: hostedModelBaseUrl(),
    [OPENAI_COMPATIBLE]: "",
    [OPENAI_RESPONSE]: OPENAI_API_BASE_URL,
  };
  for (const p of providerCatalogue) if (p.api) table[p.id] = p.api;
  return Object.freeze(table);
}

/** Provider id → the base URL a new model record starts with; a missing id means none. */
export const providerBaseUrls: Readonly<Record<string, string>> = buildBaseUrls();

/** The base URL a record of `provider` starts with: the table's value or the empty text. */
export function providerBaseUrl(provider: string): string {
  return Object.prototype.hasOwnProperty.call(providerBaseUrls, provider) ? providerBaseUrls[provider] : "";
}
