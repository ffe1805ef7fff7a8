//! Signing in: the login page opens in the browser; the token comes back by the deep link
//! "zentrove://login?token=…" or by the core's "login" event. The token is never logged.

import { bringWindowForward, deleteSecret, setSecret } from "@app/shell/core";
import { openUrl as shellOpenUrl } from "@app/shell/opener";
import { t } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { SESSION_TOKEN_KEY, useUserInfoStore, type SessionState } from "@app/stores/userInfo";
import { ApiError, readSessionToken } from "./apiFetch";
import { fetchUserInfo } from "./cloudApi";
import { cloudServiceBaseUrl } from "./endpoints";

const LOGIN_LINK = "zentrove://login";

/** Opens a URL in the user's default browser. */
export async function openUrl(url: string): Promise<void> {
  await shellOpenUrl(url);
}

/** Opens the login page; the token arrives later through `acceptLoginToken`. */
export async function startLogin(): Promise<void> {
  try {
    await openUrl(`${cloudServiceBaseUrl()}/oauth/authme/login?type=desktop`);
  } catch (error) {
    console.error("Login error:", error);
  }
}

/** Whether the service refused the token itself (as opposed to not answering). */
function isRejection(error: unknown): boolean {
  return error instanceof ApiError && (error.status === 401 || error.status === 403);
}

/**
 * Puts the credential store back as it was before a token the service rejected: the previous token
 * again, or none. Only while the rejected token is still the stored one (a later delivery wins).
 */
async function dropRejectedToken(token: string, previous: string | null, state: SessionState): Promise<void> {
  try {
    if ((await readSessionToken()) !== token) return;
    if (previous && previous !== token) await setSecret(SESSION_TOKEN_KEY, previous);
    else await deleteSecret(SESSION_TOKEN_KEY);
    useUserInfoStore.getState().setSessionState(state);
  } catch (error) {
    console.error("Failed to drop the rejected login token", error instanceof Error ? error.message : String(error));
  }
}

/**
 * Stores a delivered token, loads the user, and greets a new sign-in once: "Login Success" only
 * after the user record arrived, and not again for a token already stored. A token the service
 * rejects is not kept, and the user is told that the login failed.
 */
export async function acceptLoginToken(token: string): Promise<void> {
  if (!token) return;
  const previous = await readSessionToken();
  const state = useUserInfoStore.getState().sessionState;
  try {
    await setSecret(SESSION_TOKEN_KEY, token);
  } catch (error) {
    // Without the credential store the session cannot be kept; the user is told why.
    console.error("Failed to store the login token", error instanceof Error ? error.message : String(error));
    toast.error(typeof error === "string" ? error : t("error.general"));
    return;
  }
  try {
    useUserInfoStore.getState().setUserInfo(await fetchUserInfo());
  } catch (error) {
    console.error("fetchUserInfo failed");
    // Any other failure has had its toast from `apiFetch`; the token may still be good.
    if (isRejection(error)) {
      await dropRejectedToken(token, previous, state);
      toast.error(t("auth.loginFailed"));
    }
    return;
  }
  if (token !== previous) toast.success(t("auth.loginSuccess"));
}

/** The login token of the first login link among `urls`, or null. */
export function loginTokenOf(urls: readonly string[]): string | null {
  const link = urls.find((u) => typeof u === "string" && u.startsWith(LOGIN_LINK));
  if (!link) return null;
  try {
    return new URL(link).searchParams.get("token") || null;
  } catch {
    return null;
  }
}

/** Brings the window forward for any links, then signs in with a login link's token. */
export async function handleDeepLinks(urls: readonly string[] | null | undefined): Promise<void> {
  if (!urls || urls.length === 0) return;
  try {
    await bringWindowForward();
  } catch (error) {
    console.error("focus window failed", error);
  }
  const token = loginTokenOf(urls);
  if (token) await acceptLoginToken(token);
}
