//! Test set-up: the interface's toasts recorded instead of shown.

import { vi } from "vitest";
import { toast } from "@app/start/toast";

/** A recorded toast: its kind ("success", "error", "info" or "warning") and text. */
export type RecordedToast = [kind: string, text: string];

/**
 * Records every success, error, info and warning toast, oldest first, in the list it answers, until
 * the mocks are restored; empty the list in place (`length = 0`) to start again.
 */
export function recordToasts(): RecordedToast[] {
  const toasts: RecordedToast[] = [];
  for (const kind of ["success", "error", "info", "warning"] as const) {
    vi.spyOn(toast, kind).mockImplementation((text: string) => {
      toasts.push([kind, text]);
      return toasts.length;
    });
  }
  return toasts;
}
