//! Turning a model record into what the streaming client connects with.

import type { AiModel } from "@app/stores/userSettings";
import { t } from "@app/start/i18n";
import { readSessionToken } from "@features/cloud/apiFetch";
import { hostedModel, hostedModelBaseUrl, isHostedProvider } from "./hostedModel";

/** Chat completions ("legacy") or the Responses protocol ("new"). */
export type StreamProtocol = "legacy" | "new";

/** The connection data of one generation run. */
export interface ResolvedModelConfig {
  apiKey: string;
  model: string;
  baseUrl: string;
  protocol: StreamProtocol;
  /** The hosted model: its 401, 402 and 403 answers get their own messages. */
  isZentrove: boolean;
}

/**
 * Resolves a model record. The hosted model takes the session token, read now; without one it
 * raises the translated login request and nothing is sent.
 */
export async function resolveModelConfig(record: AiModel): Promise<ResolvedModelConfig> {
  if (isHostedProvider(record.provider, record.apiKey)) {
    const token = await readSessionToken();
    if (!token) throw new Error(t("settings.ai.zentroveLoginRequired"));
    return {
      apiKey: token,
      model: record.model || hostedModel.model,
      baseUrl: record.baseUrl || hostedModelBaseUrl(),
      protocol: "legacy",
      isZentrove: true,
    };
  }
  return {
    apiKey: record.apiKey,
    model: record.model,
    baseUrl: record.baseUrl ?? "",
    protocol: record.provider === "openai-response" ? "new" : "legacy",
    isZentrove: false,
  };
}
