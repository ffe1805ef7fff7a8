//! Runs asynchronous work one piece at a time per key, in the order it was asked for.

/** A queue per key: work for one key never overlaps, work for different keys may. */
export class KeyedSerialiser {
  private tails = new Map<string, Promise<unknown>>();

  /** Runs `work` after every earlier piece of work for `key` has settled. */
  run<T>(key: string, work: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(key) ?? Promise.resolve();
    const result = previous.then(work, work);
    const tail = result.catch(() => undefined);
    this.tails.set(key, tail);
    // Drop the entry once the queue for this key is empty again.
    void tail.then(() => {
      if (this.tails.get(key) === tail) this.tails.delete(key);
    });
    return result;
  }
}
