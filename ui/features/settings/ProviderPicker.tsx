//! The AI provider combobox: a button with the chosen provider's label and a searchable list.

import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Check, ChevronsUpDown } from "lucide-react";
import { Button, Command, CommandEmpty, CommandInput, CommandItem, CommandList, Popover, PopoverContent, PopoverTrigger, joinClasses } from "@app/kit";
import type { ProviderOption } from "@features/ai/providers";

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
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const shown = useMemo(() => filterProviderOptions(options, search), [options, search]);
  const label = options.find((o) => o.value === value)?.label || value || t("settings.ai.aiProviderPlaceholder");

  return (
    <Popover
      open={open}
      modal
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setSearch("");
      }}
    >
      <PopoverTrigger asChild>
        <Button
          id={id}
          type="button"
          variant="outline"
          role="combobox"
          aria-expanded={open}
          className={joinClasses("w-full justify-between font-normal", className)}
          data-testid="provider-picker"
        >
          <span className={joinClasses("truncate", value ? "" : "text-muted-foreground")}>{label}</span>
          <ChevronsUpDown className="opacity-50" aria-hidden />
        </Button>
      </PopoverTrigger>
      {/* No taller than the room the window leaves it: the list shrinks and scrolls, so its last entries stay reachable. */}
      <PopoverContent
        className="flex max-h-[var(--radix-popover-content-available-height)] flex-col p-0"
        style={{ width: "var(--radix-popover-trigger-width)" }}
        align="start"
      >
        <Command shouldFilter={false}>
          <CommandInput placeholder={t("settings.ai.searchProvider")} value={search} onValueChange={setSearch} />
          <CommandList className="no-scrollbar">
            <CommandEmpty>{t("settings.ai.noProviderFound")}</CommandEmpty>
            {shown.map((option) => (
              <CommandItem
                key={option.value}
                value={option.value}
                onSelect={() => {
                  onChange(option.value);
                  setOpen(false);
                  setSearch("");
                }}
                data-testid={`provider-option-${option.value}`}
              >
                <span className="min-w-0 flex-1 truncate">{option.label}</span>
                <Check className={option.value === value ? "opacity-100" : "opacity-0"} aria-hidden />
              </CommandItem>
            ))}
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}
