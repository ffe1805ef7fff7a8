//! The user's proxy as the shell's HTTP client takes it.

import type { ProxyConfig } from "@app/shell/http";
import { useUserSettingsStore } from "@app/stores/userSettings";

/** The proxy for every scheme while the user's switch is on, read at the moment of the request. */
export function currentProxy(): ProxyConfig | null {
  const { proxyEnabled, proxy } = useUserSettingsStore.getState();
  return proxyEnabled ? { all: proxy } : null;
}
