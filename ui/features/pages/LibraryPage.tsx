//! The library at "/maps": the map cards of the data folder with the three ways to make a map.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { Import, Plus, Sparkles } from "lucide-react";
import { getAction, onActionsChanged, run } from "@app/actions/registry";
import { Button } from "@app/kit/Button";
import { ImportDialog } from "@app/io/ImportDialog";
import { listMaps } from "@app/library/mapLibrary";
import { newMapId } from "@app/library/ids";
import { invalidateTagStats } from "@app/library/tagCache";
import { MapListPage, type MapListConfig } from "./MapListPage";
import { requestReviewOnce } from "./reviewRequest";

/** The action of the AI engineer's document dialog; the button shows only while it is registered. */
export const DOC_TO_MAP_ACTION = "ai.openDocToMap";

function useActionRegistered(name: string): boolean {
  return useSyncExternalStore(onActionsChanged, () => !!getAction(name));
}

/** The library page. */
export function LibraryPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [importOpen, setImportOpen] = useState(false);
  const [mapCount, setMapCount] = useState(0);
  const docToMap = useActionRegistered(DOC_TO_MAP_ACTION);
  const reloadRef = useRef<() => void>(() => undefined);

  useEffect(() => requestReviewOnce(mapCount), [mapCount]);

  const createNew = () => navigate(`/edit?id=${newMapId()}`);
  const openDocToMap = () => {
    const reload = () => reloadRef.current();
    run(DOC_TO_MAP_ACTION, { onClose: reload }, "toolbar")
      .then(reload)
      .catch((error) => console.error("The document dialog did not open", error));
  };

  const config: MapListConfig = {
    listApi: listMaps,
    searchDir: "maps",
    cardType: "map",
    onListChange: (total) => {
      setMapCount(total);
      invalidateTagStats();
    },
    actionButtons: (reload) => {
      reloadRef.current = reload;
      const button = "h-8 flex-1 sm:flex-none";
      return (
        <div className="flex gap-2" data-testid="library-actions">
          <Button size="sm" className={button} onClick={createNew} aria-label={t("mindmap.newMap")}>
            <Plus />
            <span className="hidden sm:inline">{t("mindmap.newMap")}</span>
          </Button>
          <Button size="sm" variant="outline" className={button} onClick={() => setImportOpen(true)} aria-label={t("mindmap.importMap")}>
            <Import />
            <span className="hidden sm:inline">{t("mindmap.importMap")}</span>
          </Button>
          {docToMap && (
            <Button size="sm" variant="outline" className={button} onClick={openDocToMap} aria-label={t("mindmap.docAiMap")}>
              <Sparkles />
              <span className="hidden sm:inline">{t("mindmap.docAiMap")}</span>
            </Button>
          )}
        </div>
      );
    },
    dialogs: (reload) => (
      <ImportDialog
        open={importOpen}
        setOpen={(open) => {
          setImportOpen(open);
          if (!open) reload();
        }}
      />
    ),
    emptyStateContent: (
      <button
        type="button"
        className="flex aspect-square flex-col items-center justify-center gap-2 rounded-lg border bg-background p-3 text-center hover:bg-accent/50"
        onClick={createNew}
        data-testid="create-new-tile"
      >
        <Plus className="h-6 w-6" />
        <span className="text-xs text-muted-foreground">{t("mindmap.newMap")}</span>
      </button>
    ),
  };
  return <MapListPage config={config} />;
}
