//! Test set-up: an engine on an element of its own.

import { Zentrove } from "../index";
import type { EngineOptions, MapData } from "../types";

/** An engine on a new element at the end of the page's body; giving it a map is the caller's. */
export function engineOnNewHost(options: Omit<EngineOptions, "el"> = {}): Zentrove {
  const host = document.createElement("div");
  document.body.appendChild(host);
  return new Zentrove({ el: host, ...options });
}

/** Engines a test made that `destroyEngines` takes down. */
const kept: Zentrove[] = [];

/** Keeps `z` for `destroyEngines` and answers it. */
export function keepForTeardown(z: Zentrove): Zentrove {
  kept.push(z);
  return z;
}

/** An engine on a new element with `data` loaded, kept for `destroyEngines`. */
export async function engineWithMap(data: MapData, options: Omit<EngineOptions, "el"> = {}): Promise<Zentrove> {
  const z = engineOnNewHost(options);
  await z.init(data);
  return keepForTeardown(z);
}

/** Destroys every engine kept and empties the page: a test file's `afterEach`. */
export function destroyEngines(): void {
  for (const z of kept.splice(0)) z.destroy();
  document.body.textContent = "";
}
