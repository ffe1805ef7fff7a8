//! The dialog that adds, edits and copies an AI model. Its key goes to the credential store with
//! the record (the settings store writes it there), never into web storage.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, PasswordInput } from "@app/kit";
import { getProviderOptions, providerBaseUrl } from "@features/ai/providers";
import { ModelPicker } from "./ModelPicker";
import { SettingField } from "./SettingsSection";
import { ProviderPicker } from "./ProviderPicker";
import { listBaseUrl, missingFields, saveAiModel, takesOwnBaseUrl, type AiModelField, type AiModelForm } from "./aiModels";

/** What the dialog starts from. */
export interface AiModelDialogStart {
  form: AiModelForm;
  /** The record being edited; null adds a new one. */
  editingId: string | null;
}

const invalidMark = "border-destructive focus-visible:ring-destructive";

function ModelForm({ start, onDone }: { start: AiModelDialogStart; onDone: () => void }) {
  const { t } = useTranslation();
  const [form, setForm] = useState<AiModelForm>(start.form);
  const [validating, setValidating] = useState(false);
  const missing = new Set<AiModelField>(validating ? missingFields(form) : []);
  const mark = (field: AiModelField) => (missing.has(field) ? invalidMark : undefined);
  const change = (changes: Partial<AiModelForm>) => setForm((f) => ({ ...f, ...changes }));

  const save = () => {
    const outcome = saveAiModel(form, start.editingId);
    if (outcome === "saved") onDone();
    else if (outcome !== "hosted") setValidating(true);
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>{start.editingId !== null ? t("settings.ai.editModel") : t("settings.ai.addModel")}</DialogTitle>
        <DialogDescription>{t("settings.ai.modelDescription")}</DialogDescription>
      </DialogHeader>
      <div className="flex flex-col gap-4">
        <SettingField id="ai-model-name" label={t("settings.ai.modelName")}>
          <Input
            id="ai-model-name"
            value={form.name}
            placeholder={t("settings.ai.modelNamePlaceholder")}
            className={mark("name")}
            aria-invalid={missing.has("name") || undefined}
            onChange={(e) => change({ name: e.target.value })}
          />
        </SettingField>
        <SettingField id="ai-model-provider" label={t("settings.ai.aiProvider")}>
          <ProviderPicker
            id="ai-model-provider"
            value={form.provider}
            options={getProviderOptions(t)}
            className={mark("provider")}
            // A provider brings its own base URL, also when it is chosen again.
            onChange={(provider) => change({ provider, baseUrl: providerBaseUrl(provider) })}
          />
        </SettingField>
        <SettingField id="ai-model-base-url" label={t("settings.ai.baseUrl")}>
          <Input
            id="ai-model-base-url"
            value={form.baseUrl}
            placeholder="https://api.example.com/v1"
            disabled={!takesOwnBaseUrl(form.provider)}
            className={mark("baseUrl")}
            aria-invalid={missing.has("baseUrl") || undefined}
            onChange={(e) => change({ baseUrl: e.target.value })}
          />
        </SettingField>
        <SettingField id="ai-model-api-key" label={t("settings.ai.apiKey")}>
          <PasswordInput
            id="ai-model-api-key"
            value={form.apiKey}
            autoComplete="off"
            className={mark("apiKey")}
            aria-invalid={missing.has("apiKey") || undefined}
            onChange={(e) => change({ apiKey: e.target.value })}
          />
        </SettingField>
        <SettingField id="ai-model-model" label={t("settings.ai.model")}>
          <ModelPicker id="ai-model-model" baseUrl={listBaseUrl(form)} apiKey={form.apiKey} value={form.model} className={mark("model")} onChange={(model) => change({ model })} />
        </SettingField>
      </div>
      <DialogFooter className="gap-2">
        <Button variant="outline" onClick={onDone}>
          {t("common.cancel")}
        </Button>
        <Button onClick={save} data-testid="ai-model-save">
          {t("common.save")}
        </Button>
      </DialogFooter>
    </>
  );
}

/** The model dialog; its contents are built afresh at every opening (`start` changes then). */
export function AiModelDialog({ start, onClose }: { start: AiModelDialogStart | null; onClose: () => void }) {
  return (
    <Dialog open={start !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        className="max-h-[90vh] overflow-y-auto sm:max-w-[480px]"
        // Only Escape, the close control and the buttons close it: a stray click keeps the typing.
        onInteractOutside={(e) => e.preventDefault()}
        data-testid="ai-model-dialog"
      >
        {start ? <ModelForm start={start} onDone={onClose} /> : null}
      </DialogContent>
    </Dialog>
  );
}
