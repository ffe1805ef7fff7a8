//! A throttle whose last call always gets through, for rebuilding a map from a growing answer.

/** A throttled function; `cancel` drops a held-back call. */
export interface Throttled<A extends unknown[]> {
  (...args: A): void;
  cancel(): void;
}

/**
 * Passes calls on at most once per `wait` ms. A call made when `wait` has passed since the last
 * passed-on call goes through at once (dropping any held-back call); any other call replaces the
 * held-back call, which runs with its own arguments once `wait` has passed.
 */
export function throttle<A extends unknown[]>(fn: (...args: A) => void, wait: number): Throttled<A> {
  let last = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let held: A | null = null;

  const fire = (args: A) => {
    last = Date.now();
    fn(...args);
  };
  const drop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    held = null;
  };

  const throttled = ((...args: A) => {
    const since = Date.now() - last;
    if (since >= wait) {
      drop();
      fire(args);
      return;
    }
    held = args;
    if (timer === null) {
      timer = setTimeout(() => {
        timer = null;
        const next = held;
        held = null;
        if (next) fire(next);
      }, wait - since);
    }
  }) as Throttled<A>;
  throttled.cancel = drop;
  return throttled;
}
