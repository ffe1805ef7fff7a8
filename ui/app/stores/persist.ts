//! Shared persistence settings: a record {"state": …, "version": 0} in persistent web storage, read
//! once when the store is made, stored fields laid over the defaults one by one.

import { createJSONStorage, type PersistOptions } from "zustand/middleware";

/** Options for a store persisted under `name` that keeps the fields `partialize` picks. */
export function persistOptions<S, P>(name: string, partialize: (state: S) => P): PersistOptions<S, P> {
  return {
    name,
    version: 0,
    storage: createJSONStorage<P>(() => localStorage),
    partialize,
    // No migration: a record of another version is ignored, the defaults stay, and the next change
    // overwrites it.
    merge: (persisted, current) => {
      if (!persisted || typeof persisted !== "object" || Array.isArray(persisted)) return current;
      return { ...current, ...(persisted as object) };
    },
  };
}
