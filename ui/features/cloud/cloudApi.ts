//! The cloud service's operations.

import type { MapFile } from "@app/library/types";
import { useUserInfoStore, type UserInfo } from "@app/stores/userInfo";
import type { PublicMapRecord } from "@app/io/cloudImport";
import { apiFetch, type ApiFetchOptions } from "./apiFetch";
import { publicMapBody } from "./publicMap";

async function data<T>(response: Response): Promise<T> {
  const body = (await response.json()) as { data: T };
  return body.data;
}

/**
 * The signed-in user's record; the session is valid once it answers. Does not store the record.
 * The lookup at start passes `quietWithoutToken`: without a stored token (nobody signed in on this
 * machine) its failure shows no toast.
 */
export async function fetchUserInfo(options: Pick<ApiFetchOptions, "quietWithoutToken"> = {}): Promise<UserInfo> {
  const info = await data<UserInfo>(await apiFetch("/api/user", options));
  useUserInfoStore.getState().setSessionState("valid");
  return info;
}

/** A public map by its cloud id. */
export async function fetchPublicMap(cloudId: string): Promise<PublicMapRecord> {
  return data<PublicMapRecord>(await apiFetch(`/api/public/${encodeURIComponent(cloudId)}`));
}

/** Publishes a map; the answer's `_id` is its new cloud id. */
export async function uploadCloudMap(file: MapFile): Promise<{ _id: string; [key: string]: unknown }> {
  const response = await apiFetch("/api/map", { method: "POST", body: JSON.stringify(publicMapBody(file)), force401: true });
  return data(response);
}

/** Replaces a published map. */
export async function updateCloudMap(cloudId: string, file: MapFile): Promise<unknown> {
  const response = await apiFetch(`/api/map/${encodeURIComponent(cloudId)}`, {
    method: "PATCH",
    body: JSON.stringify(publicMapBody(file)),
    force401: true,
  });
  return data(response);
}

/** Deletes the signed-in user's account. */
export async function deleteAccount(): Promise<void> {
  const response = await apiFetch("/api/user", { method: "DELETE" });
  void response.body?.cancel().catch(() => undefined);
}
