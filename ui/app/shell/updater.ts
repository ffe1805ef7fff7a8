//! The shell's signed self-update ("plugin:updater|…").
//!
//! `checkForUpdate` answers null when the release feed has nothing newer, else an `Update` whose
//! download reports progress as "Started" {contentLength}, any number of "Progress" {chunkLength} and
//! "Finished"; installing replaces the program and starts it again once the window's close decision
//! lets it (unsaved work is asked about first). Every refusal arrives as an `UpdateFailure`.

import { invoke, listen } from "./index";
import type { ProxyConfig } from "./http";

/**
 * Why the updater refused: the feed or the release could not be fetched, a signature does not
 * hold, the feed cannot be used, the program file could not be replaced, or anything else.
 */
export type UpdateFailureReason = "unreachable" | "untrusted" | "invalid-feed" | "install" | "failed";

const REASONS: readonly UpdateFailureReason[] = ["unreachable", "untrusted", "invalid-feed", "install", "failed"];

/** A refusal of the updater: its reason, and the core's own words for the log. */
export class UpdateFailure extends Error {
  constructor(
    readonly reason: UpdateFailureReason,
    readonly detail: string,
  ) {
    super(detail);
    this.name = "UpdateFailure";
  }
}

/** The core's refusal text ("<reason>: <message>") as an `UpdateFailure`; any other failure as it is. */
export function updateFailure(error: unknown): unknown {
  if (typeof error !== "string") return error;
  const colon = error.indexOf(": ");
  const reason = REASONS.find((r) => r === error.slice(0, colon));
  return reason ? new UpdateFailure(reason, error.slice(colon + 2)) : new UpdateFailure("failed", error);
}

async function updaterCall<T>(command: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(`plugin:updater|${command}`, args);
  } catch (error) {
    throw updateFailure(error);
  }
}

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
    return updaterCall<void>("install", { rid: this.rid });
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
      await updaterCall<void>(command, { rid: this.rid });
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
  const record = await updaterCall<UpdateRecord | null>("check", args);
  return record ? new Update(record) : null;
}
