//! Credential-store writes, issued one after another in the order of the changes.

import { deleteSecret, setSecret } from "@app/shell/core";
import { toastError } from "@app/start/toast";

let chain: Promise<void> = Promise.resolve();

/**
 * Writes (or, for an empty value, deletes) an entry after every earlier write has been issued. A
 * failure is shown as an error toast with the core's message.
 */
export function queueSecretWrite(key: string, value: string): Promise<void> {
  const step = async () => {
    try {
      if (value) await setSecret(key, value);
      else await deleteSecret(key);
    } catch (error) {
      // The setting lives on in memory only; the user is told, since it will be gone after a restart.
      console.error(`Failed to store the secret setting ${key}`, error);
      toastError(error);
    }
  };
  chain = chain.then(step);
  return chain;
}

/** Completes when every queued write has finished. */
export function secretWritesSettled(): Promise<void> {
  return chain;
}
