//! The data-storage section: open the data and log folders, show the data folder and change it
//! (with or without copying the data), after which the interface reloads on the new folder.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { FolderOpen, ScrollText } from "lucide-react";
import { Button } from "@app/kit";
import { getAppLogDir, resolveDataFolder } from "@app/library/paths";
import { openFolder, setStoragePath } from "@app/shell/core";
import { toast } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import { t as translate } from "@app/start/i18n";
import { openDialog } from "@app/shell/dialog";
import { openPath } from "@app/shell/opener";
import { withoutTrailingSeparators } from "./sections";
import { MigrateDataDialog } from "./MigrateDataDialog";

/** Reloads the interface; its start-up reads the data folder afresh. Replaced by tests. */
export const reloader = { reload: () => window.location.reload() };

const general = () => translate("error.general");

// Opens one of the section's folders in the system's file browser; a failure is logged under the
// folder's name and shown in general words.
async function showFolder(name: string, locate: () => Promise<string>, open: (path: string) => Promise<void>): Promise<void> {
  try {
    await open(await locate());
  } catch (error) {
    console.error(`Failed to open ${name} folder:`, error);
    toast.error(general());
  }
}

/** Opens the data folder. */
export const openDataFolder = (): Promise<void> => showFolder("data", resolveDataFolder, openFolder);

/** Opens the log folder (through the opener, which grants it). */
export const openLogFolder = (): Promise<void> => showFolder("log", getAppLogDir, openPath);

export function StorageSettings() {
  const { t } = useTranslation();
  const [current, setCurrent] = useState("");
  const [pending, setPending] = useState<string | null>(null);
  const [changing, setChanging] = useState(false);

  useEffect(() => {
    let live = true;
    resolveDataFolder()
      .then((path) => live && setCurrent(path))
      .catch((error) => console.error("Failed to read the data folder", error));
    return () => {
      live = false;
    };
  }, []);

  const chooseDataFolder = async () => {
    // Anything but a path text (a cancel, a list) ends the flow quietly.
    let picked: unknown;
    try {
      picked = await openDialog({ directory: true, multiple: false, title: t("settings.storage.selectFolderTitle") });
    } catch (error) {
      console.error("Failed to select storage folder:", error);
      toast.error(general());
      return;
    }
    if (typeof picked !== "string" || picked === "") return;
    if (withoutTrailingSeparators(picked) === withoutTrailingSeparators(current)) {
      toast.info(t("settings.storage.samePath"));
      return;
    }
    setPending(picked);
  };

  const changeDataFolder = async (migrate: boolean) => {
    const path = pending;
    if (path === null) return;
    setPending(null);
    setChanging(true);
    const loading = migrate ? toast.loading(t("settings.storage.migrating")) : undefined;
    try {
      await setStoragePath(path, migrate);
    } catch (error) {
      console.error("Failed to change storage path:", error);
      toast.error(errorMessage(error), loading === undefined ? undefined : { id: loading });
      setChanging(false);
      return;
    }
    toast.success(t("settings.storage.changeSuccess"), loading === undefined ? undefined : { id: loading });
    // Stays "changing" until the reload replaces the page.
    reloader.reload();
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" onClick={() => void openDataFolder()}>
          <FolderOpen className="h-4 w-4" />
          {t("settings.storage.openDataFolder")}
        </Button>
        <Button variant="outline" onClick={() => void openLogFolder()}>
          <ScrollText className="h-4 w-4" />
          {t("settings.storage.openLogFolder")}
        </Button>
      </div>
      <div className="flex flex-col gap-3 rounded-lg border p-4 sm:flex-row sm:items-center sm:justify-between">
        <div className="flex min-w-0 flex-col gap-1">
          <span className="text-sm font-medium">{t("settings.storage.currentPath")}</span>
          <span className="break-all font-mono text-xs text-muted-foreground" data-testid="settings-storage-path">
            {current}
          </span>
        </div>
        <Button variant="outline" className="shrink-0" disabled={changing} onClick={() => void chooseDataFolder()}>
          {t("settings.storage.changePath")}
        </Button>
      </div>
      <MigrateDataDialog path={pending} onCancel={() => setPending(null)} onChoose={(migrate) => void changeDataFolder(migrate)} />
    </div>
  );
}
