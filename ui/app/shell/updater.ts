//! The shell's signed self-update ("plugin:updater|…").
//!
//! `checkForUpdate` answers null when the release feed has nothing newer, else an `Update` whose
//! download reports progress as "Started" {contentLength}, any number of "Progress" {chunkLength} and
//! "Finished"; installing replaces the program and starts it again.

import { invoke, listen } from "./index";
import type { ProxyConfig } from "./http";

/** Event of the download's progress, {rid, event, data}. */
export const UPDATER_PROGRESS_EVENT = "updater://download-progress";

/** One progress report of a download. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Options of the check. */
export interface CheckOptions {
  /** The proxy of the user settings, as the HTTP client takes it; its address is what the updater uses. */
  proxy?: ProxyConfig | string | null;
  /** Milliseconds for each feed request. */
  timeout?: number;
  headers?: Record<string, string>;
}

interface UpdateRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

/** A newer release found in the feed. */
export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  /** Publication date as the feed states it, or null. */
  readonly date: string | null;
  /** Release notes, or null. */
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(record: UpdateRecord) {
    this.rid = record.rid;
    this.currentVersion = record.currentVersion;
    this.version = record.version;
    this.date = record.date ?? null;
    this.body = record.body ?? null;
    this.rawJson = record.rawJson ?? {};
  }

  /** Downloads and verifies the release (kept by the core until `install`). */
  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.withProgress("download", onEvent);
  }

  /** Replaces the program with the downloaded release and starts it again. */
  install(): Promise<void> {
    return invoke<void>("plugin:updater|install", { rid: this.rid });
  }

  /** Both in one: the program starts again once the release is in place. */
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.withProgress("download_and_install", onEvent);
  }

  private async withProgress(command: string, onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const stop = onEvent
      ? listen<{ rid?: number } & Record<string, unknown>>(UPDATER_PROGRESS_EVENT, (payload) => {
          if (!payload || payload.rid !== this.rid) return;
          const { rid: _rid, ...event } = payload;
          onEvent(event as unknown as DownloadEvent);
        })
      : null;
    try {
      await invoke<void>(`plugin:updater|${command}`, { rid: this.rid });
    } finally {
      stop?.();
    }
  }
}

function proxyAddress(proxy: CheckOptions["proxy"]): string | undefined {
  if (!proxy) return undefined;
  if (typeof proxy === "string") return proxy || undefined;
  const all = proxy.all;
  const url = typeof all === "string" ? all : all?.url;
  return url || undefined;
}

/** Asks the release feed for a newer version; null when there is none. */
export async function checkForUpdate(options: CheckOptions = {}): Promise<Update | null> {
  const args: Record<string, unknown> = {};
  const proxy = proxyAddress(options.proxy);
  if (proxy) args.proxy = proxy;
  if (options.timeout !== undefined) args.timeout = options.timeout;
  if (options.headers) args.headers = options.headers;
  const record = await invoke<UpdateRecord | null>("plugin:updater|check", args);
  return record ? new Update(record) : null;
}
