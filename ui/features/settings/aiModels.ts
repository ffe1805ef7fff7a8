//! The rules of the AI model settings, apart from their look: the shown list and default, the
//! repair that keeps the hosted model in the list and a valid default, and the model form's checks.

import type { AiModel } from "@app/stores/userSettings";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { hostedModel, hostedModelEntry, isHostedModel, isHostedProvider } from "@features/ai/hostedModel";
import { OPENAI_COMPATIBLE, OPENAI_RESPONSE, providerBaseUrl } from "@features/ai/providers";

/** The fields the model dialog edits: a model record's own, without its id. */
export type AiModelForm = Pick<AiModel, "name" | "provider" | "apiKey" | "model" | "baseUrl">;

/** A required field of the form. */
export type AiModelField = keyof AiModelForm;

/** An empty form (adding a model). */
export const emptyAiModelForm = (): AiModelForm => ({ name: "", provider: "", apiKey: "", model: "", baseUrl: "" });

/** The form of an existing record (editing it). */
export const formOf = (m: AiModel): AiModelForm => ({ name: m.name, provider: m.provider, apiKey: m.apiKey, model: m.model, baseUrl: m.baseUrl ?? "" });

/** Whether the provider takes a base URL typed by the user. */
export const takesOwnBaseUrl = (provider: string): boolean => provider === OPENAI_COMPATIBLE || provider === OPENAI_RESPONSE;

/** The base URL the model list is fetched from: the form's, else the provider's, else none. */
export const listBaseUrl = (form: AiModelForm): string => form.baseUrl || providerBaseUrl(form.provider);

const blank = (text: string) => text.trim() === "";

/** The required fields the form lacks, in the dialog's order. */
export function missingFields(form: AiModelForm): AiModelField[] {
  const missing: AiModelField[] = [];
  if (blank(form.name)) missing.push("name");
  if (!form.provider) missing.push("provider");
  if (takesOwnBaseUrl(form.provider) && blank(form.baseUrl)) missing.push("baseUrl");
  if (blank(form.apiKey)) missing.push("apiKey");
  if (blank(form.model)) missing.push("model");
  return missing;
}

/** The list as shown: the hosted entry first, then the user's own models in stored order. */
export function shownModels(aiModels: readonly AiModel[]): AiModel[] {
  const hosted = aiModels.find((m) => m.id === hostedModel.id) ?? hostedModelEntry();
  return [hosted, ...aiModels.filter((m) => !isHostedModel(m))];
}

/** The shown default: the entry named by `defaultModelId`, else the hosted entry. */
export function shownDefault(shown: readonly AiModel[], defaultModelId: string | null): AiModel {
  return shown.find((m) => m.id === defaultModelId) ?? shown[0];
}

/** Keeps the hosted model in the stored list and the default naming an entry of the shown list. */
export function repairAiModels(): void {
  const store = useUserSettingsStore.getState();
  if (!store.aiModels.some((m) => m.id === hostedModel.id)) store.addAiModel(hostedModelEntry());
  const { aiModels, defaultModelId } = useUserSettingsStore.getState();
  if (defaultModelId === null || !shownModels(aiModels).some((m) => m.id === defaultModelId)) {
    useUserSettingsStore.getState().setDefaultModelId(hostedModel.id);
  }
}

/** A new record's id: the time in milliseconds, moved on while it is taken. */
function newModelId(aiModels: readonly AiModel[]): string {
  let id = Date.now();
  while (aiModels.some((m) => m.id === String(id))) id += 1;
  return String(id);
}

/**
 * Stores the form: the edited record takes its fields, or a new record is added. Answers the
 * missing fields (nothing stored), "hosted" when the form names the hosted model (nothing stored),
 * or "saved". The values are stored as typed.
 */
export function saveAiModel(form: AiModelForm, editingId: string | null): AiModelField[] | "hosted" | "saved" {
  const missing = missingFields(form);
  if (missing.length > 0) return missing;
  if (isHostedProvider(form.provider, form.apiKey)) return "hosted";
  const store = useUserSettingsStore.getState();
  const fields = { name: form.name, provider: form.provider, apiKey: form.apiKey, model: form.model, baseUrl: form.baseUrl };
  if (editingId !== null) store.updateAiModel(editingId, fields);
  else store.addAiModel({ id: newModelId(store.aiModels), ...fields });
  return "saved";
}
