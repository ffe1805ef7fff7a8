//! The menu button in a card's top right corner and its entries.

import { useState, type KeyboardEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { Ellipsis } from "lucide-react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@app/kit/Menu";
import { joinClasses } from "@app/kit/joinClasses";
import type { CardMenuEntry } from "./cardMenu";
import { keyOf } from "@engine/keyboard/keyOf";

/** Properties of the card menu. */
export interface CardMenuProps {
  entries: CardMenuEntry[];
  onSelect: (entry: CardMenuEntry) => void;
  /** The damaged card's tint. */
  destructive?: boolean;
}

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
const openingKeys = new Set(["Enter", " ", "ArrowDown"]);

/** The card's ellipsis button; clicking it or an entry never opens the card. */
export function CardMenu({ entries, onSelect, destructive }: CardMenuProps) {
  const { t } = useTranslation();
  // The menu's machinery is built when the button is first used: for a page of twelve cards it
  // costs more than the rest of the cards together, and most cards' menus are never opened.
  const [built, setBuilt] = useState(false);
  const [open, setOpen] = useState(false);
  const buttonClasses = joinClasses(
    "inline-flex h-6 w-6 items-center justify-center rounded-md backdrop-blur-sm transition-colors",
    destructive ? "bg-destructive/10 text-destructive hover:bg-destructive/20 dark:bg-destructive/20" : "bg-black/35 text-white hover:bg-black/50",
  );
  const openNow = () => {
    setBuilt(true);
    setOpen(true);
  };
  if (!built) {
    return (
      <div className="absolute right-1 top-1 z-20" onClick={stop} onPointerDown={stop}>
        <button
          type="button"
          aria-label="Menu"
          aria-haspopup="menu"
          aria-expanded={false}
          data-state="closed"
          data-testid="card-menu"
          className={buttonClasses}
          onPointerDown={(e: PointerEvent) => {
            // As the menu's own trigger: the main button without Ctrl opens it, focus stays put.
            if (e.button !== 0 || e.ctrlKey) return;
            e.preventDefault();
            openNow();
          }}
          onKeyDown={(e: KeyboardEvent) => {
            if (!openingKeys.has(keyOf(e))) return;
            e.preventDefault();
            openNow();
          }}
        >
          <Ellipsis className="h-4 w-4" />
        </button>
      </div>
    );
  }
  return (
    <div className="absolute right-1 top-1 z-20" onClick={stop} onPointerDown={stop}>
      <DropdownMenu modal={false} open={open} onOpenChange={setOpen}>
        <DropdownMenuTrigger aria-label="Menu" data-testid="card-menu" className={buttonClasses}>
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
