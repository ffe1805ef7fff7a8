//! The registration point through which the cloud feature lends the import dialog its public-map
//! fetch: `ui/app` does not import the features, so the entry point registers it here.

import type { MapData } from "@engine/types";

/** A public map as the cloud service answers it; its `content` is map data, when it has any. */
export interface PublicMapRecord {
  _id?: string;
  name?: string;
  content?: MapData | null;
  source?: string;
  [key: string]: unknown;
}

/** Fetches the public map with the given cloud id (it reports its own failures as toasts, then rejects). */
export type PublicMapFetcher = (cloudId: string) => Promise<PublicMapRecord>;

let fetcher: PublicMapFetcher | null = null;

/** Registers the cloud's `fetchPublicMap`; a later registration replaces the earlier one. */
export function registerPublicMapFetcher(fetch: PublicMapFetcher | null): void {
  fetcher = fetch;
}

/** The registered fetch; until the cloud feature registers one, a fetch that fails. */
export function publicMapFetcher(): PublicMapFetcher {
  return fetcher ?? (() => Promise.reject(new Error("Zentrove Cloud is not available")));
}

let webAddress = "https://cloud.zentrove.app";

/** Sets the cloud web application's address (a setting of the cloud feature). */
export function setCloudWebAddress(address: string): void {
  webAddress = address.replace(/\/+$/, "");
}

/** The cloud web application's address, for the share-link example and the public list. */
export function cloudWebAddress(): string {
  return webAddress;
}
