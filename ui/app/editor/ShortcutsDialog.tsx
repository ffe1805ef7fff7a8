//! The shortcuts dialog: every key combination of the editor in one table.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@app/kit";
import type { EditorDialogProps } from "./slots";
import { editorShortcuts, nodeOperations } from "./nodeOperations";
import { formatShortcut } from "./shortcutFormat";
import { focusMapOnClose } from "./mapFocus";

/** One row: the label's translation key and its shortcut text. */
export interface ShortcutRow {
  label: string;
  shortcut: string;
}

/** The rows in order: the node operations that have a key, then the other editor shortcuts. */
export const shortcutRows: readonly ShortcutRow[] = [
  ...nodeOperations.filter((op): op is typeof op & { shortcut: string } => !!op.shortcut).map(({ label, shortcut }) => ({ label, shortcut })),
  ...editorShortcuts,
];

/** The key that opens the dialog again, as the hint shows it. */
const REOPEN_KEY = "Shift + /";

function KeyCap({ text }: { text: string }) {
  return (
    <kbd className="inline-flex items-center rounded border border-[rgb(209_213_219)] bg-[rgb(243_244_246)] px-2 py-1 font-sans text-xs font-medium text-[rgb(31_41_55)] shadow-sm dark:border-[rgb(75_85_99)] dark:bg-[rgb(31_41_55)] dark:text-[rgb(229_231_235)]">
      {text}
    </kbd>
  );
}

// 80 % of the window's inner height, followed on every resize.
function useDialogHeight(): number {
  const [height, setHeight] = useState(() => window.innerHeight * 0.8);
  useEffect(() => {
    const update = () => setHeight(window.innerHeight * 0.8);
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, []);
  return height;
}

// A component of its own: the dialog's content is made only while it is open, and so are the
// rows' translations and key caps, which the editor page's first render made for a closed dialog.
function ShortcutsTable() {
  const { t } = useTranslation();
  return (
    <div className="min-h-0 flex-1 overflow-y-auto pr-4">
      <table className="w-full text-sm">
        <thead className="sticky top-0 bg-background">
          <tr className="border-b text-muted-foreground">
            <th className="py-2 text-left font-medium">{t("shortcuts.action")}</th>
            <th className="py-2 text-right font-medium">{t("shortcuts.shortcut")}</th>
          </tr>
        </thead>
        <tbody>
          {shortcutRows.map((row) => (
            <tr key={row.label} className="border-b last:border-0" data-testid="shortcut-row">
              <td className="py-2 font-medium">{t(row.label)}</td>
              <td className="py-2">
                <div className="flex justify-end gap-2">
                  {formatShortcut(row.shortcut).map((cap, i) => (
                    <KeyCap key={i} text={cap} />
                  ))}
                </div>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** The shortcuts dialog; every way of closing it reports `false`. */
export function ShortcutsDialog({ open, onOpenChange }: EditorDialogProps) {
  const { t } = useTranslation();
  const height = useDialogHeight();
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="flex max-h-[80vh] flex-col" style={{ height }} data-testid="shortcuts-dialog" onCloseAutoFocus={focusMapOnClose}>
        <DialogHeader>
          <DialogTitle>{t("menu.shortcuts")}</DialogTitle>
          <DialogDescription className="text-center font-medium text-[rgb(245_158_11)] sm:text-center">
            {t("shortcuts.hint", { key: REOPEN_KEY })}
          </DialogDescription>
        </DialogHeader>
        <ShortcutsTable />
      </DialogContent>
    </Dialog>
  );
}
