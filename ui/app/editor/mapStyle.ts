//! The open map's look in the editor state: read from the engine whenever it announces a change,
//! so that the side panel shows the map's own theme, branch style, text colour, font and spacing
//! whoever changed them (a load, the panel, the history, a map switch).

import type { Zentrove } from "@engine/Zentrove";
import { useEditorStateStore, type MapStyle } from "@app/stores/editorState";

/** The look of the map in `zt` now. */
export function readMapStyle(zt: Zentrove): MapStyle {
  return {
    theme: zt.theme?.name ?? "",
    branchStyle: zt.meta?.branchStyle || "default",
    textColor: zt.meta?.textColor ?? "",
    fontId: zt.meta?.fontFamily || "default",
    compact: !!zt.compact,
  };
}

/** Whether two looks show the same. */
export function sameMapStyle(a: MapStyle | null, b: MapStyle | null): boolean {
  if (a === null || b === null) return a === b;
  return (Object.keys(a) as (keyof MapStyle)[]).every((key) => Object.is(a[key], b[key]));
}

/**
 * Publishes the engine's look now and after each change it announces; answers the disposer. A
 * change may be announced several times while it is made (a theme applied, then the meta that
 * goes with it; an undo's data, then the settings it keeps), so the look is read once the running
 * task is over.
 */
export function followMapStyle(zt: Zentrove, isCurrent: () => boolean): () => void {
  const store = useEditorStateStore.getState;
  let queued = false;
  const publish = () => {
    queued = false;
    if (!isCurrent() || !zt.container) return;
    const next = readMapStyle(zt);
    if (!sameMapStyle(store().mapStyle, next)) store().setMapStyle(next);
  };
  const onChange = () => {
    if (queued) return;
    queued = true;
    queueMicrotask(publish);
  };
  zt.bus.addListener("changeMapStyle", onChange);
  publish();
  return () => {
    zt.bus?.removeListener("changeMapStyle", onChange);
    queued = false;
  };
}
