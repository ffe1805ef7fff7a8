//! The menu button in a card's top right corner and its entries.

import { useTranslation } from "react-i18next";
import { Ellipsis } from "lucide-react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@app/kit/Menu";
import { joinClasses } from "@app/kit/joinClasses";
import type { CardMenuEntry } from "./cardMenu";

/** Properties of the card menu. */
export interface CardMenuProps {
  entries: CardMenuEntry[];
  onSelect: (entry: CardMenuEntry) => void;
  /** The damaged card's tint. */
  destructive?: boolean;
}

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

/** The card's ellipsis button; clicking it or an entry never opens the card. */
export function CardMenu({ entries, onSelect, destructive }: CardMenuProps) {
  const { t } = useTranslation();
  return (
    <div className="absolute right-1 top-1 z-20" onClick={stop} onPointerDown={stop}>
      <DropdownMenu modal={false}>
        <DropdownMenuTrigger
          aria-label="Menu"
          data-testid="card-menu"
          className={joinClasses(
            "inline-flex h-6 w-6 items-center justify-center rounded-md backdrop-blur-sm transition-colors",
            destructive ? "bg-destructive/10 text-destructive hover:bg-destructive/20 dark:bg-destructive/20" : "bg-black/35 text-white hover:bg-black/50",
          )}
        >
          <Ellipsis className="h-4 w-4" />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" onClick={stop}>
          {entries.map((entry) => (
            <DropdownMenuItem
              key={entry.key}
              data-action={entry.action}
              onClick={stop}
              onSelect={() => onSelect(entry)}
            >
              {t(entry.key)}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
