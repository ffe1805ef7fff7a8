//! The recycle bin at "/recycle-bin": the trashed maps as cards, and emptying the bin.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Trash2 } from "lucide-react";
import { Button } from "@app/kit/Button";
import { emptyTrash, listTrash } from "@app/library/mapLibrary";
import { MapListPage, type MapListConfig } from "./MapListPage";
import { ClearRecycleBinDialog } from "./ClearRecycleBinDialog";

/** The recycle-bin page. */
export function RecycleBinPage() {
  const { t } = useTranslation();
  const [confirmOpen, setConfirmOpen] = useState(false);
  // A new generation builds the list anew: empty search, fresh load.
  const [generation, setGeneration] = useState(0);

  const empty = () => {
    emptyTrash()
      .then(() => setGeneration((g) => g + 1))
      .catch((error) => console.error("Failed to empty the recycle bin", error));
  };

  const config: MapListConfig = {
    listApi: listTrash,
    searchDir: "trash",
    cardType: "trash",
    actionButtons: (
      <Button size="sm" variant="outline" className="h-8 w-full sm:w-auto" onClick={() => setConfirmOpen(true)} aria-label={t("common.emptyRecycleBin")} data-testid="empty-recycle-bin">
        <Trash2 />
        <span className="hidden sm:inline">{t("common.emptyRecycleBin")}</span>
      </Button>
    ),
    dialogs: <ClearRecycleBinDialog open={confirmOpen} setOpen={setConfirmOpen} onConfirm={empty} />,
    emptyStateContent: null,
  };
  return <MapListPage key={generation} config={config} />;
}
