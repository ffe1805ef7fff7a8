//! The interface language: chosen at start, set up with the seven tables, switched by the pickers.

import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { languages, localeTrees, type Language } from "@assets/locales";
import { osLocale } from "@app/shell/core";
import { useUserSettingsStore } from "@app/stores/userSettings";

/** The fallback language. */
export const fallbackLanguage: Language = "en";

const isLanguage = (code: string): code is Language => (languages as readonly string[]).includes(code);

/**
 * The language to use: the stored setting unchanged when set; else the locale when it is one of
 * the seven; else its part before the first "-" when that is; else "en".
 */
export function chooseLanguage(locale: string | null | undefined, stored: string): string {
  if (stored) return stored;
  if (locale) {
    if (isLanguage(locale)) return locale;
    const base = locale.split("-")[0];
    if (isLanguage(base)) return base;
  }
  return fallbackLanguage;
}

function followLang(lng: string): void {
  if (typeof document !== "undefined") document.documentElement.lang = lng;
}

/** Chooses the language, stores it when none was stored, and sets up the lookup. */
export async function initTranslations(): Promise<void> {
  let locale: string | null = null;
  try {
    locale = await osLocale();
  } catch (error) {
    console.warn("Failed to read the system locale", error);
  }
  const stored = useUserSettingsStore.getState().language;
  const language = chooseLanguage(locale, stored);
  console.log("System locale:", locale);
  console.log("Setting language:", stored);
  console.log("Final language:", language);
  if (!stored) useUserSettingsStore.getState().setLanguage(language);

  const resources = Object.fromEntries(languages.map((lang) => [lang, { translation: localeTrees[lang] }]));
  i18next.off("languageChanged", followLang);
  i18next.on("languageChanged", followLang);
  await i18next.use(initReactI18next).init({
    resources,
    lng: language,
    fallbackLng: fallbackLanguage,
    keySeparator: ".",
    nsSeparator: false,
    returnNull: false,
    // React escapes text when it draws it.
    interpolation: { escapeValue: false },
    initAsync: false,
  });
  followLang(i18next.language);
}

/** Switches the interface language at run time and stores it. */
export async function changeLanguage(code: string): Promise<void> {
  useUserSettingsStore.getState().setLanguage(code);
  await i18next.changeLanguage(code);
}

/** Looks a text up in the current language (usable outside components). */
export function t(key: string, options?: string | Record<string, unknown>): string {
  if (typeof options === "string") return i18next.t(key, { defaultValue: options });
  return i18next.t(key, options ?? {}) as string;
}
