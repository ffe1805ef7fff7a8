//! The links the program was started with, taken once per run. The page loads again while the
//! program runs (a reload, a switch of the data folder), and a link that was handled must not act
//! a second time: a login link would sign the user in again after they signed out.

import { getCurrentDeepLinks } from "@app/shell/deepLink";
import { sessionStorageKeys } from "@app/storageKeys";

function taken(): boolean {
  try {
    return sessionStorage.getItem(sessionStorageKeys.startLinksTaken) === "true";
  } catch {
    return false;
  }
}

function markTaken(): void {
  try {
    sessionStorage.setItem(sessionStorageKeys.startLinksTaken, "true");
  } catch {
    // Without temporary storage a reload may see the links once more; nothing else is lost.
  }
}

/**
 * The links the program was started with, for the first page of this run that asks; null for every
 * later page, and when there were none. Temporary web storage lasts exactly one run of the program.
 */
export async function takeStartLinks(): Promise<string[] | null> {
  if (taken()) return null;
  const urls = await getCurrentDeepLinks();
  markTaken();
  return urls;
}
