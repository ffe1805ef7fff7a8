//! Deep links ("zentrove://…") through the shell's deep-link service.

import { invoke, listen, type Unlisten } from "./index";

/** Event of a link that reached the running program (a second launch hands its arguments over). */
export const DEEP_LINK_EVENT = "deep-link://new-url";

/** The links the program was started with, or null when there were none. */
export async function getCurrentDeepLinks(): Promise<string[] | null> {
  const urls = await invoke<string[] | null>("plugin:deep-link|get_current");
  return Array.isArray(urls) && urls.length > 0 ? urls : null;
}

/** Calls `handler` with the links of every later arrival. */
export function onDeepLink(handler: (urls: string[]) => void): Unlisten {
  return listen<unknown>(DEEP_LINK_EVENT, (payload) => {
    handler(Array.isArray(payload) ? payload.filter((u): u is string => typeof u === "string") : []);
  });
}
