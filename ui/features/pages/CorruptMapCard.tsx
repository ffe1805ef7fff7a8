//! The card of a file that holds no usable map: its name, the reason, and the actions that still work.

import { useTranslation } from "react-i18next";
import { TriangleAlert } from "lucide-react";
import type { MapErrorRecord } from "@app/library/types";
import { CardMenu } from "./CardMenu";
import { cardMenuEntries, runFileAction, type CardMenuEntry, type CardType } from "./cardMenu";

/** Properties of `CorruptMapCard`. */
export interface CorruptMapCardProps {
  map: MapErrorRecord;
  type: CardType;
  onDone: () => void;
}

/** The damaged file's card; its preview opens nothing. */
export function CorruptMapCard({ map, type, onDone }: CorruptMapCardProps) {
  const { t } = useTranslation();
  const onSelect = (entry: CardMenuEntry) => {
    if (entry.action !== "moveToTrash" && entry.action !== "restore" && entry.action !== "deleteForever") return;
    runFileAction(entry.action, map.id).then(onDone, (error) => console.error(`Card action ${entry.action} failed`, error));
  };
  return (
    <div className="relative overflow-hidden rounded-lg border border-destructive/50 bg-background" data-testid="corrupt-map-card" data-map-id={map.id}>
      <CardMenu entries={cardMenuEntries("corrupt", type)} onSelect={onSelect} destructive />
      <div className="flex aspect-square w-full flex-col items-center justify-center gap-1 bg-destructive/5 p-2 text-center">
        <TriangleAlert className="h-8 w-8 text-destructive" />
        <div className="text-sm font-medium text-destructive">{t("common.dataCorrupted")}</div>
        <div className="text-xs text-muted-foreground">{t("common.cannotPreview")}</div>
      </div>
      <div className="bg-destructive/5 p-2">
        <div className="truncate text-destructive" title={map.id}>
          {map.id}
        </div>
        <div className="truncate text-xs text-destructive/70" title={map.error}>
          {t("common.error")}: {map.error}
        </div>
      </div>
    </div>
  );
}
