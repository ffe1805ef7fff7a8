//! Test set-up: an engine on an element of its own.

import { Zentrove } from "../index";
import type { EngineOptions } from "../types";

/** An engine on a new element at the end of the page's body; giving it a map is the caller's. */
export function engineOnNewHost(options: Omit<EngineOptions, "el"> = {}): Zentrove {
  const host = document.createElement("div");
  document.body.appendChild(host);
  return new Zentrove({ el: host, ...options });
}
