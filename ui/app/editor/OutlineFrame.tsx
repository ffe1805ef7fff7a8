//! The outline view's overlay in the interface: the engine's outline, in the interface language,
//! inside the kit's scroll area with both bars, over a positioned parent.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { bindOutlineView, type OutlineBinding } from "@engine/outline/OutlineView";
import { provideEditorServices } from "@engine/host";
import type { Zentrove } from "@engine/Zentrove";
import { ScrollArea } from "@app/kit";

/** Props of the outline overlay. */
export interface OutlineFrameProps {
  zti: Zentrove | null;
  ready: boolean;
  readonly?: boolean;
  onDirty?: () => void;
  /**
   * Runs when the overlay goes, after its outline view has gone; `hadFocus` tells whether the
   * focus was in the overlay (or nowhere) at that moment.
   */
  onClosed?: (hadFocus: boolean) => void;
  "data-testid"?: string;
}

/** The overlay; a new language builds a new outline view. */
export function OutlineFrame({ zti, ready, readonly = false, onDirty, onClosed, "data-testid": testId }: OutlineFrameProps) {
  const { i18n } = useTranslation();
  const language = i18n.language;
  // A new translation function is what tells the view that the language changed.
  const t = useMemo(() => (key: string) => i18n.t(key, { lng: language }), [i18n, language]);
  useLayoutEffect(() => void provideEditorServices({ t }), [t]);

  const overlay = useRef<HTMLDivElement>(null);
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  const binding = useRef<OutlineBinding | null>(null);
  const latest = useRef({ zti, ready, readonly, onDirty, onClosed });
  latest.current = { zti, ready, readonly, onDirty, onClosed };

  // Declared before the binding, so that on unmount its clean-up runs first: the focus is looked
  // at while the rows still hold it, and the view is gone (its text committed) before `onClosed`
  // moves the focus.
  useLayoutEffect(() => {
    const frame = overlay.current;
    return () => {
      const left = document.activeElement;
      const hadFocus = !left || left === document.body || !!frame?.contains(left);
      binding.current?.destroy();
      binding.current = null;
      latest.current.onClosed?.(hadFocus);
    };
  }, []);

  useLayoutEffect(() => {
    if (!host) return;
    const { zti, ready, readonly, onDirty } = latest.current;
    binding.current = bindOutlineView(host, { zti, ready, readonly, onDirty });
    return () => {
      binding.current?.destroy();
      binding.current = null;
    };
  }, [host]);

  useEffect(() => {
    binding.current?.update({ zti, ready, readonly, onDirty });
  }, [zti, ready, readonly, onDirty, t]);

  // The view's own background reads --background as a colour, which here holds only the parts of
  // an HSL colour: the overlay paints the page colour beneath it, or the map would show through.
  return (
    <div
      ref={overlay}
      className="outline-view-overlay absolute inset-0 z-40 bg-background"
      style={{ paddingTop: "var(--safe-area-inset-top, 0px)" }}
      data-testid={testId}
    >
      {zti?.nodeData && (
        <div className="outline-view-column">
          <ScrollArea scrollbars="both" className="outliner-scroll-area">
            <div className="outline-view-block">
              <div ref={setHost} />
            </div>
          </ScrollArea>
        </div>
      )}
    </div>
  );
}
