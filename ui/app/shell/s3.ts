//! The core's S3 synchronisation commands. Every call carries the user's whole configuration; the
//! core keeps nothing between calls. One synchronisation runs at a time: a second one fails at once
//! with "A synchronisation is already running".

import { invoke } from "./index";

/** The connection settings, in the core's member names. `endpoint` is empty for the standard service. */
export interface S3Config {
  endpoint: string;
  region: string;
  access_key: string;
  secret_key: string;
  bucket: string;
  prefix: string;
}

/** What one synchronisation did, by file name. */
export interface S3SyncResult {
  uploaded: string[];
  downloaded: string[];
  /** Deleted in the bucket. */
  deleted: string[];
  /** Deleted in the data folder. */
  local_deleted: string[];
  skipped: number;
  errors: string[];
}

/** One object of the bucket below the prefix. */
export interface S3RemoteFile {
  key: string;
  size: number;
  /** RFC 3339 in UTC, empty when unknown. */
  last_modified: string;
}

/** Synchronises the data folder with the bucket both ways. */
export function s3Sync(config: S3Config): Promise<S3SyncResult> {
  return invoke<S3SyncResult>("s3_sync", { config });
}

/** Lists the bucket's objects below the prefix. */
export function s3SyncStatus(config: S3Config): Promise<{ remote_files: S3RemoteFile[] }> {
  return invoke<{ remote_files: S3RemoteFile[] }>("s3_sync_status", { config });
}

/** Tries the connection; answers the core's success text, rejects with the reason. */
export function s3TestConnection(config: S3Config): Promise<string> {
  return invoke<string>("s3_test_connection", { config });
}
