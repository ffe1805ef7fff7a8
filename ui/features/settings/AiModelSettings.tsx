//! The AI section: the list of models with the default's radio buttons, the model dialog, and for
//! the hosted model the star balance or a prompt to sign in.

import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ChevronDown, Copy, LogIn, Pencil, Plus, RefreshCw, Star, Trash2 } from "lucide-react";
import {
  Button,
  RadioGroup,
  RadioGroupItem,
  Tooltip,
  TooltipContent,
  TooltipProvider,
  TooltipTrigger,
  joinClasses,
} from "@app/kit";
import { t as i18nT } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { useUserInfoStore } from "@app/stores/userInfo";
import { useUserSettingsStore, type AiModel } from "@app/stores/userSettings";
import { ApiError, readSessionToken } from "@features/cloud/apiFetch";
import { fetchUserInfo } from "@features/cloud/cloudApi";
import { startLogin } from "@features/cloud/login";
import { hostedModel, isHostedModel } from "@features/ai/hostedModel";
import { AiModelDialog, type AiModelDialogStart } from "./AiModelDialog";
import { emptyAiModelForm, formOf, repairAiModels, shownDefault, shownModels } from "./aiModels";

/** Fetches the user record again for the star balance; does nothing without a stored token. */
export async function refreshBalance(): Promise<void> {
  if (!(await readSessionToken())) return;
  try {
    useUserInfoStore.getState().setUserInfo(await fetchUserInfo());
  } catch (error) {
    if (error instanceof ApiError && error.status === 401) toast.error(i18nT("error.unauthorized"));
    console.error("Failed to refresh user info", error);
  }
}

/** The star balance as shown: two decimals, or "—" when the record has none. */
export function balanceText(star: unknown): string {
  const n = typeof star === "number" ? star : typeof star === "string" && star.trim() !== "" ? Number(star) : NaN;
  return Number.isFinite(n) ? n.toFixed(2) : "—";
}

