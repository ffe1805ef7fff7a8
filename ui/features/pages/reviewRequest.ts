//! The one store-review ask per run of the program, made from the library once it holds two maps.

import { requestReview } from "@app/shell/zentrovePlugin";

let asked = false;

/** Asks for a review the first time the library reports at least two maps; only logs the answer. */
export function requestReviewOnce(mapCount: number): void {
  if (asked || mapCount <= 1) return;
  // Set before the call, so two quick changes of the count never start two asks.
  asked = true;
  requestReview()
    .then((answer) => {
      if (answer?.requested !== true) console.debug("[review-prompt] skipped:", answer?.reason);
    })
    .catch(() => undefined);
}

/** Forgets the ask (tests). */
export function resetReviewRequest(): void {
  asked = false;
}
