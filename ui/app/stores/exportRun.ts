//! The one export that may run at a time. The menu that starts an export is made anew at each
//! opening, so whether one runs is kept here, where the exporter claims and releases it.

import { create } from "zustand";

/** Which export runs, if any. */
export interface ExportRunState {
  /** The format being exported, from the export's first moment to its end; null when none runs. */
  running: string | null;
}

/** The export run store. */
export const useExportRunStore = create<ExportRunState>()(() => ({ running: null }));

/**
 * Claims the export run for `format`. Answers the release (safe to call more than once), or null
 * while another export runs.
 */
export function claimExportRun(format: string): (() => void) | null {
  if (useExportRunStore.getState().running !== null) return null;
  useExportRunStore.setState({ running: format });
  let released = false;
  return () => {
    if (released) return;
    released = true;
    useExportRunStore.setState({ running: null });
  };
}
