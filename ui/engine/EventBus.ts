//! The engine's event bus: named lists of listeners, fired synchronously.

export type Listener = (...args: any[]) => void;

/** Listeners by event name, called in the order they were added. */
export class EventBus<Events extends Record<string, Listener> = Record<string, Listener>> {
  handlers: Record<string, Listener[]> = {};

  /** Appends a listener; the same function may be listed twice. */
  addListener<K extends keyof Events & string>(name: K, fn: Events[K]): void {
    (this.handlers[name] ??= []).push(fn);
  }

  /** Removes every occurrence of `fn`, or all listeners of the event without one. */
  removeListener<K extends keyof Events & string>(name: K, fn?: Events[K]): void {
    const list = this.handlers[name];
    if (!list) return;
    if (!fn) {
      list.length = 0;
      return;
    }
    for (let i = list.length - 1; i >= 0; i--) if (list[i] === fn) list.splice(i, 1);
  }

  /** Calls the listeners in list order; a listener added meanwhile runs in the same pass. */
  fire<K extends keyof Events & string>(name: K, ...payload: Parameters<Events[K]>): void {
    const list = this.handlers[name];
    if (!list) return;
    for (let i = 0; i < list.length; i++) list[i](...payload);
  }
}
