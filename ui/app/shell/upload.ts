//! File downloads and uploads run by the core ("plugin:upload|…"), with progress events. A download
//! lands in a temporary file beside the target and replaces it only when complete.

import { invoke, listen } from "./index";

/** Event of a transfer's progress. */
export const UPLOAD_PROGRESS_EVENT = "upload://progress";

/** One progress report: bytes of this step, bytes so far, and the whole size (0 when unknown). */
export interface TransferProgress {
  progress: number;
  progressTotal: number;
  total: number;
}

/** Options of a transfer. */
export interface TransferOptions {
  headers?: Record<string, string>;
  /** Proxy address for this transfer; direct without it. */
  proxy?: string | null;
  onProgress?: (progress: TransferProgress) => void;
}

let nextId = 1;

async function withProgress<T>(command: string, args: Record<string, unknown>, onProgress?: (p: TransferProgress) => void): Promise<T> {
  const id = nextId++;
  const stop = onProgress
    ? listen<{ id?: unknown } & TransferProgress>(UPLOAD_PROGRESS_EVENT, (p) => {
        if (p && p.id === id) onProgress({ progress: p.progress, progressTotal: p.progressTotal, total: p.total });
      })
    : null;
  try {
    return await invoke<T>(`plugin:upload|${command}`, { id, ...args });
  } finally {
    stop?.();
  }
}

function common(options: TransferOptions): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (options.headers) out.headers = options.headers;
  if (options.proxy) out.proxy = options.proxy;
  return out;
}

/** Downloads `url` into the file at `filePath` (an absolute path the page may write). */
export function downloadFile(url: string, filePath: string, options: TransferOptions = {}): Promise<void> {
  return withProgress<void>("download", { url, filePath, ...common(options) }, options.onProgress);
}

/** Uploads the file at `filePath` to `url` (POST unless told otherwise); answers the response text. */
export function uploadFile(url: string, filePath: string, options: TransferOptions & { method?: string } = {}): Promise<string> {
  const args = { url, filePath, ...common(options), ...(options.method ? { method: options.method } : {}) };
  return withProgress<string>("upload", args, options.onProgress);
}
