//! A small event emitter: per name an insertion-ordered set of handlers.

/** A handler of an emitter event. */
export type Handler = (...args: any[]) => unknown;

/** Named handler sets; a handler registered twice is held once. */
export class Emitter {
  private handlers = new Map<string, Set<Handler>>();

  /** Adds a handler; answers the emitter. */
  addEventListener(name: string, fn: Handler): this {
    let set = this.handlers.get(name);
    if (!set) this.handlers.set(name, (set = new Set()));
    set.add(fn);
    return this;
  }

  /** Removes a handler; answers the emitter. */
  removeEventListener(name: string, fn: Handler): this {
    this.handlers.get(name)?.delete(fn);
    return this;
  }

  /** Calls every handler in order; false when at least one answered exactly false. */
  dispatchEvent(name: string, ...args: unknown[]): boolean {
    let ok = true;
    const set = this.handlers.get(name);
    if (!set) return true;
    for (const fn of Array.from(set)) if (fn(...args) === false) ok = false;
    return ok;
  }

  /** Same as `addEventListener`. */
  on(name: string, fn: Handler): this {
    return this.addEventListener(name, fn);
  }

  /** Same as `removeEventListener`. */
  off(name: string, fn: Handler): this {
    return this.removeEventListener(name, fn);
  }

  /** Same as `dispatchEvent`. */
  emit(name: string, ...args: unknown[]): boolean {
    return this.dispatchEvent(name, ...args);
  }

  /** Drops every handler. */
  unbindAllListeners(): void {
    this.handlers.clear();
  }
}
