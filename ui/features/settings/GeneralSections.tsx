//! The sections that edit the general settings: theme, language, auto-save, watermark and proxy.
//! Every control writes its setting at once.

import { useTranslation } from "react-i18next";
import { languageNames, languages } from "@assets/locales";
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch } from "@app/kit";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { useTheme, type UiTheme } from "@app/start/theme";
import { changeLanguage } from "@app/start/i18n";

const themes: UiTheme[] = ["light", "dark", "system"];

export function AppearanceSettings() {
  const { t } = useTranslation();
  const { theme, setTheme } = useTheme();
  return (
    <div className="flex flex-col gap-2">
      <label htmlFor="settings-theme" className="text-sm font-medium">
        {t("settings.appearance.theme")}
      </label>
      <Select value={theme} onValueChange={(v) => setTheme(v as UiTheme)}>
        <SelectTrigger id="settings-theme" className="w-full sm:w-64" data-testid="settings-theme">
          <SelectValue placeholder={t("settings.appearance.selectTheme")} />
        </SelectTrigger>
        <SelectContent>
          {themes.map((value) => (
            <SelectItem key={value} value={value}>
              {t(`settings.appearance.${value}`)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

export function LanguageSettings() {
  const { t } = useTranslation();
  const language = useUserSettingsStore((s) => s.language);
  return (
    <div className="flex flex-col gap-2">
      <label htmlFor="settings-language" className="text-sm font-medium">
        {t("settings.language.select")}
      </label>
      <Select
        value={language}
        // Stores the language and switches every text at once.
        onValueChange={(code) => void changeLanguage(code)}
      >
        <SelectTrigger id="settings-language" className="w-full sm:w-64" data-testid="settings-language">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {languages.map((code) => (
            <SelectItem key={code} value={code}>
              {languageNames[code]}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

function SwitchRow({ id, label, description, checked, onChange }: { id: string; label: string; description?: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="flex min-w-0 flex-col gap-1">
        <label htmlFor={id} className="text-sm font-medium leading-none">
          {label}
        </label>
        {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
      </div>
      <Switch id={id} checked={checked} onCheckedChange={onChange} />
    </div>
  );
}

export function AutoSaveSettings() {
  const { t } = useTranslation();
  const enabled = useUserSettingsStore((s) => s.autoSaveEnabled);
  return (
    <SwitchRow
      id="settings-auto-save"
      label={t("settings.autoSave.enable")}
      description={t("settings.autoSave.description")}
      checked={enabled}
      onChange={(v) => useUserSettingsStore.getState().setAutoSaveEnabled(v)}
    />
  );
}

export function ExportSettings() {
  const { t } = useTranslation();
  const enabled = useUserSettingsStore((s) => s.watermarkEnabled);
  return (
    <SwitchRow
      id="settings-watermark"
      label={t("settings.export.watermark")}
      description={t("settings.export.watermarkDescription")}
      checked={enabled}
      onChange={(v) => useUserSettingsStore.getState().setWatermarkEnabled(v)}
    />
  );
}

export function ProxySettings() {
  const { t } = useTranslation();
  const enabled = useUserSettingsStore((s) => s.proxyEnabled);
  const proxy = useUserSettingsStore((s) => s.proxy);
  return (
    <div className="flex flex-col gap-4">
      <SwitchRow id="settings-proxy-enabled" label={t("settings.proxy.enable")} checked={enabled} onChange={(v) => useUserSettingsStore.getState().setProxyEnabled(v)} />
      <div className="flex flex-col gap-2">
        <label htmlFor="settings-proxy-url" className="text-sm font-medium">
          {t("settings.proxy.url")}
        </label>
        {/* Stored exactly as typed: the HTTP client reports a bad address when it is used. */}
        <Input id="settings-proxy-url" value={proxy} placeholder="http://127.0.0.1:7890" onChange={(e) => useUserSettingsStore.getState().setProxy(e.target.value)} />
      </div>
    </div>
  );
}
