//! The engine's outline view over the map area, in the interface language.

import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { mountOutlineView, type OutlineViewHandle } from "@engine/outline/OutlineView";
import { provideEditorServices } from "@engine/host";
import type { Zentrove } from "@engine/Zentrove";
import { getEditorInstance } from "@app/stores";

/** Props of the outline overlay. */
export interface OutlineOverlayProps {
  zti: Zentrove | null;
  ready: boolean;
  onDirty: () => void;
}

/** Hosts the outline view; a new language builds a new outline editor. */
export function OutlineOverlay({ zti, ready, onDirty }: OutlineOverlayProps) {
  const { i18n } = useTranslation();
  const parent = useRef<HTMLDivElement>(null);
  const handle = useRef<OutlineViewHandle | null>(null);
  const language = i18n.language;

  // A new translation function is what tells the view that the language changed.
  const t = useMemo(() => (key: string) => i18n.t(key, { lng: language }), [i18n, language]);
  useLayoutEffect(() => void provideEditorServices({ t }), [t]);

  useLayoutEffect(() => {
    if (!parent.current) return;
    const host = parent.current;
    const view = mountOutlineView(host, { zti, ready, onDirty });
    handle.current = view;
    // The map beneath keeps its keys while it has the focus: Delete or Tab would change topics
    // the user cannot see. The focus leaves it, and comes back when the outline closes.
    const active = document.activeElement;
    if (active instanceof HTMLElement && zti?.container?.contains(active)) active.blur();
    return () => {
      handle.current = null;
      const left = document.activeElement;
      const returnFocus = !left || left === document.body || host.contains(left);
      view.destroy();
      if (returnFocus) getEditorInstance()?.container?.focus();
    };
    // Mounted once; later props go through `update`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    handle.current?.update({ zti, ready, onDirty });
  }, [zti, ready, onDirty, t]);

  // The view's own background reads --background as a colour, which here holds only the parts of
  // an HSL colour: the host paints the page colour beneath it, or the map would show through.
  return <div ref={parent} className="absolute inset-0 z-40 bg-background" data-testid="outline-overlay" />;
}
