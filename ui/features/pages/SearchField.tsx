//! The search field of the list pages: magnifier inside on the left, 32 px high.

import { Search } from "lucide-react";
import { Input } from "@app/kit/Input";

/** Properties of the search field. */
export interface SearchFieldProps {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  testId?: string;
}

/** A search input that reports every keystroke. */
export function SearchField({ value, onChange, placeholder, testId }: SearchFieldProps) {
  return (
    <div className="relative min-w-0 flex-1">
      <Search className="pointer-events-none absolute left-2.5 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
      <Input
        type="search"
        className="h-8 pl-8"
        value={value}
        placeholder={placeholder}
        aria-label={placeholder}
        data-testid={testId}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}
