//! The engine's outline view over the viewer's map area, read-only.

import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { mountOutlineView, type OutlineViewHandle } from "@engine/outline/OutlineView";
import { provideEditorServices } from "@engine/host";
import type { Zentrove } from "@engine/Zentrove";

/** Hosts a read-only outline of `zti`; empty until `ready`. */
export function ReadOnlyOutline({ zti, ready }: { zti: Zentrove | null; ready: boolean }) {
  const { i18n } = useTranslation();
  const parent = useRef<HTMLDivElement>(null);
  const handle = useRef<OutlineViewHandle | null>(null);
  const language = i18n.language;
  const t = useMemo(() => (key: string) => i18n.t(key, { lng: language }), [i18n, language]);
  useLayoutEffect(() => void provideEditorServices({ t }), [t]);

  useLayoutEffect(() => {
    if (!parent.current) return;
    const view = mountOutlineView(parent.current, { zti, ready, readonly: true });
    handle.current = view;
    return () => {
      handle.current = null;
      view.destroy();
    };
    // Mounted once; later props go through `update`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    handle.current?.update({ zti, ready, readonly: true });
  }, [zti, ready, t]);

  // The view's own background reads --background as a colour, which here holds only the parts of
  // an HSL colour: the host paints the page colour beneath it, or the map would show through.
  return <div ref={parent} className="absolute inset-0 z-40 bg-background" data-testid="viewer-outline" />;
}
