// The figures the benchmarks print from their samples.

/** The q-quantile of xs (in any order), linearly between the two nearest ranks. */
export function quantile(xs, q) {
  const s = xs.slice().sort((a, b) => a - b);
  const at = (s.length - 1) * q;
  const lo = Math.floor(at);
  return s[lo] + (s[Math.min(lo + 1, s.length - 1)] - s[lo]) * (at - lo);
}

/** The median of xs in any order: the middle value, or the mean of the two middle ones. */
export const median = (xs) => quantile(xs, 0.5);