function IconButton({ label, onClick, children, testId }: { label: string; onClick: () => void; children: ReactNode; testId: string }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon" className="h-7 w-7" aria-label={label} onClick={onClick} data-testid={testId}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}

function ModelRow({ model, onEdit, onCopy }: { model: AiModel; onEdit: () => void; onCopy: () => void }) {
  const { t } = useTranslation();
  const hosted = isHostedModel(model);
  const radioId = `ai-default-${model.id}`;
  return (
    <div className="flex items-center gap-3 rounded-md border p-3" data-testid={`ai-model-row-${model.id}`}>
      <RadioGroupItem value={model.id} id={radioId} />
      <label htmlFor={radioId} className="flex min-w-0 flex-1 cursor-pointer flex-col gap-0.5">
        <span className="flex items-center gap-1.5 truncate font-medium">
          {hosted ? <Star className="h-4 w-4 shrink-0 fill-yellow-400 text-yellow-400" aria-hidden /> : null}
          <span className="truncate">{model.name}</span>
        </span>
        <span className="truncate text-xs text-muted-foreground">
          {model.provider} - {model.model}
        </span>
      </label>
      {hosted ? null : (
        <div className="flex shrink-0 items-center gap-0.5">
          <IconButton label={t("settings.ai.copyModel")} onClick={onCopy} testId={`ai-model-copy-${model.id}`}>
            <Copy aria-hidden />
          </IconButton>
          <IconButton label={t("common.edit")} onClick={onEdit} testId={`ai-model-edit-${model.id}`}>
            <Pencil aria-hidden />
          </IconButton>
          <IconButton label={t("common.delete")} onClick={() => useUserSettingsStore.getState().deleteAiModel(model.id)} testId={`ai-model-delete-${model.id}`}>
            <Trash2 aria-hidden />
          </IconButton>
        </div>
      )}
    </div>
  );
}

function HostedModelBox() {
  const { t } = useTranslation();
  const userInfo = useUserInfoStore((s) => s.userInfo);
  const sessionState = useUserInfoStore((s) => s.sessionState);
  const [refreshing, setRefreshing] = useState(false);
  const signedIn = !!userInfo._id;
  const expired = signedIn && sessionState === "expired";

  const refresh = useCallback(async () => {
    setRefreshing(true);
    try {
      await refreshBalance();
    } finally {
      setRefreshing(false);
    }
  }, []);

  // By itself when shown (the hosted model became the default) and at every change of the session
  // state, while the balance can be read.
  useEffect(() => {
    if (signedIn && sessionState !== "expired") void refresh();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new user alone does not refresh
  }, [sessionState, refresh]);

  return (
    <div className="flex flex-col gap-3 rounded-lg border border-amber-500/30 bg-amber-500/10 p-4" data-testid="ai-hosted-box">
      <p className="text-sm">{t("settings.ai.ztProviderDesc")}</p>
      {signedIn && !expired ? (
        <div className="flex flex-wrap items-center gap-2">
          <span className="inline-flex items-center gap-1.5 rounded-full border bg-background px-3 py-1 text-sm" data-testid="ai-star-balance">
            <Star className="h-4 w-4 fill-yellow-400 text-yellow-400" aria-hidden />
            <span className="font-semibold tabular-nums">{balanceText(userInfo.star)}</span>
            <span className="text-muted-foreground">{t("settings.ai.starBalance")}</span>
          </span>
          <Button variant="outline" size="sm" disabled={refreshing} onClick={() => void refresh()}>
            <RefreshCw className={refreshing ? "animate-spin" : undefined} aria-hidden />
            {t("settings.ai.refreshBalance")}
          </Button>
        </div>
      ) : (
        <div className="flex flex-col items-start gap-2">
          <p className="text-xs text-muted-foreground">{expired ? t("settings.ai.sessionExpiredDescription") : t("settings.ai.loginDescription")}</p>
          <Button size="sm" className="bg-amber-500 text-white hover:bg-amber-500/90" onClick={() => void startLogin()}>
            <LogIn aria-hidden />
            {expired ? t("auth.relogin") : t("settings.ai.clickToLogin")}
          </Button>
        </div>
      )}
    </div>
  );
}

/** The settings page's AI section. */
export function AiModelSettings() {
  const { t } = useTranslation();
  const aiModels = useUserSettingsStore((s) => s.aiModels);
  const defaultModelId = useUserSettingsStore((s) => s.defaultModelId);
  const [expanded, setExpanded] = useState(false);
  const [dialog, setDialog] = useState<AiModelDialogStart | null>(null);

  useEffect(() => repairAiModels(), [aiModels, defaultModelId]);

  const shown = useMemo(() => shownModels(aiModels), [aiModels]);
  const current = shownDefault(shown, defaultModelId);
  const hostedIsDefault = isHostedModel(current);

  const edit = (m: AiModel) => {
    if (!isHostedModel(m)) setDialog({ form: formOf(m), editingId: m.id });
  };
  const copy = (m: AiModel) => {
    if (!isHostedModel(m)) setDialog({ form: { ...formOf(m), name: `${m.name} (${t("settings.ai.copyNameSuffix")})` }, editingId: null });
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center justify-between gap-4">
        <span className="text-sm font-medium">{t("settings.ai.models")}</span>
        <Button variant="outline" size="sm" onClick={() => setDialog({ form: emptyAiModelForm(), editingId: null })}>
          <Plus aria-hidden />
          {t("settings.ai.addModel")}
        </Button>
      </div>

      <div className="flex flex-col gap-2">
        <button
          type="button"
          className="flex w-full items-center justify-between gap-3 rounded-md border px-4 py-3 text-left transition-colors hover:bg-accent/50"
          aria-expanded={expanded}
          onClick={() => setExpanded((e) => !e)}
          data-testid="ai-model-list-toggle"
        >
          <span className="flex min-w-0 flex-col gap-0.5">
            <span className="text-sm font-medium">
              {t("settings.ai.modelList")} ({shown.length})
            </span>
            <span className="truncate text-xs text-muted-foreground">
              {t("settings.ai.defaultModel")}: {current.name}
            </span>
          </span>
          <ChevronDown className={joinClasses("h-4 w-4 shrink-0 transition-transform", expanded ? "rotate-180" : "")} aria-hidden />
        </button>
        {expanded ? (
          <TooltipProvider delayDuration={300}>
            <RadioGroup
              value={defaultModelId ?? hostedModel.id}
              onValueChange={(id) => useUserSettingsStore.getState().setDefaultModelId(id)}
              aria-label={t("settings.ai.defaultModel")}
              data-testid="ai-model-list"
            >
              {shown.map((m) => (
                <ModelRow key={m.id} model={m} onEdit={() => edit(m)} onCopy={() => copy(m)} />
              ))}
            </RadioGroup>
          </TooltipProvider>
        ) : null}
      </div>

      {hostedIsDefault ? <HostedModelBox /> : null}

      <AiModelDialog start={dialog} onClose={() => setDialog(null)} />
    </div>
  );
}
