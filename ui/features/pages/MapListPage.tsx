//! The paged list of map cards with its search field and page bar, as the library and the recycle
//! bin configure it. The page number lives in the address only.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { searchMaps, type MapFolder, type MapPage, type PageSliceListener } from "@app/library/mapLibrary";
import type { MapFile } from "@app/library/types";
import { useSearchResultsStore } from "@app/stores/searchResults";
import { toastError } from "@app/start/toast";
import { MapCard } from "./MapCard";
import { CorruptMapCard } from "./CorruptMapCard";
import { PaginationBar } from "./PaginationBar";
import { SearchField } from "./SearchField";
import { ShareDialog, emptyShareRecord } from "./ShareDialog";
import { cardGridClasses } from "./cardGrid";
import { prefetchSnapshots } from "./snapshots";
import { LIST_PAGE_SIZE, pageFromQuery, queryWithPage, toListEntry, type ListEntry } from "./pagination";
import type { CardType } from "./cardMenu";

/** Something the owning page draws that may reload the list. */
export type WithReload = ReactNode | ((reload: () => void) => ReactNode);

/** How the owning page sets the list up. */
export interface MapListConfig {
  /** Lists a page; `onSlice`, when the list function supports it, hears the entries before their files are read. */
  listApi: (page: number, size: number, onSlice?: PageSliceListener) => Promise<MapPage>;
  searchDir: MapFolder;
  cardType: CardType;
  onListChange?: (total: number) => void;
  actionButtons?: WithReload;
  dialogs?: WithReload;
  emptyStateContent?: ReactNode | null;
}

const draw = (part: WithReload | undefined, reload: () => void): ReactNode => (typeof part === "function" ? part(reload) : part);

/** The list page. */
export function MapListPage({ config }: { config: MapListConfig }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const [params] = useSearchParams();
  const page = pageFromQuery(params.get("page"));
  const [loading, setLoading] = useState(true);
  const [entries, setEntries] = useState<ListEntry[]>([]);
  const [total, setTotal] = useState(0);
  const [search, setSearch] = useState("");
  const [shareOpen, setShareOpen] = useState(false);
  const [shareMap, setShareMap] = useState<MapFile>(emptyShareRecord);
  const results = useSearchResultsStore((s) => s.searchMapList);
  const live = useRef(true);
  const searchRun = useRef(0);
  const latest = useRef({ config, page, params, pathname: location.pathname });
  latest.current = { config, page, params, pathname: location.pathname };

  const setPage = useCallback(
    (next: number) => {
      const { params: query, pathname } = latest.current;
      navigate(`${pathname}${queryWithPage(query, next)}`);
    },
    [navigate],
  );

  const load = useCallback(async () => {
    const { config: current, page: shown } = latest.current;
    let answer: MapPage;
    try {
      // The cards' picture checks run while the page's map files are read; the cards wait for them
      // (they answer beside the files), so a stored picture is in the cards' first render.
      let checks: Promise<void> = Promise.resolve();
      answer = await current.listApi(shown, LIST_PAGE_SIZE, (slice) => {
        checks = prefetchSnapshots(slice.map((entry) => ({ id: entry.name, updatedAt: entry.updatedAt })));
      });
      await checks;
    } catch (error) {
      console.error("Failed to list the maps", error);
      if (!live.current) return;
      toastError(error);
      setEntries([]);
      setLoading(false);
      return;
    }
    if (!live.current) return;
    if (answer.list.length === 0 && shown > 1) {
      setPage(shown - 1);
      return;
    }
    setEntries(answer.list.map((record) => toListEntry(record)));
    setTotal(answer.total);
    setLoading(false);
    current.onListChange?.(answer.total);
  }, [setPage]);

  const reload = useCallback(() => void load(), [load]);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Started before the browser paints the empty page, so the listing's round trips do not wait a frame.
  useLayoutEffect(() => {
    void load();
  }, [load, page]);

  const onSearch = (text: string) => {
    setSearch(text);
    setLoading(true);
    const run = ++searchRun.current;
    searchMaps(config.searchDir, "topic", text)
      .catch((error) => console.error("The search stopped", error))
      .finally(() => {
        if (live.current && run === searchRun.current) setLoading(false);
      });
  };

  const openShare = useCallback((map: MapFile) => {
    setShareMap(map);
    setShareOpen(true);
  }, []);

  const searching = search !== "";
  const cards = (list: ListEntry[]) =>
    list.map((item) =>
      item.kind === "corrupt" ? (
        <CorruptMapCard key={item.entry.id} map={item.entry} type={config.cardType} onDone={reload} />
      ) : (
        <MapCard key={item.map.id} map={item.map} type={config.cardType} onDone={reload} onUploadClick={openShare} />
      ),
    );

  let body: ReactNode = null;
  if (!loading) {
    if (searching) {
      const found = results.map((map) => toListEntry(map)).filter((e) => e.kind === "map");
      body =
        found.length > 0 ? (
          <div className={cardGridClasses}>{cards(found)}</div>
        ) : (
          <div className="py-8 text-center text-sm text-muted-foreground">No results found</div>
        );
    } else if (entries.length > 0) {
      body = <div className={cardGridClasses}>{cards(entries)}</div>;
    } else if (config.emptyStateContent) {
      body = <div className={cardGridClasses}>{config.emptyStateContent}</div>;
    } else {
      body = (
        <>
          <div className={cardGridClasses} />
          <div className="flex h-32 items-center justify-center text-sm text-muted-foreground">{t("common.noData")}</div>
        </>
      );
    }
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="map-list-page">
      <div className="flex flex-col gap-3 px-3 pt-3 sm:flex-row sm:items-center">
        <SearchField value={search} onChange={onSearch} placeholder={t("common.searchMindMap")} testId="map-search" />
        {draw(config.actionButtons, reload)}
      </div>
      {!loading && (
        <div className="min-h-0 flex-1 overflow-y-auto p-3" data-testid="map-list-body">
          {body}
        </div>
      )}
      {!loading && !searching && <PaginationBar total={total} page={page} size={LIST_PAGE_SIZE} setPage={setPage} />}
      {draw(config.dialogs, reload)}
      <ShareDialog open={shareOpen} onOpenChange={setShareOpen} map={shareMap} onDone={reload} />
    </div>
  );
}
