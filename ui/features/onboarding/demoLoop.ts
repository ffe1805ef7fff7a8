//! The looping demonstrations of the onboarding: a list of frames, each shown for its wait, then the
//! next, and after the last the first again.

import { useEffect, useState } from "react";

/** One frame of a demonstration: its phase name, how long it stays, and anything else it shows. */
export interface DemoFrame<P extends string> {
  phase: P;
  wait: number;
}

/**
 * Plays `frames` in a loop while the component is mounted and answers the current one. The loop
 * looks after every wait whether it is still shown, so a left step stops within one wait, and a
 * step shown again starts at its first frame.
 */
export function useDemoLoop<F extends DemoFrame<string>>(frames: readonly F[]): F {
  const [index, setIndex] = useState(0);
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let at = 0;
    setIndex(0);
    const next = () => {
      timer = setTimeout(() => {
        if (!live) return;
        at = (at + 1) % frames.length;
        setIndex(at);
        next();
      }, frames[at].wait);
    };
    next();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [frames]);
  return frames[index];
}
