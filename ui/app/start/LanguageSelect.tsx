//! The interface language as a native select: every language by its own name, never translated;
//! a choice is stored and switches every text at once.

import { ChevronDown } from "lucide-react";
import { languages, type Language } from "@assets/locales";
import { joinClasses } from "@app/kit";
import { changeLanguage } from "./i18n";

/** Inputs of `LanguageSelect`. */
export interface LanguageSelectProps {
  id: string;
  /** The language shown; "" with a `placeholder` shows that. */
  value: string;
  /** The name each language is listed by: each picker has its own list of names. */
  names: Record<Language, string>;
  /** Classes of the select itself; its native look is the caller's to turn off. */
  className: string;
  /** Classes of the box around the select and its chevron. */
  boxClassName?: string;
  optionClassName?: string;
  /** A first entry that cannot be chosen, for a value that names no language. */
  placeholder?: string;
  "aria-label"?: string;
}

/** A language select with the chevron drawn over its right end. */
export function LanguageSelect({ id, value, names, className, boxClassName, optionClassName, placeholder, "aria-label": label }: LanguageSelectProps) {
  return (
    <div className={joinClasses("relative", boxClassName)}>
      <select id={id} aria-label={label} className={className} value={value} onChange={(e) => void changeLanguage(e.target.value)}>
        {placeholder !== undefined && (
          <option value="" disabled>
            {placeholder}
          </option>
        )}
        {languages.map((code) => (
          <option key={code} value={code} className={optionClassName}>
            {names[code]}
          </option>
        ))}
      </select>
      <ChevronDown className="pointer-events-none absolute right-3 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
    </div>
  );
}
