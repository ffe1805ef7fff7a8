//! The AI provider combobox: a button with the chosen provider's label and a searchable list.

import { useTranslation } from "react-i18next";
import type { ProviderOption } from "@features/ai/providers";
import { SearchPicker } from "./SearchPicker";

/** The options whose label, a space and id contain `search`, ignoring case, in their order. */
export function filterProviderOptions(options: readonly ProviderOption[], search: string): ProviderOption[] {
  const needle = search.toLowerCase();
  return options.filter((o) => `${o.label} ${o.value}`.toLowerCase().includes(needle));
}

/** Properties of `ProviderPicker`. */
export interface ProviderPickerProps {
  value: string;
  onChange: (provider: string) => void;
  options: readonly ProviderOption[];
  className?: string;
  id?: string;
}

/** Chooses a provider; choosing the chosen one again is passed on too. */
export function ProviderPicker({ value, onChange, options, className, id }: ProviderPickerProps) {
  const { t } = useTranslation();
  const label = options.find((o) => o.value === value)?.label || value || t("settings.ai.aiProviderPlaceholder");
  return (
    <SearchPicker
      id={id}
      className={className}
      value={value}
      label={label}
      filter={(search) => filterProviderOptions(options, search)}
      onPick={onChange}
      searchPlaceholder={t("settings.ai.searchProvider")}
      emptyText={t("settings.ai.noProviderFound")}
      testId="provider-picker"
      optionTestId={(v) => `provider-option-${v}`}
    />
  );
}
