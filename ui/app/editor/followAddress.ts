//! The editor follows a change of the map id (or template) in the address: another map opens in
//! place of the one on screen. Those who open another map from outside the page (the agent bridge,
//! a map pushed by the web application) decide the switch first (`openOtherMap`); any other change
//! over unsaved changes waits for the decision of `decideSwitch` (written first with auto-save on,
//! else the user's answer), and when the map stays, the address goes back to it.

import { useLayoutEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { decideSwitch, mayLeaveAtOnce } from "./mapSwitch";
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
 * when the open map has nothing unsaved (what is held back counted) or the switch was decided
 * before, else once the switch is decided. Later changes win: of several addresses given while the
 * decision is made, only the last one opens.
 */
export function useShownQuery(id: string | null, template: string | null): EditorQuery {
  const [shown, setShown] = useState<EditorQuery>({ id, template });
  const navigate = useNavigate();
  const shownRef = useRef(shown);
  shownRef.current = shown;

  // Before the frame is painted: a switch with nothing to decide shows the new map at once, so no
  // frame shows the old map under the new address. What the side panel holds back is committed
  // here rather than in the render, and counts as a change.
  useLayoutEffect(() => {
    const target: EditorQuery = { id, template };
    if (sameQuery(shownRef.current, target)) return;
    if (mayLeaveAtOnce(target.id)) {
      setShown(target);
      return;
    }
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
