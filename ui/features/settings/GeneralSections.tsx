//! The sections that edit the general settings: theme, language, auto-save, watermark and proxy.
//! Every control writes its setting at once.

import { useTranslation } from "react-i18next";
import { Moon, Monitor, Sun } from "lucide-react";
import { Input, Switch, ToggleGroup, ToggleGroupItem } from "@app/kit";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { useTheme, type UiTheme } from "@app/start/theme";
import { LanguageSelect } from "@app/start/LanguageSelect";
import { languageNames } from "@assets/locales";
import { SettingRow } from "./SettingsSection";

const themes: { value: UiTheme; icon: typeof Sun }[] = [
  { value: "light", icon: Sun },
  { value: "dark", icon: Moon },
  { value: "system", icon: Monitor },
];

// The web view draws a native select's field itself (white in every theme) unless its appearance is
// turned off; then the field takes the theme's colours and the chevron is ours.
const nativeSelect =
  "h-9 w-full appearance-none rounded-md border border-input bg-background pl-3 pr-9 text-sm text-foreground shadow-sm focus:outline-none focus:ring-1 focus:ring-ring [color-scheme:light] dark:[color-scheme:dark]";

export function AppearanceSettings() {
  const { t } = useTranslation();
  const { theme, setTheme } = useTheme();
  return (
    <div className="flex flex-col gap-2">
      <span id="settings-theme-label" className="text-sm font-medium">
        {t("settings.appearance.theme")}
      </span>
      <ToggleGroup
        type="single"
        variant="outline"
        aria-labelledby="settings-theme-label"
        className="justify-start"
        value={theme}
        // A second click on the chosen theme would clear the group's value: keep the theme.
        onValueChange={(v) => v && setTheme(v as UiTheme)}
      >
        {themes.map(({ value, icon: Icon }) => (
          <ToggleGroupItem key={value} value={value} className="min-w-24 px-3" data-testid={`settings-theme-${value}`}>
            <Icon className="h-4 w-4" aria-hidden />
            {t(`settings.appearance.${value}`)}
          </ToggleGroupItem>
        ))}
      </ToggleGroup>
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
      <LanguageSelect id="settings-language" boxClassName="w-full sm:w-64" className={nativeSelect} optionClassName="bg-background text-foreground" value={language} names={languageNames} />
    </div>
  );
}

function SwitchRow({ id, label, description, checked, onChange }: { id: string; label: string; description?: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <SettingRow label={label} description={description} htmlFor={id}>
      <Switch id={id} checked={checked} onCheckedChange={onChange} />
    </SettingRow>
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
