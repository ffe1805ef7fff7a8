//! Publishing a map to the cloud and its public link.

import { saveMap } from "@app/library/mapLibrary";
import type { MapFile } from "@app/library/types";
import { updateCloudMap, uploadCloudMap } from "@features/cloud/cloudApi";
import { cloudWebAppBaseUrl } from "@features/cloud/endpoints";

/** The public link of a published map: the web application's address, "/share/", the cloud id. */
export function publicMapLink(cloudId: string): string {
  return `${cloudWebAppBaseUrl()}/share/${cloudId}`;
}

/** What a publish did. */
export interface PublishResult {
  cloudId: string;
  /** "updated" overwrote the cloud copy; "uploaded" made a new one. */
  kind: "updated" | "uploaded";
  /** Set when the new cloud id could not be written into the map file. */
  saveError?: unknown;
}

/**
 * Publishes `record` (as stored): a map with a cloud id overwrites its copy, any other map gets a
 * new one whose id goes into the record and its file. The record keeps the new id even when the
 * file write fails, so the dialog's next attempt overwrites that copy instead of making another.
 * A failure of the service propagates (its toast is already shown).
 */
export async function publishMap(record: MapFile): Promise<PublishResult> {
  if (record.cloudId) {
    await updateCloudMap(record.cloudId, record);
    return { cloudId: record.cloudId, kind: "updated" };
  }
  const answer = await uploadCloudMap(record);
  const cloudId = String(answer._id);
  record.cloudId = cloudId;
  try {
    await saveMap(record.id, record);
  } catch (error) {
    return { cloudId, kind: "uploaded", saveError: error };
  }
  return { cloudId, kind: "uploaded" };
}
