//! The search bar under the top menu: finds nodes by topic or "#tag" and walks through the hits.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ChevronDown, ChevronUp, Search, X } from "lucide-react";
import { Button } from "@app/kit/Button";
import type { Zentrove } from "@engine/Zentrove";
import { searchNodes, showHit } from "./search";
import { keyOf } from "@engine/keyboard/keyOf";

/** Props of the search bar. */
export interface SearchBarProps {
  zti: Zentrove | null;
  open: boolean;
  setOpen: (open: boolean) => void;
  /** Changes with every ask to show the bar: each one puts the keyboard into its box. */
  focusRequest?: number;
}

/** Wait before a tag link from the address opens the bar. */
export const TAG_LINK_DELAY_MS = 300;

/** The search bar; hidden while `open` is false, keeping its query and hits. */
export function SearchBar({ zti, open, setOpen, focusRequest = 0 }: SearchBarProps) {
  const { t } = useTranslation();
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<string[]>([]);
  const [position, setPosition] = useState(-1);
  const input = useRef<HTMLInputElement>(null);
  const tagLinkDone = useRef(false);

  const search = (text: string) => {
    setQuery(text);
    let found: string[] = [];
    if (zti && text.trim() !== "") {
      try {
        found = searchNodes(zti.getData().nodeData, text);
      } catch (error) {
        console.error("Search failed", error);
      }
    }
    setHits(found);
    setPosition(found.length > 0 ? 0 : -1);
    if (zti && found.length > 0) showHit(zti, found[0]);
  };

  const step = (by: 1 | -1) => {
    if (!zti || hits.length === 0) return;
    const next = (position + by + hits.length) % hits.length;
    setPosition(next);
    showHit(zti, hits[next]);
  };

  const close = () => {
    setQuery("");
    setHits([]);
    setPosition(-1);
    setOpen(false);
    // The bar leaves with the focus inside it; the map takes it, so its keys act on the hit shown.
    zti?.container.focus();
  };

  // A tag link into the editor searches for that tag once per mount, when the engine first exists.
  useEffect(() => {
    if (!zti || tagLinkDone.current) return;
    tagLinkDone.current = true;
    const tag = new URLSearchParams(window.location.search).get("tag");
    if (!tag) return;
    const timer = setTimeout(() => {
      setOpen(true);
      search(`#${tag}`);
    }, TAG_LINK_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [zti]);

  // In the commit that shows the bar, before the next key event: a key typed right after Ctrl+F
  // must not reach the field that had the keyboard (a note, a topic being edited).
  useLayoutEffect(() => {
    if (open) input.current?.focus();
  }, [open, focusRequest]);

  if (!open) return null;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const key = keyOf(e);
    if (key === "Enter" && hits.length > 0) {
      e.preventDefault();
      e.stopPropagation();
      step(e.shiftKey ? -1 : 1);
    } else if (key === "Escape") {
      e.preventDefault();
      close();
    }
  };

  return (
    <div className="fixed left-3 top-16 z-50 rounded-md border bg-background shadow-md" onKeyDown={onKeyDown} data-testid="search-bar">
      <div className="flex w-96 items-center gap-1 p-2">
        <Search className="h-4 w-4 shrink-0 text-muted-foreground" />
        <input
          ref={input}
          value={query}
          onChange={(e) => search(e.target.value)}
          placeholder={t("search.placeholder")}
          className="h-8 min-w-0 flex-1 border-none bg-transparent px-1 text-sm outline-none focus:ring-0"
          aria-label={t("search.placeholder")}
        />
        {hits.length > 0 && (
          <span className="whitespace-nowrap text-xs text-muted-foreground" data-testid="search-counter">
            {t("search.results", { current: position + 1, total: hits.length })}
          </span>
        )}
        <Button variant="ghost" size="icon" className="h-7 w-7" disabled={hits.length === 0} onClick={() => step(-1)} aria-label="Previous">
          <ChevronUp />
        </Button>
        <Button variant="ghost" size="icon" className="h-7 w-7" disabled={hits.length === 0} onClick={() => step(1)} aria-label="Next">
          <ChevronDown />
        </Button>
        <Button id="demo-close-search" variant="ghost" size="icon" className="h-7 w-7" onClick={close} aria-label="Close">
          <X />
        </Button>
      </div>
    </div>
  );
}
