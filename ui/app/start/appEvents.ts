//! The interface's own synchronous event emitter ("saveMindMap", "ai-start", "ai-end", "mapsSynced").

/** A handler of an app event. */
export type AppEventHandler = (...args: unknown[]) => void;

/** Names → insertion-ordered handler sets; nothing is queued for names without handlers. */
export class AppEvents {
  readonly listeners = new Map<string, Set<AppEventHandler>>();

  /** Adds a handler (adding it twice changes nothing). */
  on(name: string, handler: AppEventHandler): void {
    let set = this.listeners.get(name);
    if (!set) this.listeners.set(name, (set = new Set()));
    set.add(handler);
  }

  /** Removes a handler; a name left without handlers is dropped. */
  off(name: string, handler: AppEventHandler): void {
    const set = this.listeners.get(name);
    if (!set) return;
    set.delete(handler);
    if (set.size === 0) this.listeners.delete(name);
  }

  /** Calls the name's handlers at once, in order; a throwing handler ends the emission. */
  emit(name: string, ...args: unknown[]): void {
    const set = this.listeners.get(name);
    if (!set) return;
    for (const handler of [...set]) handler(...args);
  }
}

/** The one emitter of the whole interface. */
export const appEvents = new AppEvents();
