//! The cloud service: its addresses, `apiFetch` and the operations.

export { cloudServiceBaseUrl, cloudWebAppBaseUrl, webAppBaseUrl, overrideServiceEndpoints, isLoopbackUrl, endpointOverrideStorageKey } from "./endpoints";
export type { ServiceEndpoints } from "./endpoints";
export { apiFetch, ApiError, readSessionToken, unauthorizedToastClass } from "./apiFetch";
export type { ApiFetchOptions } from "./apiFetch";
export { fetchUserInfo, fetchPublicMap, uploadCloudMap, updateCloudMap, deleteAccount } from "./cloudApi";
export type { PublicMapRecord } from "./cloudApi";
export { stripLocalImages, publicMapBody } from "./publicMap";
export type { PublicMapBody } from "./publicMap";
export { currentProxy } from "./proxy";
