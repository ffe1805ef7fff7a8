//! The S3 section: the switch, the connection settings, copy and paste of the configuration, the
//! connection test, the start-up option and "Sync Now". Every field is stored as typed.

import { useState, type ChangeEvent } from "react";
import { useTranslation } from "react-i18next";
import { ArrowUpDown, ChevronDown, ChevronRight, ClipboardPaste, Copy, Loader2, Plug, Settings } from "lucide-react";
import { Button, Input, PasswordInput, Switch } from "@app/kit";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { toast } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import { t as i18nT } from "@app/start/i18n";
import { readText as readClipboardText, writeText as writeClipboardText } from "@app/shell/clipboard";
import { DebugDetails, splitConnectionFailure } from "./ConnectionFailure";
import { SettingField } from "./SettingsSection";
import { parsePastedS3Config, s3ConfigClipboardText, s3ConfigFromSettings, syncWithProgressToast, testS3Connection } from "./s3Sync";

/** The public Amazon S3 endpoint, shown as the endpoint field's example. */
export const s3EndpointPlaceholder = "https://s3.amazonaws.com";

type TextField = "s3Endpoint" | "s3Region" | "s3AccessKey" | "s3SecretKey" | "s3Bucket" | "s3Prefix";

const setterOf = {
  s3Endpoint: "setS3Endpoint",
  s3Region: "setS3Region",
  s3AccessKey: "setS3AccessKey",
  s3SecretKey: "setS3SecretKey",
  s3Bucket: "setS3Bucket",
  s3Prefix: "setS3Prefix",
} as const satisfies Record<TextField, string>;

function storeText(field: TextField, value: string): void {
  useUserSettingsStore.getState()[setterOf[field]](value);
}

export async function copyS3Config(): Promise<void> {
  try {
    // The secret leaves the credential store only on this explicit action.
    await writeClipboardText(s3ConfigClipboardText(s3ConfigFromSettings()));
    toast.success(i18nT("settings.s3.configCopied"));
  } catch (error) {
    toast.error(errorMessage(error));
  }
}

export async function pasteS3Config(): Promise<void> {
  let fields: ReturnType<typeof parsePastedS3Config> = null;
  try {
    fields = parsePastedS3Config(await readClipboardText());
  } catch {
    fields = null;
  }
  if (!fields) {
    toast.error(i18nT("settings.s3.invalidConfig"));
    return;
  }
  for (const [field, value] of Object.entries(fields) as [TextField, string][]) storeText(field, value);
  toast.success(i18nT("settings.s3.configPasted"));
}

export function S3SettingsForm() {
  const { t } = useTranslation();
  const s = useUserSettingsStore();
  const [testing, setTesting] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);

  const text = (field: TextField) => ({
    id: `settings-${field}`,
    value: s[field],
    onChange: (e: ChangeEvent<HTMLInputElement>) => storeText(field, e.target.value),
  });

  const testConnection = async () => {
    setTesting(true);
    try {
      toast.success(await testS3Connection(s3ConfigFromSettings()));
    } catch (error) {
      // The explanation is the toast; the dump stays folded under it (and in the log, where the core wrote it).
      const { explanation, dump } = splitConnectionFailure(errorMessage(error));
      toast.error(explanation, {
        className: "toast-s3-connection",
        description: dump === undefined ? undefined : <DebugDetails dump={dump} />,
      });
    } finally {
      setTesting(false);
    }
  };

  const syncNow = async () => {
    setSyncing(true);
    try {
      await syncWithProgressToast(s3ConfigFromSettings());
    } finally {
      setSyncing(false);
    }
  };

  return (
    <div className="flex flex-col gap-4" data-testid="s3-settings-form">
      <div className="flex items-center justify-between gap-4">
        <label htmlFor="settings-s3-enabled" className="text-sm font-medium">
          {t("settings.s3.enable")}
        </label>
        <Switch id="settings-s3-enabled" checked={s.s3Enabled} onCheckedChange={(v) => s.setS3Enabled(v)} />
      </div>
      {s.s3Enabled ? (
        <>
          <div className="rounded-lg border">
            <button
              type="button"
              className="flex w-full items-center gap-2 px-4 py-3 text-left text-sm font-medium hover:bg-accent/50"
              aria-expanded={detailsOpen}
              onClick={() => setDetailsOpen((open) => !open)}
            >
              {detailsOpen ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
              <Settings className="h-4 w-4 text-muted-foreground" />
              {t("settings.s3.configDetails")}
            </button>
            {detailsOpen ? (
              <div className="flex flex-col gap-4 border-t p-4">
                <SettingField id="settings-s3Endpoint" label={t("settings.s3.endpoint")}>
                  <Input {...text("s3Endpoint")} placeholder={s3EndpointPlaceholder} />
                </SettingField>
                <SettingField id="settings-s3Region" label={t("settings.s3.region")} hint={t("settings.s3.regionHint")}>
                  <Input {...text("s3Region")} placeholder="us-east-1" />
                </SettingField>
                <SettingField id="settings-s3AccessKey" label={t("settings.s3.accessKey")}>
                  <Input {...text("s3AccessKey")} placeholder="QX7P2LWN9RT4KD6MZB3V" autoComplete="off" spellCheck={false} />
                </SettingField>
                <SettingField id="settings-s3SecretKey" label={t("settings.s3.secretKey")}>
                  <PasswordInput {...text("s3SecretKey")} autoComplete="off" spellCheck={false} />
                </SettingField>
                <SettingField id="settings-s3Bucket" label={t("settings.s3.bucket")}>
                  <Input {...text("s3Bucket")} placeholder="my-zentrove-bucket" />
                </SettingField>
                <SettingField id="settings-s3Prefix" label={t("settings.s3.prefix")}>
                  <Input {...text("s3Prefix")} placeholder={t("settings.s3.prefixPlaceholder")} />
                </SettingField>
                <div className="flex flex-wrap gap-2">
                  <Button variant="outline" size="sm" onClick={() => void copyS3Config()}>
                    <Copy className="h-4 w-4" />
                    {t("settings.s3.copyConfig")}
                  </Button>
                  <Button variant="outline" size="sm" onClick={() => void pasteS3Config()}>
                    <ClipboardPaste className="h-4 w-4" />
                    {t("settings.s3.pasteConfig")}
                  </Button>
                  <Button variant="outline" size="sm" disabled={testing} onClick={() => void testConnection()}>
                    {testing ? <Loader2 className="h-4 w-4 animate-spin" /> : <Plug className="h-4 w-4" />}
                    {t("settings.s3.testConnection")}
                  </Button>
                </div>
              </div>
            ) : null}
          </div>
          <div className="flex items-center justify-between gap-4">
            <div className="flex min-w-0 flex-col gap-1">
              <label htmlFor="settings-s3-auto-sync" className="text-sm font-medium leading-none">
                {t("settings.s3.autoSync")}
              </label>
              <p className="text-sm text-muted-foreground">{t("settings.s3.autoSyncDescription")}</p>
            </div>
            <Switch id="settings-s3-auto-sync" checked={s.s3AutoSync} onCheckedChange={(v) => s.setS3AutoSync(v)} />
          </div>
          <div>
            <Button disabled={syncing} onClick={() => void syncNow()}>
              {syncing ? <Loader2 className="h-4 w-4 animate-spin" /> : <ArrowUpDown className="h-4 w-4" />}
              {t("settings.s3.syncNow")}
            </Button>
          </div>
        </>
      ) : null}
    </div>
  );
}
