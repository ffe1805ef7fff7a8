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

// Cloud ids of this session whose write into their map file failed, by map id: a list read again
// from disk would otherwise publish a second copy on the next share.
const unwrittenCloudIds = new Map<string, string>();

async function writeCloudId(record: MapFile): Promise<unknown> {
  try {
    await saveMap(record.id, record);
    unwrittenCloudIds.delete(record.id);
    return undefined;
  } catch (error) {
    if (record.cloudId) unwrittenCloudIds.set(record.id, record.cloudId);
    return error;
  }
}

/**
 * Publishes `record` (as stored): a map with a cloud id overwrites its copy, any other map gets a
 * new one whose id goes into the record and its file. When the file write fails, the id is kept
 * (on the record and for the session), so the next attempt overwrites that copy instead of making
 * another, and writes the id again. A failure of the service propagates (its toast is already shown).
 */
export async function publishMap(record: MapFile): Promise<PublishResult> {
  const unwritten = record.cloudId ? undefined : unwrittenCloudIds.get(record.id);
  if (unwritten) record.cloudId = unwritten;
  if (record.cloudId) {
    await updateCloudMap(record.cloudId, record);
    const saveError = unwritten ? await writeCloudId(record) : undefined;
    return saveError === undefined ? { cloudId: record.cloudId, kind: "updated" } : { cloudId: record.cloudId, kind: "updated", saveError };
  }
  const answer = await uploadCloudMap(record);
  const cloudId = String(answer._id);
  record.cloudId = cloudId;
  const saveError = await writeCloudId(record);
  return saveError === undefined ? { cloudId, kind: "uploaded" } : { cloudId, kind: "uploaded", saveError };
}
