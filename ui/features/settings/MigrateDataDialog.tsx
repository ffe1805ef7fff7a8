//! The question asked before the data folder changes: copy the data there first, or only switch.

import { Fragment } from "react";
import { useTranslation } from "react-i18next";
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  Button,
} from "@app/kit";

export interface MigrateDataDialogProps {
  /** The folder the user picked; the dialog is open exactly while it is set. */
  path: string | null;
  /** Closed without a choice (Cancel, Escape). */
  onCancel: () => void;
  onChoose: (migrate: boolean) => void;
}

/** Stands for the path while the message is translated, so the path can be set apart in it. */
const PATH_MARK = "\u0000path\u0000";

export function MigrateDataDialog({ path, onCancel, onChoose }: MigrateDataDialogProps) {
  const { t } = useTranslation();
  // Only the path may break anywhere (a folder name is one long word); the sentence around it
  // breaks between words as any text does.
  const parts = t("settings.storage.migrateMessage", { path: PATH_MARK }).split(PATH_MARK);
  return (
    <AlertDialog open={path !== null} onOpenChange={(open) => !open && onCancel()}>
      <AlertDialogContent data-testid="migrate-data-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>{t("settings.storage.migrateTitle")}</AlertDialogTitle>
          <AlertDialogDescription className="break-words">
            {parts.map((part, i) => (
              <Fragment key={i}>
                {i > 0 && (
                  <span className="break-all" data-testid="migrate-data-path">
                    {path ?? ""}
                  </span>
                )}
                {part}
              </Fragment>
            ))}
          </AlertDialogDescription>
        </AlertDialogHeader>
        <p className="text-xs text-muted-foreground">{t("settings.storage.migrateHint")}</p>
        <AlertDialogFooter className="gap-2">
          <AlertDialogCancel>{t("common.cancel")}</AlertDialogCancel>
          <Button variant="outline" onClick={() => onChoose(false)}>
            {t("settings.storage.switchOnly")}
          </Button>
          <Button onClick={() => onChoose(true)}>{t("settings.storage.migrateAndSwitch")}</Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
