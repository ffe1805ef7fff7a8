//! A combobox with a searchable list: a button showing the choice, and a list the search narrows.

import { useState } from "react";
import { Check, ChevronsUpDown } from "lucide-react";
import { Button, Command, CommandEmpty, CommandInput, CommandItem, CommandList, Popover, PopoverContent, PopoverTrigger, joinClasses } from "@app/kit";

/** One entry of the list. */
export interface SearchPickerOption {
  value: string;
  label: string;
}

/** Properties of `SearchPicker`. */
export interface SearchPickerProps {
  /** The chosen value; its entry carries the check mark. */
  value: string;
  /** The button's text, shown dimmed while nothing is chosen. */
  label: string;
  /** The entries for a search text, in the order they are listed. */
  filter: (search: string) => readonly SearchPickerOption[];
  /** Hears the value of the entry chosen (the chosen one included). */
  onPick: (value: string) => void;
  searchPlaceholder: string;
  emptyText: string;
  /** The button's test id, and each entry's. */
  testId: string;
  optionTestId: (value: string) => string;
  className?: string;
  id?: string;
}

/** The combobox; closing it, or choosing, forgets the search. */
export function SearchPicker({ value, label, filter, onPick, searchPlaceholder, emptyText, testId, optionTestId, className, id }: SearchPickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const shown = filter(search);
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
          data-testid={testId}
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
          <CommandInput placeholder={searchPlaceholder} value={search} onValueChange={setSearch} />
          <CommandList className="no-scrollbar">
            <CommandEmpty>{emptyText}</CommandEmpty>
            {shown.map((option) => (
              <CommandItem
                key={option.value}
                value={option.value}
                onSelect={() => {
                  onPick(option.value);
                  setOpen(false);
                  setSearch("");
                }}
                data-testid={optionTestId(option.value)}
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
