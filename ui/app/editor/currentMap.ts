//! Which map the editor shows: the id of the open session's query, read by the image proxy, the
//! image drop and the save action.

import { useEditorStateStore } from "@app/stores/editorState";

let queryId: string | null = null;

/** Set by the editor session while it is open (null when it closes). */
export function setCurrentQueryId(id: string | null): void {
  queryId = id;
}

/** The open session's query id, or null. */
export function getCurrentQueryId(): string | null {
  return queryId;
}

/** The open map's id: the stored file's id, else the query's id, else "default". */
export function getCurrentMapId(): string {
  return useEditorStateStore.getState().file?.id || queryId || "default";
}
