//! The model field: the model ids the provider lists under "/models", or free text when it cannot
//! list them.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Input, joinClasses } from "@app/kit";
import { fetchModelList } from "@features/ai/streamClient";
import { SearchPicker } from "./SearchPicker";

/** The model ids of a "/models" answer, in its order; throws unless it is an object with a `data` list. */
export function modelIdsOf(body: unknown): string[] {
  if (!body || typeof body !== "object" || !Array.isArray((body as { data?: unknown }).data)) throw new Error("no model list in the answer");
  return ((body as { data: unknown[] }).data)
    .map((entry) => (entry && typeof entry === "object" ? (entry as { id?: unknown }).id : undefined))
    .filter((id): id is string => typeof id === "string");
}

/** Properties of `ModelPicker`. */
export interface ModelPickerProps {
  baseUrl: string;
  apiKey: string;
  value: string;
  onChange: (model: string) => void;
  className?: string;
  id?: string;
}

/** Chooses a model id; choosing the chosen one clears it. */
export function ModelPicker({ baseUrl, apiKey, value, onChange, className, id }: ModelPickerProps) {
  const { t } = useTranslation();
  const [models, setModels] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);

  const latest = useRef(0);

  useEffect(() => {
    if (!baseUrl || !apiKey) return;
    // A newer key or address supersedes the request under way: only the latest answer counts.
    const mine = ++latest.current;
    const current = () => mine === latest.current;
    setLoading(true);
    setFailed(false);
    (async () => {
      try {
        const response = await fetchModelList(baseUrl, apiKey);
        if (response.status !== 200) {
          void response.body?.cancel().catch(() => undefined);
          throw new Error(`status ${response.status}`);
        }
        const ids = modelIdsOf(await response.json());
        if (current()) setModels(ids);
      } catch {
        if (current()) setFailed(true);
      } finally {
        if (current()) setLoading(false);
      }
    })();
  }, [baseUrl, apiKey]);

  if (loading) {
    return (
      <div
        id={id}
        className={joinClasses("flex h-9 w-full items-center rounded-md border border-input px-3 text-sm text-muted-foreground shadow-sm", className)}
        data-testid="model-picker-loading"
      >
        {t("settings.ai.loading")}
      </div>
    );
  }
  if (failed) {
    return (
      <Input
        id={id}
        value={value}
        placeholder={t("settings.ai.manualInputRequired")}
        className={className}
        onChange={(e) => onChange(e.target.value)}
        data-testid="model-picker-input"
      />
    );
  }
  return (
    <SearchPicker
      id={id}
      className={className}
      value={value}
      label={value || t("settings.ai.selectModel")}
      filter={(search) => {
        const needle = search.toLowerCase();
        return models.filter((m) => m.toLowerCase().includes(needle)).map((m) => ({ value: m, label: m }));
      }}
      onPick={(model) => onChange(model === value ? "" : model)}
      searchPlaceholder={t("settings.ai.searchModel")}
      emptyText={t("settings.ai.noModelFound")}
      testId="model-picker"
      optionTestId={(m) => `model-option-${m}`}
    />
  );
}
