//! Telling records apart in values from outside (parsed JSON, pasted data, answers of services).

/** Whether a value is a record: an object that is not a list. */
export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Whether a value is an object of any kind, lists included. */
export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null;
}
