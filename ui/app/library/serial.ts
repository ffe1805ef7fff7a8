//! Runs asynchronous work one piece at a time per key, in the order it was asked for.

/** A queue per key: work for one key never overlaps, work for different keys may. */
export class KeyedSerialiser {
  private tails = new Map<string, Promise<unknown>>();

  /**
   * Runs `work` after every earlier piece of work for `key` has settled. With none left for the key
   * it starts at once, in the caller's turn: a save's write then leaves before whatever that turn
   * queued (a render of the page) runs.
   */
  run<T>(key: string, work: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(key);
    const result = previous ? previous.then(work, work) : startNow(work);
    const tail = result.catch(() => undefined);
    this.tails.set(key, tail);
    // Drop the entry once the queue for this key is empty again.
    void tail.then(() => {
      if (this.tails.get(key) === tail) this.tails.delete(key);
    });
    return result;
  }
}

function startNow<T>(work: () => Promise<T>): Promise<T> {
  try {
    return Promise.resolve(work());
  } catch (error) {
    return Promise.reject(error);
  }
}
