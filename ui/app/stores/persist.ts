//! Shared persistence settings: a record {"state": …, "version": 0} in persistent web storage, read
//! once when the store is made, stored fields laid over the defaults one by one. Every stored value
//! is read through its field's reader: one of the wrong type is left out (the default stays), so no
//! record written by an older build, another program or a hand edit can stop a page that reads it.

import { createJSONStorage, type PersistOptions, type PersistStorage, type StorageValue } from "zustand/middleware";
import { isRecord } from "@engine/isRecord";

/**
 * Reads one stored value: answers it when it is sound (a mended copy when parts of it had to go,
 * such as list entries of the wrong shape), or `undefined` when it must be left out.
 */
export type ValueReader<T> = (value: unknown) => T | undefined;

/** A reader for each field of a record that is read from storage. */
export type FieldReaders<T> = { [K in keyof T]?: ValueReader<T[K]> };

const has = (record: object, key: string) => Object.prototype.hasOwnProperty.call(record, key);

/** A text. */
export const text: ValueReader<string> = (v) => (typeof v === "string" ? v : undefined);

/** A boolean. */
export const flag: ValueReader<boolean> = (v) => (typeof v === "boolean" ? v : undefined);

/** One of the texts `values`. */
export const oneOf =
  <T extends string>(...values: readonly T[]): ValueReader<T> =>
  (v) =>
    typeof v === "string" && (values as readonly string[]).includes(v) ? (v as T) : undefined;

/** What `inner` reads, or null. */
export const orNull =
  <T>(inner: ValueReader<T>): ValueReader<T | null> =>
  (v) =>
    v === null ? null : inner(v);

/** A list; entries `entry` does not read are dropped, the others kept in order. */
export function listOf<T>(entry: ValueReader<T>): ValueReader<T[]> {
  return (v) => {
    if (!Array.isArray(v)) return undefined;
    const kept: T[] = [];
    let same = true;
    for (const item of v) {
      const read = entry(item);
      if (read !== item) same = false;
      if (read !== undefined) kept.push(read);
    }
    return same ? (v as T[]) : kept;
  };
}

/**
 * A record that is sound only whole: every `required` field present and read as it stands, every
 * `optional` one absent or read as it stands. Fields neither names are kept.
 */
export function entryOf<T>(required: FieldReaders<T>, optional: FieldReaders<T> = {}): ValueReader<T> {
  return (v) => {
    if (!isRecord(v)) return undefined;
    for (const [key, read] of Object.entries(required) as [string, ValueReader<unknown>][]) {
      if (!has(v, key) || read(v[key]) !== v[key]) return undefined;
    }
    for (const [key, read] of Object.entries(optional) as [string, ValueReader<unknown>][]) {
      if (has(v, key) && read(v[key]) !== v[key]) return undefined;
    }
    return v as T;
  };
}

/**
 * Lays the fields of `stored` that `readers` names over `defaults`: a field that reads sound takes the
 * stored value (or its mended copy), any other keeps its default. `mended` tells whether a stored
 * field was left out or changed in reading. Fields `readers` does not name are not taken.
 */
export function layOver<T extends object>(defaults: T, readers: FieldReaders<T>, stored: Record<string, unknown>): { value: T; mended: boolean } {
  const out: Record<string, unknown> = { ...(defaults as Record<string, unknown>) };
  let mended = false;
  for (const [key, read] of Object.entries(readers) as [string, ValueReader<unknown>][]) {
    if (!has(stored, key)) continue;
    const value = read(stored[key]);
    if (value === undefined) mended = true;
    else {
      if (value !== stored[key]) mended = true;
      out[key] = value;
    }
  }
  return { value: out as T, mended };
}

/**
 * A record laid over `defaults` field by field, as a store's own record is: each named field reads
 * sound or takes its default; fields `readers` does not name are kept as stored.
 */
export function recordOver<T extends object>(defaults: () => T, readers: FieldReaders<T>): ValueReader<T> {
  return (v) => {
    if (!isRecord(v)) return undefined;
    const { value, mended } = layOver(defaults(), readers, v);
    const missing = Object.keys(readers).some((key) => !has(v, key));
    return mended || missing ? ({ ...v, ...value } as T) : (v as T);
  };
}

/** Web storage that hands back only records of version 0; anything else counts as no record. */
function versionZeroStorage<P>(): PersistStorage<P> | undefined {
  const json = createJSONStorage<P>(() => localStorage);
  if (!json) return undefined;
  const check = (record: StorageValue<P> | null) => (record && record.version === 0 ? record : null);
  return {
    ...json,
    // Web storage answers at once; the JSON storage wraps no promise around it.
    getItem: (name) => check(json.getItem(name) as StorageValue<P> | null),
    // Every change of a store asks for a write, also of fields that are not stored (the editor's
    // selection and unsaved flag, several per edit): a record that is already there is not written again.
    setItem: (name, value) => {
      const text = JSON.stringify(value);
      if (localStorage.getItem(name) !== text) localStorage.setItem(name, text);
    },
  };
}

/**
 * Options for a store persisted under `name`. `readers` names every field that is read back from the
 * record, with how; `partialize` picks what is written (by default the fields `readers` names).
 */
export function persistOptions<S extends object, P = Partial<S>>(name: string, readers: FieldReaders<S>, partialize?: (state: S) => P): PersistOptions<S, P> {
  const pick = partialize ?? ((state: S) => Object.fromEntries(Object.keys(readers).map((key) => [key, (state as Record<string, unknown>)[key]])) as P);
  const storage = versionZeroStorage<P>();
  return {
    name,
    version: 0,
    storage,
    partialize: pick,
    // No migration: a record of another version is ignored, the defaults stay, and the next change
    // overwrites it. A record whose values do not all read sound is written back at once, mended, so
    // the next start reads it sound and nothing relies on a value that is gone.
    merge: (persisted, current) => {
      if (persisted === undefined || persisted === null) return current;
      const { value, mended } = isRecord(persisted) ? layOver(current, readers, persisted) : { value: current, mended: true };
      if (mended) {
        try {
          storage?.setItem(name, { state: pick(value), version: 0 });
        } catch (error) {
          console.error(`Failed to write back the mended record "${name}"`, error);
        }
      }
      return value;
    },
  };
}
