//! The shell's HTTP client for the interface: a `fetch`-like function whose request runs in the
//! native core ("plugin:http|…"), so it reaches https hosts and loopback servers regardless of the
//! page's content-security policy, and whose body streams in as the server sends it.
//!
//! Wire protocol (the native side documents the same in its service header):
//! - "plugin:http|fetch" {method, url, headers: [[name, value]], body: Base64 | null,
//!   proxy: {all} | null, connectTimeout, timeout, maxRedirections} → request id
//! - "plugin:http|fetch_send" {rid} → {status, statusText, url, headers: [[name, value]], rid}
//! - "plugin:http|fetch_read_body" {rid} → {data: Base64, done}
//! - "plugin:http|fetch_cancel" {rid} → null
//! Failures reject with the core's error text unchanged, as every command does.

import { invoke } from "./index";

/** A proxy for every scheme, as the user settings name it. */
export interface ProxyConfig {
  all: string | { url: string };
}

/** `fetch` options plus the shell client's own. */
export interface ShellRequestInit {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
  signal?: AbortSignal | null;
  /** Sends the request through this proxy; without it the request goes direct. */
  proxy?: ProxyConfig | null;
  /** Milliseconds to wait for the connection. */
  connectTimeout?: number;
  /** Milliseconds for the whole transfer (none by default). */
  timeout?: number;
  /** Redirects to follow (20 by default; 0 answers the redirect itself). */
  maxRedirections?: number;
}

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

interface BodyChunk {
  data: string;
  done: boolean;
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

// A body dropped without being read would keep its transfer waiting in the core. The stream is what
// is watched, not the response: a reader keeps the stream alive after the response object is gone.
const abandoned =
  typeof FinalizationRegistry === "undefined"
    ? null
    : new FinalizationRegistry<number>((rid) => {
        void invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
      });

// The platform's own Base64 of typed arrays, where the engine has it.
const nativeToBase64 = (Uint8Array.prototype as { toBase64?: (this: Uint8Array) => string }).toBase64;
const nativeFromBase64 = (Uint8Array as { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> }).fromBase64;

// Bytes turned into characters at a time: few enough to pass as one call's arguments.
const CHARS_AT_ONCE = 0x2000;

/**
 * Standard Base64 of bytes, in the engine's own code where it has it. Otherwise the bytes go to
 * `String.fromCharCode` as the arguments of `apply`, which takes the typed array as it is: spread
 * into the call they were walked one by one through the array's iterator, about a tenth of a
 * second for a request of 100 KB, and a request's body is encoded in the task that sends it.
 */
export function bytesToBase64(bytes: Uint8Array): string {
  if (nativeToBase64) return nativeToBase64.call(bytes);
  let text = "";
  for (let i = 0; i < bytes.length; i += CHARS_AT_ONCE) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHARS_AT_ONCE) as unknown as number[]);
  }
  return btoa(text);
}

