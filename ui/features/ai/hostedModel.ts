//! The hosted AI model that the cloud service serves, reached with the session token, and the
//! choice of the model every generation uses.

import type { AiModel } from "@app/stores/userSettings";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { cloudServiceBaseUrl } from "@features/cloud/endpoints";

/** The hosted model's record (its `apiKey` is a marker, not a key). */
export const hostedModel = Object.freeze({
  id: "zentrove-star",
  name: "Zentrove Star",
  provider: "zentrove",
  apiKey: "zentrove",
  model: "ZentroveStar",
});

/** Where the cloud service serves the hosted model's chat completions. */
export function hostedModelBaseUrl(): string {
  return `${cloudServiceBaseUrl()}/api/v1`;
}

/** Whether a provider and key name the hosted model. */
export function isHostedProvider(provider: string | null | undefined, apiKey: string | null | undefined): boolean {
  return provider === hostedModel.provider || apiKey === hostedModel.apiKey;
}

/** Whether a model record is the hosted model's entry (never edited, copied or deleted). */
export function isHostedModel(model: Pick<AiModel, "id" | "provider" | "apiKey">): boolean {
  return model.id === hostedModel.id || isHostedProvider(model.provider, model.apiKey);
}

/** A new record of the hosted model with its base URL. */
export function hostedModelEntry(): AiModel {
  return { ...hostedModel, baseUrl: hostedModelBaseUrl() };
}

/** The user's default model: the entry named by `defaultModelId`, else the hosted model. */
export function getDefaultModel(): AiModel {
  const { aiModels, defaultModelId } = useUserSettingsStore.getState();
  if (defaultModelId !== null) {
    const found = aiModels.find((m) => m.id === defaultModelId);
    if (found) return found;
  }
  return hostedModelEntry();
}
