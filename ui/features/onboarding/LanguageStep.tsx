//! Step 1: the welcome and the interface language, which applies at once.

import { useTranslation } from "react-i18next";
import { Languages } from "lucide-react";
import logoUrl from "@assets/icon.png";
import { languages, type Language } from "@assets/locales";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { LanguageSelect } from "@app/start/LanguageSelect";
import { StepHeader } from "./StepHeader";

/** The welcome's own names of the languages, never translated (the settings name "zh" "中文"). */
export const onboardingLanguageNames: Record<Language, string> = {
  en: "English",
  zh: "简体中文",
  "zh-TW": "繁體中文",
  ja: "日本語",
  ko: "한국어",
  de: "Deutsch",
  es: "Español",
};

/** The language the picker shows: the setting, or English while none is set. */
export const shownLanguage = (setting: string): string => setting || "en";

export function LanguageStep() {
  const { t } = useTranslation();
  const language = shownLanguage(useUserSettingsStore((s) => s.language));
  const known = (languages as readonly string[]).includes(language);
  return (
    <>
      <StepHeader
        circle={false}
        icon={<img src={logoUrl} alt="Zentrove Logo" className="h-12 w-12 shrink-0 rounded-xl shadow-sm" />}
        title={t("onboarding.welcome")}
        description={t("onboarding.language.subtitle")}
      />
      <div className="flex flex-1 flex-col items-center justify-center gap-5">
        <div className="flex h-12 w-12 items-center justify-center rounded-full bg-primary/10 text-primary">
          <Languages className="h-6 w-6" aria-hidden />
        </div>
        <LanguageSelect
          id="onboarding-language"
          aria-label={t("settings.language.select")}
          boxClassName="w-full max-w-[280px]"
          className="h-12 w-full cursor-pointer appearance-none rounded-xl border-2 border-input bg-background pl-4 pr-10 text-sm font-medium shadow-sm transition-colors hover:border-primary/50 focus:border-primary focus:outline-none"
          value={known ? language : ""}
          names={onboardingLanguageNames}
          placeholder={known ? undefined : t("settings.language.select")}
        />
      </div>
    </>
  );
}
