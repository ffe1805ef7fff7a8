//! The import dialog, mounted once above every page and opened from anywhere: the library page's
//! Import button runs the action "library.importMap" (or calls `openImportDialog`).

import { useState } from "react";
import { create } from "zustand";
import { ImportDialog } from "./ImportDialog";

/** The action that opens the import dialog. */
export const IMPORT_ACTION = "library.importMap";

const useImportDialogOpen = create<{ open: boolean; setOpen: (open: boolean) => void }>((set) => ({
  open: false,
  setOpen: (open) => set({ open }),
}));

/** Opens the import dialog. */
export function openImportDialog(): void {
  useImportDialogOpen.getState().setOpen(true);
}

/** Whether the import dialog is showing. */
export function isImportDialogOpen(): boolean {
  return useImportDialogOpen.getState().open;
}

/** The mounted dialog; draws nothing while closed, and is not even made before it first opens. */
export function ImportDialogHost() {
  const open = useImportDialogOpen((s) => s.open);
  const setOpen = useImportDialogOpen((s) => s.setOpen);
  // Made on its first opening, not in the first screen's render; kept then, so that it can fade out.
  const [made, setMade] = useState(open);
  if (open && !made) setMade(true);
  if (!made && !open) return null;
  return <ImportDialog open={open} setOpen={setOpen} />;
}
