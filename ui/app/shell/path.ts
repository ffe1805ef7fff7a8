//! Typed calls of the shell's path service ("plugin:path|…") and the asset URL of a local file.

import { invoke } from "./index";
import type { BaseDirectory } from "./baseDir";

/** The absolute path of a base directory. */
export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory });
}

/** The platform's join of path pieces. */
export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

/**
 * The URL under which the web view loads a local file through the "asset" scheme: the absolute
 * path, percent-encoded as one component, after "asset://localhost/".
 */
export function convertFileSrc(absolutePath: string, protocol = "asset"): string {
  return `${protocol}://localhost/${encodeURIComponent(absolutePath)}`;
}
