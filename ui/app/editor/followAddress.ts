//! The editor follows a change of the map id (or template) in the address: another map opens in
//! place of the one on screen. Changes come from outside the page too (the agent bridge, a map
//! pushed by the web application): when the map on screen has unsaved changes, the switch waits
//! for the decision of `decideSwitch` (written first with auto-save on, else the user's answer), and
//! when the map stays, the address goes back to it.

import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useEditorStateStore } from "@app/stores/editorState";
import { decideSwitch } from "./mapSwitch";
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
 * The query the page shows for the query in the address. A change of the address switches at once
 * when the open map has nothing unsaved, else once the switch is decided. Later changes win: of
 * several addresses given while the decision is made, only the last one opens.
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
    void decideSwitch().then((decision) => {
      if (stale) return;
      if (decision.switched) {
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
