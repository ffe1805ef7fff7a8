//! The cloud service: its addresses, `apiFetch`, the operations and the sign-in roads. The
//! application root starts the account services this feature registers.

import "./cloud.css";
import type { Feature } from "@app/start/registry";
import { registerPublicMapFetcher, setCloudWebAddress } from "@app/io/cloudImport";
import { fetchPublicMap, fetchUserInfo } from "./cloudApi";
import { cloudWebAppBaseUrl } from "./endpoints";
import { acceptLoginToken, handleDeepLinks } from "./login";

export { cloudServiceBaseUrl, cloudWebAppBaseUrl, webAppBaseUrl, overrideServiceEndpoints, isLoopbackUrl, endpointOverrideStorageKey } from "./endpoints";
export type { ServiceEndpoints } from "./endpoints";
export { apiFetch, ApiError, readSessionToken, unauthorizedToastClass } from "./apiFetch";
export type { ApiFetchOptions } from "./apiFetch";
export { fetchUserInfo, fetchPublicMap, uploadCloudMap, updateCloudMap, deleteAccount } from "./cloudApi";
export type { PublicMapRecord } from "@app/io/cloudImport";
export { stripLocalImages, publicMapBody } from "./publicMap";
export type { PublicMapBody } from "./publicMap";
export { currentProxy } from "./proxy";
export { openUrl, startLogin, acceptLoginToken, handleDeepLinks, loginTokenOf } from "./login";

/** The root's account services: the user lookup at start and both login roads. */
export const feature: Feature = {
  services: {
    fetchUserInfo: () => fetchUserInfo({ quietWithoutToken: true }),
    handleLoginToken: acceptLoginToken,
    handleDeepLinks,
  },
  // The import dialog's share-link tab reads public maps through the cloud.
  setup: () => {
    registerPublicMapFetcher(fetchPublicMap);
    setCloudWebAddress(cloudWebAppBaseUrl());
  },
};
