//! The outline view over the editor's map area.

import { useLayoutEffect } from "react";
import type { Zentrove } from "@engine/Zentrove";
import { getEditorInstance } from "@app/stores";
import { finishInlineEdit } from "@engine/edit/inlineEditorEnd";
import { setKeyboardAside } from "@engine/keyboard/keyboardHome";
import { OutlineFrame } from "./OutlineFrame";

/** Props of the outline overlay. */
export interface OutlineOverlayProps {
  zti: Zentrove | null;
  ready: boolean;
  onDirty: () => void;
}

/** Hosts the outline view over the map, which keeps no keys while the outline shows. */
export function OutlineOverlay({ zti, ready, onDirty }: OutlineOverlayProps) {
  // The map beneath keeps its keys while it has the focus: Delete or Tab would change topics
  // the user cannot see. The focus leaves it, and comes back when the outline closes.
  useLayoutEffect(() => {
    if (!zti) return;
    setKeyboardAside(zti, true);
    // A topic being typed keeps its text; the keyboard goes to neither the editor nor the map.
    finishInlineEdit(zti, false);
    const active = document.activeElement;
    if (active instanceof HTMLElement && zti.container?.contains(active)) active.blur();
    return () => setKeyboardAside(zti, false);
    // Mounted once, with the engine of that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const returnFocus = (hadFocus: boolean) => {
    if (hadFocus) getEditorInstance()?.container?.focus();
  };
  return <OutlineFrame zti={zti} ready={ready} onDirty={onDirty} onClosed={returnFocus} data-testid="outline-overlay" />;
}
