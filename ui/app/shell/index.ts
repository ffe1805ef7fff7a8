//! The only module of the interface that talks to the core.

import type { EventHandler, Transport, Unlisten } from "./transport";

export type { EventHandler, JsonValue, Transport, Unlisten } from "./transport";

let current: Transport | null = null;

/** Installs the transport (the real one at start-up, a fake one in tests). */
export function setTransport(transport: Transport): void {
  current = transport;
}

function transport(): Transport {
  if (!current) throw new Error("The core channel is not set up yet");
  return current;
}

/** Runs a core or plugin command ("plugin:<service>|<command>"). Rejects with the error string. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return transport().invoke(command, args) as Promise<T>;
}

/** Listens for an event from the core; the answer stops listening. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  return transport().listen(event, handler as EventHandler);
}

/** Sends an event to the core. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return transport().emit(event, payload);
}