/** Bytes of standard Base64, in the engine's own code where it has it. */
export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  if (nativeFromBase64) return nativeFromBase64(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

/** The body's bytes and the content type the platform gives it (form data, search params, blobs). */
async function encodeBody(body: BodyInit, headers: Headers): Promise<Uint8Array> {
  // Text, the usual body, is encoded at once: through a response it took tens of milliseconds for
  // a large request. Its type is the one the platform gives text.
  if (typeof body === "string") {
    if (!headers.has("content-type")) headers.set("content-type", "text/plain;charset=UTF-8");
    return new TextEncoder().encode(body);
  }
  const wrapped = new Response(body);
  const type = wrapped.headers.get("content-type");
  if (type && !headers.has("content-type")) headers.set("content-type", type);
  return new Uint8Array(await wrapped.arrayBuffer());
}

/**
 * Runs an HTTP request through the native core. Resolves once the response's status and headers
 * have arrived; the body is a stream that fills chunk by chunk. An abort of `signal` cancels the
 * transfer in the core and fails the promise or the stream with the abort reason.
 */
export async function fetch(input: string | URL | Request, init: ShellRequestInit = {}): Promise<Response> {
  const request = input instanceof Request ? input : null;
  const url = request ? request.url : String(input);
  const signal = init.signal ?? request?.signal ?? null;
  if (signal?.aborted) throw abortReason(signal);

  const method = (init.method ?? request?.method ?? "GET").toUpperCase();
  const headers = new Headers(init.headers ?? request?.headers ?? undefined);
  let body: Uint8Array | null = null;
  if (init.body != null) body = await encodeBody(init.body, headers);
  else if (request && request.body) body = new Uint8Array(await request.arrayBuffer());

  const args: Record<string, unknown> = {
    method,
    url,
    headers: [...headers.entries()],
    body: body ? bytesToBase64(body) : null,
    proxy: init.proxy ?? null,
  };
  if (init.connectTimeout !== undefined) args.connectTimeout = init.connectTimeout;
  if (init.timeout !== undefined) args.timeout = init.timeout;
  if (init.maxRedirections !== undefined) args.maxRedirections = init.maxRedirections;

  const rid = await invoke<number>("plugin:http|fetch", args);
  let finished = false;
  const cancel = () => {
    if (finished) return;
    finished = true;
    void invoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
  };

  let failStream: ((reason: unknown) => void) | null = null;
  let rejectHead: ((reason: unknown) => void) | null = null;
  const onAbort = () => {
    cancel();
    const reason = abortReason(signal!);
    rejectHead?.(reason);
    failStream?.(reason);
  };
  if (signal) {
    if (signal.aborted) {
      cancel();
      throw abortReason(signal);
    }
    signal.addEventListener("abort", onAbort, { once: true });
  }
  let stream: ReadableStream<Uint8Array> | null = null;
  const done = () => {
    finished = true;
    signal?.removeEventListener("abort", onAbort);
    if (stream) abandoned?.unregister(stream);
  };

  let head: FetchHead;
  try {
    head = await new Promise<FetchHead>((resolve, reject) => {
      rejectHead = reject;
      invoke<FetchHead>("plugin:http|fetch_send", { rid }).then(resolve, reject);
    });
  } catch (e) {
    done();
    throw e;
  } finally {
    rejectHead = null;
  }

  stream = new ReadableStream<Uint8Array>({
    start(controller) {
      failStream = (reason) => {
        try {
          controller.error(reason);
        } catch {
          // already closed
        }
      };
    },
    async pull(controller) {
      // Loops until it has something to hand over, so a waiting reader is never left hanging.
      for (;;) {
        let chunk: BodyChunk;
        try {
          chunk = await invoke<BodyChunk>("plugin:http|fetch_read_body", { rid });
        } catch (e) {
          if (signal?.aborted) return; // the abort already failed the stream
          done();
          controller.error(e);
          return;
        }
        if (signal?.aborted) return;
        if (chunk.done) {
          done();
          controller.close();
          return;
        }
        if (chunk.data) {
          controller.enqueue(base64ToBytes(chunk.data));
          return;
        }
      }
    },
    cancel() {
      cancel();
      done();
    },
  });

  const responseHeaders = new Headers();
  for (const [name, value] of head.headers) {
    try {
      responseHeaders.append(name, value);
    } catch {
      // a header the platform refuses to hold is left out
    }
  }
  const nullBody = NULL_BODY_STATUS.has(head.status) || method === "HEAD";
  if (nullBody) cancel();
  const status = head.status >= 200 && head.status <= 599 ? head.status : 200;
  const response = new Response(nullBody ? null : stream, { status, statusText: head.statusText, headers: responseHeaders });
  Object.defineProperty(response, "url", { value: head.url });
  if (!nullBody) abandoned?.register(stream, rid, stream);
  if (status !== head.status) Object.defineProperty(response, "status", { value: head.status });
  return response;
}
