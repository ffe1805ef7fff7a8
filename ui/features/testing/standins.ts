//! Test set-up for the cloud and AI features: the in-page fake core whose HTTP client reaches the
//! stand-in servers of tests/standins on loopback, translations, and fresh stores.

import { installFakeShell, type FakeShell } from "@app/shell/fake/FakeShell";
import { installFakeHttp } from "@app/shell/fake/http";
import { initTranslations } from "@app/start/i18n";
import { defaultUserSettings, useUserSettingsStore, type UserSettingsFields } from "@app/stores/userSettings";
import { emptyUserInfo, useUserInfoStore } from "@app/stores/userInfo";
import { overrideServiceEndpoints } from "@features/cloud/endpoints";
import { request as httpRequest } from "node:http";

export { startCloudStandin, userRecord, type CloudStandin } from "../../../tests/standins/cloud/server.mjs";
export { startAiStandin, type AiStandin } from "../../../tests/standins/ai/server.mjs";

let translated = false;

/**
 * The native side's transfer, as a `fetch` over Node's HTTP client: the page's own `fetch` in the
 * test environment applies the browser's cross-origin rules, which the core's client does not.
 */
export const loopbackFetch: typeof globalThis.fetch = (input, init) =>
  new Promise<Response>((resolve, reject) => {
    const url = new URL(String(input));
    const signal = init?.signal ?? null;
    if (signal?.aborted) return reject(signal.reason);
    const headers: Record<string, string> = {};
    for (const [name, value] of new Headers(init?.headers ?? undefined)) headers[name] = value;
    // No shared keep-alive agent: a socket the stand-in is closing would fail the next request.
    const req = httpRequest(url, { method: init?.method ?? "GET", headers, agent: false }, (res) => {
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          res.on("data", (chunk: Buffer) => controller.enqueue(new Uint8Array(chunk)));
          let ended = false;
          res.on("end", () => {
            ended = true;
            controller.close();
          });
          res.on("close", () => {
            if (!ended) controller.error(new Error("connection reset"));
          });
          res.on("error", (e) => controller.error(e));
        },
        cancel() {
          res.destroy();
        },
      });
      const out = new Headers();
      for (const [name, value] of Object.entries(res.headers)) if (typeof value === "string") out.set(name, value);
      const status = res.statusCode ?? 500;
      resolve(new Response([101, 204, 205, 304].includes(status) ? null : body, { status, statusText: res.statusMessage ?? "", headers: out }));
    });
    req.on("error", reject);
    signal?.addEventListener("abort", () => req.destroy(signal.reason instanceof Error ? signal.reason : new Error("aborted")), { once: true });
    if (init?.body) req.write(init.body as Uint8Array);
    req.end();
  });

/** A fresh fake core reaching the stand-ins, signed out, default settings, English texts. */
export async function freshCore(options: { cloudUrl?: string; secrets?: Record<string, string>; settings?: Partial<UserSettingsFields> } = {}): Promise<FakeShell> {
  const shell = installFakeShell({ secrets: options.secrets ?? {}, locale: "en-US" });
  installFakeHttp(shell, { fetch: loopbackFetch });
  overrideServiceEndpoints(options.cloudUrl ? { cloudServiceBaseUrl: options.cloudUrl } : {});
  useUserSettingsStore.setState({ ...defaultUserSettings, language: "en", ...options.settings });
  useUserInfoStore.setState({ userInfo: emptyUserInfo(), sessionState: "unknown" });
  if (!translated) {
    await initTranslations();
    translated = true;
  }
  return shell;
}

/** The "plugin:http|fetch" calls the page made. */
export function httpCalls(shell: FakeShell): Record<string, unknown>[] {
  return shell.calls.filter((c) => c.command === "plugin:http|fetch").map((c) => c.args);
}

/** Reads a stream to its end. */
export async function readAll<T>(stream: ReadableStream<T>): Promise<T[]> {
  const out: T[] = [];
  const reader = stream.getReader();
  for (;;) {
    const step = await reader.read();
    if (step.done) return out;
    out.push(step.value);
  }
}
