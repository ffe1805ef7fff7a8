//! Step 1: the welcome and the interface language, which applies at once.

import { useTranslation } from "react-i18next";
import { ChevronDown, Languages } from "lucide-react";
import logoUrl from "@assets/icon.png";
import { languageNames, languages } from "@assets/locales";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { changeLanguage } from "@app/start/i18n";
import { StepHeader } from "./StepHeader";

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
        <div className="relative w-full max-w-[280px]">
          <select
            id="onboarding-language"
            aria-label={t("settings.language.select")}
            className="h-12 w-full cursor-pointer appearance-none rounded-xl border-2 border-input bg-background pl-4 pr-10 text-sm font-medium shadow-sm transition-colors hover:border-primary/50 focus:border-primary focus:outline-none"
            value={known ? language : ""}
            onChange={(e) => void changeLanguage(e.target.value)}
          >
            {!known && (
              <option value="" disabled>
                {t("settings.language.select")}
              </option>
            )}
            {languages.map((code) => (
              <option key={code} value={code}>
                {languageNames[code]}
              </option>
            ))}
          </select>
          <ChevronDown className="pointer-events-none absolute right-3 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
        </div>
      </div>
    </>
  );
}
