//! Credential-store writes, issued one after another in the order of the changes.

import { deleteSecret, setSecret } from "@app/shell/core";
import { toastError } from "@app/start/toast";

let chain: Promise<unknown> = Promise.resolve();

// Secrets of an older settings record that the credential store refused to take. They stay in the
// record (where they already were) until a write of the same entry succeeds, so nothing is lost.
const keptInRecord = new Map<string, string>();

/**
 * Writes (or, for an empty value, deletes) an entry after every earlier write has been issued. A
 * failure is shown as an error toast with the core's message; the answer says whether it worked.
 */
export function queueSecretWrite(key: string, value: string): Promise<boolean> {
  const step = async () => {
    try {
      if (value) await setSecret(key, value);
      else await deleteSecret(key);
      keptInRecord.delete(key);
      return true;
    } catch (error) {
      // The setting lives on in memory only; the user is told, since it will be gone after a restart.
      console.error(`Failed to store the secret setting ${key}`, error);
      toastError(error);
      return false;
    }
  };
  const result = chain.then(step);
  chain = result;
  return result;
}

/** Completes when every queued write has finished. */
export async function secretWritesSettled(): Promise<void> {
  await chain;
}

/** Keeps an older record's secret in that record because the credential store refused it. */
export function keepSecretInRecord(key: string, value: string): void {
  keptInRecord.set(key, value);
}

/** Whether `value` is an older record's secret for `key` that must stay in the record. */
export function isSecretKeptInRecord(key: string, value: string | undefined): boolean {
  return value !== undefined && value !== "" && keptInRecord.get(key) === value;
}
