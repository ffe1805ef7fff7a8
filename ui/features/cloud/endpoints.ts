//! The addresses of the services outside the program: the cloud service (API, login page, hosted
//! model), the cloud web application (public map links) and the maker's web application.
//!
//! Each is a build setting (`VITE_CLOUD_SERVICE_BASE_URL`, `VITE_CLOUD_WEB_APP_BASE_URL`,
//! `VITE_WEB_APP_BASE_URL`). Tests may point them at stand-ins on this machine at run time, either
//! with `overrideServiceEndpoints` or, in a test build only (`isTestBuild`), with the web-storage
//! entry "zentrove-service-endpoints", which the shipped program never reads; an override is taken
//! only when it names a loopback address, so nothing can send the session token to another host.

import { isTestBuild } from "@app/shell/testBuild";

/** The three service addresses. */
export interface ServiceEndpoints {
  cloudServiceBaseUrl: string;
  cloudWebAppBaseUrl: string;
  webAppBaseUrl: string;
}

/** The web-storage entry of a test build's run-time override: a JSON object with any of the three names. */
export const endpointOverrideStorageKey = "zentrove-service-endpoints";

const env = import.meta.env as Record<string, string | undefined>;

const trimSlash = (url: string) => url.replace(/\/+$/, "");

const built: ServiceEndpoints = {
  cloudServiceBaseUrl: trimSlash(env.VITE_CLOUD_SERVICE_BASE_URL || "https://api.zentrove.app"),
  cloudWebAppBaseUrl: trimSlash(env.VITE_CLOUD_WEB_APP_BASE_URL || "https://cloud.zentrove.app"),
  webAppBaseUrl: trimSlash(env.VITE_WEB_APP_BASE_URL || "https://zentrove.app"),
};

let inMemory: Partial<ServiceEndpoints> = {};

/** Whether `url` is an http(s) origin (with an optional path) on this machine. */
export function isLoopbackUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return false;
  if (parsed.username || parsed.password || parsed.search || parsed.hash) return false;
  return parsed.hostname === "127.0.0.1" || parsed.hostname === "localhost" || parsed.hostname === "[::1]";
}

function storedOverride(): Partial<ServiceEndpoints> {
  if (!isTestBuild()) return {};
  let text: string | null = null;
  try {
    text = typeof localStorage === "undefined" ? null : localStorage.getItem(endpointOverrideStorageKey);
  } catch {
    return {};
  }
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Partial<ServiceEndpoints>) : {};
  } catch {
    return {};
  }
}

function pick(name: keyof ServiceEndpoints): string {
  for (const candidate of [inMemory[name], storedOverride()[name]]) {
    if (typeof candidate !== "string" || !candidate) continue;
    if (isLoopbackUrl(candidate)) return trimSlash(candidate);
    console.warn(`Ignoring the ${name} override: only loopback addresses may replace the built-in one`);
  }
  return built[name];
}

/** Points the addresses at local stand-ins (loopback addresses only); `{}` restores the built ones. */
export function overrideServiceEndpoints(endpoints: Partial<ServiceEndpoints>): void {
  for (const [name, url] of Object.entries(endpoints)) {
    if (url && !isLoopbackUrl(url)) throw new Error(`${name} may only be overridden with a loopback address`);
  }
  inMemory = { ...endpoints };
}

/** The cloud service's base URL, without a trailing slash. */
export function cloudServiceBaseUrl(): string {
  return pick("cloudServiceBaseUrl");
}

/** The cloud web application's base URL (public map links), without a trailing slash. */
export function cloudWebAppBaseUrl(): string {
  return pick("cloudWebAppBaseUrl");
}

/** The maker's web application's base URL, without a trailing slash. */
export function webAppBaseUrl(): string {
  return pick("webAppBaseUrl");
}
