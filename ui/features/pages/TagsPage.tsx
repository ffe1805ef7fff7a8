//! The tags page at "/tags": every tag of the library in four sections, and the maps of one tag.

import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { ArrowLeft, Clock, Flame, Sparkles, Tag, type LucideIcon } from "lucide-react";
import { Badge } from "@app/kit/Badge";
import { Button } from "@app/kit/Button";
import { searchMaps } from "@app/library/mapLibrary";
import { recordTagSearch, type TagStat } from "@app/library/tagCache";
import type { MapFile } from "@app/library/types";
import { useSearchResultsStore } from "@app/stores/searchResults";
import { errorMessage } from "@app/start/errors";
import { MapCard } from "./MapCard";
import { SearchField } from "./SearchField";
import { ShareDialog, emptyShareRecord } from "./ShareDialog";
import { cardGridClasses } from "./cardGrid";
import { filterTags, loadTagLists, withRecent, type TagLists } from "./tagLists";
import { keyOf } from "@engine/keyboard/keyOf";

function Section({ icon: Icon, title, children, testId }: { icon: LucideIcon; title: string; children: ReactNode; testId: string }) {
  return (
    <section data-testid={testId}>
      <h3 className="flex items-center gap-2 py-3 font-medium">
        <Icon className="h-4 w-4" />
        {title}
      </h3>
      <div className="flex flex-wrap gap-2">{children}</div>
    </section>
  );
}

function Chip({ tag, count, onChoose }: { tag: string; count?: number; onChoose: (tag: string) => void }) {
  return (
    <Badge
      variant="tag"
      role="button"
      tabIndex={0}
      className="gap-1 rounded-full border-border/60 hover:border-transparent"
      data-tag={tag}
      onClick={() => onChoose(tag)}
      onKeyDown={(e) => {
        if (keyOf(e) === "Enter" || keyOf(e) === " ") onChoose(tag);
      }}
    >
      {tag}
      {count !== undefined && <span className="text-[10px] text-muted-foreground">{count}</span>}
    </Badge>
  );
}

const searchTag = (tag: string | null) => {
  if (tag) searchMaps("maps", "tag", tag).catch((error) => console.error("The tag search stopped", error));
  else useSearchResultsStore.getState().setSearchMap([]);
};

/** The tags page. */
export function TagsPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [params] = useSearchParams();
  const chosen = params.get("tag") || null;
  const [loading, setLoading] = useState(true);
  const [failure, setFailure] = useState<string | null>(null);
  const [lists, setLists] = useState<TagLists>({ all: [], mostUsed: [], newest: [], recent: [] });
  const [filter, setFilter] = useState("");
  const [shareOpen, setShareOpen] = useState(false);
  const [shareMap, setShareMap] = useState<MapFile | null>(null);
  const maps = useSearchResultsStore((s) => s.searchMapList);
  const searchAgain = useCallback(() => searchTag(chosen), [chosen]);
  const openShare = useCallback((map: MapFile) => {
    setShareMap(map);
    setShareOpen(true);
  }, []);

  useEffect(() => {
    let live = true;
    loadTagLists()
      .then((loaded) => {
        if (!live) return;
        setLists(loaded);
        setLoading(false);
      })
      .catch((error) => {
        console.error("Failed to load the tags", error);
        if (live) setFailure(errorMessage(error));
      });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!loading) searchTag(chosen);
  }, [loading, chosen]);

  const choose = (tag: string) => {
    recordTagSearch(tag)
      .then(() => setLists((l) => ({ ...l, recent: withRecent(l.recent, tag) })))
      .catch((error) => console.error("Failed to record the tag search", error));
    const next = new URLSearchParams(params);
    next.set("tag", tag);
    navigate(`${pathname}?${next.toString()}`);
  };

  const back = () => {
    navigate(pathname);
    setFilter("");
  };

  const onFilter = (text: string) => {
    setFilter(text);
    if (!text) useSearchResultsStore.getState().setSearchMap([]);
  };

  const errorLine = failure && (
    <div className="px-3 py-8 text-center text-sm text-destructive" role="alert" data-testid="tags-error">
      {t("error.general")}: {failure}
    </div>
  );

  if (chosen) {
    return (
      <div className="flex min-h-0 flex-1 flex-col" data-testid="tags-page" data-view="tag">
        <div className="px-3 pt-3">
          <Button variant="outline" size="sm" className="h-8 gap-1" onClick={back} data-testid="tags-back">
            <ArrowLeft />
            {t("common.back")}
          </Button>
        </div>
        <h2 className="flex items-center gap-2 p-3 font-medium">
          <Tag className="h-4 w-4" />
          <span data-testid="chosen-tag">{chosen}</span>
        </h2>
        {errorLine}
        {!loading && (
          <div className="tag-list-scroll-area min-h-0 flex-1 overflow-y-auto px-3 pb-3">
            <div className={cardGridClasses}>
              {maps.length > 0 ? (
                maps.map((map) => (
                  <MapCard
                    key={map.id}
                    map={map}
                    type="map"
                    tag={chosen}
                    onDone={searchAgain}
                    onUploadClick={openShare}
                  />
                ))
              ) : (
                <div className="col-span-full py-8 text-center text-sm text-muted-foreground">{t("common.noMapsWithTag")}</div>
              )}
            </div>
          </div>
        )}
        {shareMap && <ShareDialog open={shareOpen} onOpenChange={setShareOpen} map={shareMap ?? emptyShareRecord} />}
      </div>
    );
  }

  const shown = filterTags(lists.all, filter);
  const chips = (items: string[]) => items.map((tag) => <Chip key={tag} tag={tag} onChoose={choose} />);
  const statChips = (items: TagStat[], withCount: boolean) =>
    items.map((s) => <Chip key={s.tag} tag={s.tag} count={withCount ? s.count : undefined} onChoose={choose} />);
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="tags-page" data-view="list">
      <div className="px-3 pt-3">
        <SearchField value={filter} onChange={onFilter} placeholder={t("common.searchTags")} testId="tag-filter" />
      </div>
      {errorLine}
      {!loading && (
        <div className="tag-list-scroll-area flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-3 pb-3">
          {!filter && lists.recent.length > 0 && (
            <Section icon={Clock} title={t("common.recentSearches")} testId="tags-recent">
              {chips(lists.recent)}
            </Section>
          )}
          {!filter && lists.mostUsed.length > 0 && (
            <Section icon={Flame} title={t("common.mostUsed")} testId="tags-most-used">
              {statChips(lists.mostUsed, true)}
            </Section>
          )}
          {!filter && lists.newest.length > 0 && (
            <Section icon={Sparkles} title={t("common.newestTags")} testId="tags-newest">
              {statChips(lists.newest, false)}
            </Section>
          )}
          <Section icon={Tag} title={t("common.allTags")} testId="tags-all">
            {shown.length > 0 ? chips(shown) : <div className="w-full py-8 text-center text-muted-foreground">{t("common.noTagsFound")}</div>}
          </Section>
        </div>
      )}
    </div>
  );
}
