//! The confirmation before the recycle bin is emptied.

import { useTranslation } from "react-i18next";
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@app/kit/AlertDialog";
import { buttonClasses } from "@app/kit/Button";

/** Properties of `ClearRecycleBinDialog`. */
export interface ClearRecycleBinDialogProps {
  open: boolean;
  setOpen: (open: boolean) => void;
  onConfirm: () => void;
}

/** "Delete" closes the dialog, then confirms; "Cancel" only closes it. */
export function ClearRecycleBinDialog({ open, setOpen, onConfirm }: ClearRecycleBinDialogProps) {
  const { t } = useTranslation();
  return (
    <AlertDialog open={open} onOpenChange={setOpen}>
      <AlertDialogContent data-testid="clear-recycle-bin-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>{t("dialog.confirmDeletion")}</AlertDialogTitle>
          <AlertDialogDescription>{t("dialog.clearRecycleBinConfirmation")}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter className="gap-2">
          <AlertDialogCancel className={buttonClasses({ variant: "outline" })}>{t("common.cancel")}</AlertDialogCancel>
          <button
            type="button"
            className={buttonClasses({ variant: "destructive" })}
            data-testid="clear-recycle-bin-confirm"
            onClick={() => {
              setOpen(false);
              onConfirm();
            }}
          >
            {t("common.delete")}
          </button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
