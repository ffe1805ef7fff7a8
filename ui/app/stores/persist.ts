//! Shared persistence settings: a record {"state": …, "version": 0} in persistent web storage, read
//! once when the store is made, stored fields laid over the defaults one by one.

import { createJSONStorage, type PersistOptions, type PersistStorage, type StorageValue } from "zustand/middleware";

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

/** Options for a store persisted under `name` that keeps the fields `partialize` picks. */
export function persistOptions<S, P>(name: string, partialize: (state: S) => P): PersistOptions<S, P> {
  return {
    name,
    version: 0,
    storage: versionZeroStorage<P>(),
    partialize,
    // No migration: a record of another version is ignored, the defaults stay, and the next change
    // overwrites it. Only the store's own data fields are taken from the record: a stored key that
    // names an action or no field at all is dropped.
    merge: (persisted, current) => {
      if (!persisted || typeof persisted !== "object" || Array.isArray(persisted)) return current;
      const fields = current as unknown as Record<string, unknown>;
      const out: Record<string, unknown> = { ...fields };
      for (const [key, value] of Object.entries(persisted as Record<string, unknown>)) {
        if (Object.prototype.hasOwnProperty.call(fields, key) && typeof fields[key] !== "function") out[key] = value;
      }
      return out as S;
    },
  };
}
