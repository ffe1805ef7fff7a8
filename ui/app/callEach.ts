//! Telling every listener of a set: one that throws is logged, and the others are still told.

/**
 * Calls each of `listeners` with `args`, over a copy so that a listener may remove itself; a
 * listener's throw is logged with `failure` and does not stop the rest.
 */
export function callEach<A extends unknown[]>(listeners: Iterable<(...args: A) => void>, failure: string, ...args: A): void {
  for (const listener of [...listeners]) {
    try {
      listener(...args);
    } catch (error) {
      console.error(failure, error);
    }
  }
}
