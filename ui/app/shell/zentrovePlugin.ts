//! Thin wrappers over the Zentrove companion plugin's commands. Rejections pass through unchanged.

import { invoke } from "./index";

/** Answer of "plugin:zentrove|request_review": on the desktop always not requested, "not-app-store". */
export interface ReviewResponse {
  requested: boolean;
  reason?: string;
}

/** Asks the plugin to open a URL; the answer's `url`, or null when it is null, empty or missing. */
export async function pluginOpen(url: string): Promise<string | null> {
  const answer = await invoke<{ url?: string | null } | null>("plugin:zentrove|open", { payload: { url } });
  const value = answer?.url;
  return typeof value === "string" && value.length > 0 ? value : null;
}

/** Asks the plugin to hide the splash screen; the answer's `hidden`, or false when missing. */
export async function hideSplash(fadeDuration?: number): Promise<boolean> {
  const payload: { fadeDuration?: number } = {};
  if (fadeDuration !== undefined) payload.fadeDuration = fadeDuration;
  const answer = await invoke<{ hidden?: boolean | null } | null>("plugin:zentrove|hide_splash", { payload });
  return answer?.hidden ?? false;
}

/** Asks for a store review; the answer as it came. */
export function requestReview(): Promise<ReviewResponse> {
  return invoke<ReviewResponse>("plugin:zentrove|request_review");
}
