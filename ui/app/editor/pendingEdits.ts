//! Changes of the side panel that a debounce still holds back (a note being typed, an icon, a colour
//! being dragged). A save the user asks for, the window's close request and the question before
//! leaving the map take them first: the save would write the map without them and call it saved,
//! and a close or Back would not ask.

import { useEffect } from "react";
import { callEach } from "@app/callEach";

const held = new Set<() => void>();

/** Carries out every held-back change now. */
export function flushPendingEdits(): void {
  callEach(held, "A held-back change could not be applied");
}

/**
 * Lets `pending` (a debounced write) be carried out by `flushPendingEdits` while the component is
 * shown, and carries it out when the component goes.
 */
export function usePendingEdit(pending: { flush(): void }): void {
  useEffect(() => {
    const flush = () => pending.flush();
    held.add(flush);
    return () => {
      held.delete(flush);
      flush();
    };
  }, [pending]);
}
