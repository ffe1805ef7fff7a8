//! A map pushed by the cloud web application ("create-mindmap" from the core): checked, stored as
//! a new map with its source, then opened in the editor. Nothing is stored when it does not check.

import { newMapId } from "@app/library/ids";
import { saveMap } from "@app/library/mapLibrary";
import { applyDefaultTheme } from "@app/library/mapUtils";
import { validateMindMap } from "@app/library/validation";
import type { MapData, MapFile } from "@app/library/types";
import { openOtherMap } from "@app/editor/mapSwitch";
import { t } from "@app/start/i18n";
import { toast, toastError } from "@app/start/toast";
import { bringForward } from "./McpOperationBridge";

/** The payload of "create-mindmap". */
export interface CreateMindmapPayload {
  mindmap: string;
  source?: string;
}

/** Handles one pushed map; answers the new map's id, or null when nothing was stored. */
export async function onCreateMindmap(payload: CreateMindmapPayload): Promise<string | null> {
  await bringForward("focus window failed");
  const mindmap = payload?.mindmap;
  const source = payload?.source;

  let value: unknown;
  try {
    if (typeof mindmap !== "string") throw new SyntaxError("the pushed map is not JSON text");
    value = JSON.parse(mindmap);
  } catch (error) {
    console.error("Failed to parse mindmap JSON:", error);
    toast.error(t("error.invalidJson"));
    return null;
  }
  // The map's contents stay out of the console; where it came from is enough to trace it.
  console.log("Pushed mindmap parsed", { source });

  const verdict = validateMindMap(value);
  if (!verdict.isValid) {
    console.error("Data validation failed:", verdict.error);
    // A map refused for its depth says so: it is valid node data, only too deep to open.
    if (verdict.cause) toast.error(t("error.invalidJsonFormat"), { description: verdict.cause.message });
    else toast.error(t("error.invalidJsonFormat"));
    return null;
  }

  const content = applyDefaultTheme(value as MapData);
  const id = newMapId();
  const now = Date.now();
  const record: MapFile = { content, id, createdAt: now, updatedAt: now };
  if (typeof source === "string") record.source = source;
  try {
    await saveMap(id, record);
  } catch (error) {
    // The map was not stored: say so, rather than opening an empty editor in its place.
    console.error("Failed to store the pushed mindmap:", error);
    toastError(error);
    return null;
  }
  // Over unsaved changes the user is asked first; the address names the pushed map only once the
  // open one may give way, and stays as it is when the user keeps it.
  await openOtherMap(id);
  return id;
}
