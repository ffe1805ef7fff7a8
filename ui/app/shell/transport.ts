/** A JSON value as it crosses the UI ⇄ core channel. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** Handler for an event from the core. */
export type EventHandler<T = unknown> = (payload: T) => void;

/** Stops listening. */
export type Unlisten = () => void;

/**
 * How calls and events travel between the page and the core. The real transport speaks to the
 * desktop shell inside the window; the fake one serves tests with an in-page command table.
 */
export interface Transport {
  /** Runs a command; resolves with its JSON value or rejects with the error string, unchanged. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Calls `handler` for every `event` the core sends. */
  listen(event: string, handler: EventHandler): Unlisten;
  /** Sends an event to the core. */
  emit(event: string, payload?: unknown): Promise<void>;
}
