//! The services `App` starts when it is first drawn. The features that provide them (agent bridge,
//! account, S3 synchronisation) register them here, so the root needs no import of them; a service
//! nobody registered is skipped.

import type { UserInfo } from "@app/stores/userInfo";

/** The services of the application root, in the order it starts them. */
export interface AppServices {
  /** Applies the core's "operation" events to the open map; answers its dispose function. */
  operationBridge?: () => (() => void) | void;
  /** Fetches the cloud account's user record. */
  fetchUserInfo?: () => Promise<UserInfo>;
  /** The synchronisation at start, when the user enabled it. */
  startS3AutoSync?: () => unknown;
  /** Handles a login token from the core's "login" event or a login deep link. */
  handleLoginToken?: (token: string) => unknown;
  /** Handles deep links (first those the shell holds, then each new one). */
  handleDeepLinks?: (urls: string[]) => unknown;
  /** Handles a map pushed by the cloud web application. */
  onCreateMindmap?: (payload: { mindmap: string; source?: string }) => unknown;
}

const services: AppServices = {};

/** Registers services; a later registration of the same service replaces the earlier one. */
export function registerAppServices(provided: AppServices): void {
  Object.assign(services, provided);
}

/** The registered services. */
export function appServices(): Readonly<AppServices> {
  return services;
}
