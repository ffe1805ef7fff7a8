//! Streaming one prompt to the resolved model and handing its answer back piece by piece, and the
//! provider's model list. Everything goes through the shell's HTTP client with the user's proxy.

import { failureDetail, logError } from "@app/shell/core";
import { fetch as shellFetch, type ShellRequestInit } from "@app/shell/http";
import { t } from "@app/start/i18n";
import { useUserInfoStore } from "@app/stores/userInfo";
import { currentProxy } from "@features/cloud/proxy";
import { offerDeltas, type DeltaSink } from "./deltaTap";
import { fetchEventStream, type StreamEvent } from "./eventStream";
import type { ResolvedModelConfig } from "./resolveModelConfig";
import { parseChatCompletionEvent, parseResponsesEvent, type StreamDelta } from "./streamParsers";

export type { StreamDelta } from "./streamParsers";

/** What `streamRequest` sends and how it reads the answer. */
export interface StreamRequestOptions {
  url: string;
  headers: Record<string, string>;
  body: string;
  parseMessage: (event: StreamEvent) => StreamDelta | undefined;
  signal?: AbortSignal;
  /** The hosted model: 401, 402 and 403 get its own messages. */
  isZentrove?: boolean;
}

/** The arguments of `streamCompletion` besides the prompt. */
export interface StreamCompletionOptions extends Pick<ResolvedModelConfig, "apiKey" | "model" | "baseUrl"> {
  protocol?: ResolvedModelConfig["protocol"];
  signal?: AbortSignal;
  isZentrove?: boolean;
}

async function checkStatus(response: Response, isZentrove: boolean): Promise<void> {
  const { status } = response;
  if (status >= 200 && status <= 299) return;
  if (isZentrove && status === 402) {
    void response.body?.cancel().catch(() => undefined);
    throw new Error(t("settings.ai.zentroveInsufficientBalance"));
  }
  if (isZentrove && (status === 401 || status === 403)) {
    void response.body?.cancel().catch(() => undefined);
    useUserInfoStore.getState().setSessionState("expired");
    throw new Error(t("settings.ai.zentroveLoginRequired"));
  }
  const body = await response.text();
  throw new Error(body || response.statusText || "Unknown error");
}

/**
 * Sends one POST and reads its answer as server-sent events, each passed to `parseMessage`. The
 * answer is returned at once as a stream of items; a failure fails the stream, a cancel ends it.
 */
export function streamRequest(options: StreamRequestOptions): ReadableStream<StreamDelta> {
  const proxy = currentProxy();
  const abort = new AbortController();
  const outer = options.signal;
  const onOuterAbort = () => abort.abort(outer?.reason);
  if (outer?.aborted) abort.abort(outer.reason);
  else outer?.addEventListener("abort", onOuterAbort, { once: true });

  let settled = false;
  let enqueued = false;
  let output!: ReadableStreamDefaultController<StreamDelta>;
  // A consumer that took the answer over gets the items here instead of through the stream.
  let sink: DeltaSink | null = null;
  const finish = (how: "close" | { error: unknown }) => {
    if (settled) return;
    settled = true;
    outer?.removeEventListener("abort", onOuterAbort);
    try {
      if (sink) {
        if (how === "close") sink.close();
        else sink.error(how.error);
      } else if (how === "close") output.close();
      else output.error(how.error);
    } catch {
      // the reader already went away
    }
  };

  const stream = new ReadableStream<StreamDelta>({
    start(controller) {
      output = controller;
    },
    cancel() {
      settled = true;
      abort.abort();
    },
  });
  abort.signal.addEventListener("abort", () => finish("close"), { once: true });
  offerDeltas(stream, {
    canAttach: () => !settled && !enqueued,
    attach: (to) => {
      sink = to;
    },
  });

  const init: ShellRequestInit = { proxy };
  void fetchEventStream({
    url: options.url,
    method: "POST",
    headers: options.headers,
    body: options.body,
    signal: abort.signal,
    fetch: (url, requestInit) => shellFetch(url, requestInit as ShellRequestInit),
    extra: init as Record<string, unknown>,
    onOpen: (response) => checkStatus(response, options.isZentrove === true),
    onMessage: (event) => {
      if (settled) return;
      let delta: StreamDelta | undefined;
      try {
        delta = options.parseMessage(event);
      } catch (error) {
        logError(`Error parsing response: ${failureDetail(error)} | data: ${event.data}`);
        return;
      }
      if (!delta) return;
      if (sink) {
        sink.delta(delta);
      } else {
        enqueued = true;
        output.enqueue(delta);
      }
    },
    onClose: () => finish("close"),
    onError: (error) => {
      logError(`streamRequest onerror: ${failureDetail(error)}`);
      finish({ error });
    },
  });
  return stream;
}

/** The request body of each protocol, members in the order the providers document them. */
export function completionBody(prompt: string, model: string, protocol: ResolvedModelConfig["protocol"]): string {
  const message = { role: "user", content: prompt };
  if (protocol === "new") {
    return JSON.stringify({
      model,
      input: [message],
      stream: true,
      store: false,
      text: { verbosity: "medium" },
      include: ["reasoning.encrypted_content"],
    });
  }
  return JSON.stringify({ model, messages: [message], stream: true });
}

/** Streams the answer of the resolved model to one prompt. */
export function streamCompletion(prompt: string, options: StreamCompletionOptions): ReadableStream<StreamDelta> {
  const protocol = options.protocol ?? "legacy";
  return streamRequest({
    url: options.baseUrl + (protocol === "new" ? "/responses" : "/chat/completions"),
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${options.apiKey}` },
    body: completionBody(prompt, options.model, protocol),
    parseMessage: protocol === "new" ? parseResponsesEvent : parseChatCompletionEvent,
    signal: options.signal,
    isZentrove: options.isZentrove ?? false,
  });
}

/** GET of the provider's "/models"; the answer's body is left unread, its status unchecked. */
export function fetchModelList(baseUrl: string, apiKey: string, signal?: AbortSignal): Promise<Response> {
  return shellFetch(`${baseUrl}/models`, {
    method: "GET",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${apiKey}` },
    proxy: currentProxy(),
    signal,
  });
}
