//! The editor follows a change of the map id (or template) in the address: another map opens in
//! place of the one on screen. Navigations from outside the page (the agent bridge, a map pushed by
//! the web application) never ask, so unsaved changes of the map being replaced are saved to its
//! own file first; when that save fails, the map stays on screen with its changes and the address
//! goes back to it.

import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useEditorStateStore } from "@app/stores/editorState";
import { saveCurrentMap, whenSavesSettled } from "./save";
import type { EditorQuery } from "./session";

const sameQuery = (a: EditorQuery, b: EditorQuery) => a.id === b.id && a.template === b.template;

/** The editor address of a query. */
export function editorAddress(query: EditorQuery): string {
  const params = new URLSearchParams();
  if (query.id !== null) params.set("id", query.id);
  if (query.template !== null) params.set("template", query.template);
  const search = params.toString();
  return search ? `/edit?${search}` : "/edit";
}

/**
 * Keeps the changes of the map on screen before another one replaces it: answers true when nothing
 * is left unsaved (nothing to keep, or it was written), false when the save failed (its toast says
 * why).
 */
export async function keepChangesBeforeSwitch(): Promise<boolean> {
  // A save already running may be the one that writes these changes.
  await whenSavesSettled();
  // Edits made while the file was written leave the map unsaved: write again, a few times at most.
  for (let attempt = 0; attempt < 3; attempt++) {
    if (!useEditorStateStore.getState().isUnsaved) return true;
    if (!(await saveCurrentMap())) return false;
  }
  return !useEditorStateStore.getState().isUnsaved;
}

/**
 * The query the page shows for the query in the address. A change of the address switches at once
 * when the open map has nothing unsaved, else once its changes are written. Later changes win: of
 * several addresses given while a save runs, only the last one opens.
 */
export function useShownQuery(id: string | null, template: string | null): EditorQuery {
  const [shown, setShown] = useState<EditorQuery>({ id, template });
  const navigate = useNavigate();
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const wanted: EditorQuery = { id, template };
  // Without unsaved changes the new map is set up in this same render, so no frame shows the old
  // map under the new address and the page's effects see the new query at once.
  if (!sameQuery(shown, wanted) && !useEditorStateStore.getState().isUnsaved) {
    setShown(wanted);
  }

  useEffect(() => {
    const target: EditorQuery = { id, template };
    if (sameQuery(shownRef.current, target)) return;
    let stale = false;
    void keepChangesBeforeSwitch().then((kept) => {
      if (stale) return;
      if (kept) {
        setShown(target);
      } else {
        // The replaced map stays, with its changes; the address says so again.
        navigate(editorAddress(shownRef.current), { replace: true });
      }
    });
    return () => {
      stale = true;
    };
  }, [id, template, navigate]);

  return shown;
}
