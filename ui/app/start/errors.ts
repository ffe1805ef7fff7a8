//! Turning any failure into the text the user is shown.

/**
 * The message of a failure: the core's error string as it is, an Error's message, a `message` or
 * `error` field of a record; never "{}" or "[object Object]".
 */
export function errorMessage(error: unknown, fallback = "An error occurred"): string {
  if (typeof error === "string") return error || fallback;
  if (error instanceof Error) return error.message || fallback;
  if (error && typeof error === "object") {
    const record = error as Record<string, unknown>;
    for (const key of ["message", "error"]) {
      const v = record[key];
      if (typeof v === "string" && v) return v;
    }
    try {
      const text = JSON.stringify(error);
      if (text && text !== "{}" && text !== "[]") return text;
    } catch {
      // Not serialisable; fall back below.
    }
    return fallback;
  }
  if (error === undefined || error === null) return fallback;
  return String(error);
}

/**
 * A refusal's text with the reason the core or a reader gave, as "text: reason"; the text alone
 * when the failure carries no message of its own.
 */
export function withReason(text: string, failure: unknown): string {
  const reason = errorMessage(failure, "").trim();
  return reason ? `${text}: ${reason}` : text;
}
