//! Every call of the cloud service goes through `apiFetch`: bearer token read afresh from the
//! credential store, the service's own Origin, the user's proxy, and one toast per failure.

import { isRecord } from "@engine/isRecord";
import { failureDetail, getSecret, logError } from "@app/shell/core";
import { fetch as shellFetch } from "@app/shell/http";
import { t } from "@app/start/i18n";
import { navigateTo } from "@app/start/navigation";
import { toast } from "@app/start/toast";
import { SESSION_TOKEN_KEY, useUserInfoStore } from "@app/stores/userInfo";
import { cloudServiceBaseUrl } from "./endpoints";
import { currentProxy } from "./proxy";

/** A failure status answered by the cloud service. */
export class ApiError extends Error {
  override readonly name = "ApiError";
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

/** Options of one cloud request. */
export interface ApiFetchOptions {
  /** GET by default. */
  method?: string;
  /** JSON text of the request body. */
  body?: string;
  /** On 401, also tells the user that the login expired and offers to log in again. */
  force401?: boolean;
  /**
   * While no token is stored, failures raise without a toast: the user lookup at start must not
   * greet a person who never signed in with a network error.
   */
  quietWithoutToken?: boolean;
}

/** The toast class that lifts the expired-login toast above dialogs. */
export const unauthorizedToastClass = "toast-unauthorized";

/** The stored session token; a store that cannot be read counts as no token. */
export async function readSessionToken(): Promise<string | null> {
  try {
    return await getSecret(SESSION_TOKEN_KEY);
  } catch (error) {
    console.error("Failed to read the login token", error);
    return null;
  }
}

async function failureMessage(response: Response): Promise<string> {
  let message = t("error.general");
  try {
    const body: unknown = JSON.parse(await response.text());
    if (isRecord(body)) {
      if (typeof body.message === "string" && body.message) message = body.message;
      else if (typeof body.error === "string" && body.error) message = body.error;
    }
  } catch {
    // not JSON: the general message stays
  }
  return message;
}

/**
 * Sends one request to the cloud service (`path` such as "/api/user") and answers the response
 * with its body unread when the status is 200 to 299. A failure status raises `ApiError` after its
 * toast (none for a 401 without `force401`); a failure without an answer raises the transport's
 * failure after a network toast and a log record.
 */
export async function apiFetch(path: string, options: ApiFetchOptions = {}): Promise<Response> {
  const base = cloudServiceBaseUrl();
  const token = await readSessionToken();
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    authorization: `Bearer ${token || "null"}`,
    Origin: base,
  };

  const quiet = !token && !!options.quietWithoutToken;
  let response: Response;
  try {
    response = await shellFetch(base + path, {
      method: options.method ?? "GET",
      headers,
      body: options.body,
      proxy: currentProxy(),
    });
  } catch (error) {
    console.error("Fetch error:", error);
    logError(`Error: ${failureDetail(error)}`);
    if (!quiet) toast.error(t("error.network"));
    throw error;
  }

  if (response.status === 401) {
    void response.body?.cancel().catch(() => undefined);
    if (token) useUserInfoStore.getState().setSessionState("expired");
    if (options.force401) {
      toast.error(t("error.unauthorized"), {
        className: unauthorizedToastClass,
        action: { label: t("settings.account.pleaseLogin"), onClick: () => navigateTo("/settings") },
      });
    }
    throw new ApiError(401, "Unauthorized");
  }
  if (response.status < 200 || response.status > 299) {
    const message = await failureMessage(response);
    if (!quiet) toast.error(message);
    throw new ApiError(response.status, message);
  }
  return response;
}
