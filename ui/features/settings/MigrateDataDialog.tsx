//! The question asked before the data folder changes: copy the data there first, or only switch.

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

export function MigrateDataDialog({ path, onCancel, onChoose }: MigrateDataDialogProps) {
  const { t } = useTranslation();
  return (
    <AlertDialog open={path !== null} onOpenChange={(open) => !open && onCancel()}>
      <AlertDialogContent data-testid="migrate-data-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>{t("settings.storage.migrateTitle")}</AlertDialogTitle>
          <AlertDialogDescription className="break-all">{t("settings.storage.migrateMessage", { path: path ?? "" })}</AlertDialogDescription>
        </AlertDialogHeader>
        <p className="text-xs text-muted-foreground">{t("settings.storage.migrateHint")}</p>
        <AlertDialogFooter className="gap-2 sm:space-x-0">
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
