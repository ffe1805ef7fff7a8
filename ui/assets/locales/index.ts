//! The seven translation tables, each registered whole as its language's one namespace.

import { en } from "./en";
import { zh } from "./zh";
import { zhTW } from "./zh-TW";
import { ja } from "./ja";
import { ko } from "./ko";
import { de } from "./de";
import { es } from "./es";
import { nestTable, type LocaleTable, type LocaleTree } from "./table";

export { nestTable } from "./table";
export type { LocaleTable, LocaleTree } from "./table";
export type { TranslationKey } from "./en";

/** The interface languages, in the order the pickers list them. */
export const languages = ["en", "zh", "zh-TW", "ja", "ko", "de", "es"] as const;

/** An interface language code. */
export type Language = (typeof languages)[number];

/** Each language's name in itself, as the settings list them (the onboarding has its own list). */
export const languageNames: Record<Language, string> = {
  en: "English",
  zh: "中文",
  "zh-TW": "繁體中文",
  ja: "日本語",
  ko: "한국어",
  de: "Deutsch",
  es: "Español",
};

/** The flat tables by language. */
export const localeTables: Record<Language, LocaleTable> = { en, zh, "zh-TW": zhTW, ja, ko, de, es };

/** The nested tables by language, as the lookup walks them. */
export const localeTrees: Record<Language, LocaleTree> = Object.fromEntries(
  languages.map((lang) => [lang, nestTable(localeTables[lang])]),
) as Record<Language, LocaleTree>;
