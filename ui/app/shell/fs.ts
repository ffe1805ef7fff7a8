//! Typed calls of the shell's file-system service ("plugin:fs|…").
//!
//! Every call carries `path` and `options` {baseDir, recursive}. Byte contents cross the channel raw:
//! `data` of a write is the typed array itself, which the transport sends as bytes, and `read_file`
//! answers bytes (JSON callers of the core still get a list of numbers 0–255).

import { invoke } from "./index";
import type { BaseDirectory } from "./baseDir";

/** Options of a file-system call: a base directory for relative paths, and recursion. */
export interface FsOptions {
  baseDir?: BaseDirectory;
  recursive?: boolean;
}

/** One entry of a folder listing. */
export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

/** What `stat` answers about a path. */
export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Last modification, milliseconds since the Unix epoch, or null when unknown. */
  mtime: number | null;
}

function call<T>(command: string, path: string, options?: FsOptions, extra?: Record<string, unknown>): Promise<T> {
  return invoke<T>(`plugin:fs|${command}`, { path, options: options ?? {}, ...extra });
}

/** Whether something exists at the path. */
export function exists(path: string, options?: FsOptions): Promise<boolean> {
  return call<boolean>("exists", path, options);
}

/** Creates a folder (with `recursive`, its missing parents too). */
export function mkdir(path: string, options?: FsOptions): Promise<void> {
  return call<void>("mkdir", path, options);
}

/** Lists a folder. */
export function readDir(path: string, options?: FsOptions): Promise<DirEntry[]> {
  return call<DirEntry[]>("read_dir", path, options);
}

/** Reads a file's bytes. */
export async function readFile(path: string, options?: FsOptions): Promise<Uint8Array> {
  const data = await call<number[] | Uint8Array | ArrayBuffer>("read_file", path, options);
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return Uint8Array.from(data);
}

/** Reads a file as UTF-8 text. */
export function readTextFile(path: string, options?: FsOptions): Promise<string> {
  return call<string>("read_text_file", path, options);
}

/** Writes bytes, replacing the file. */
export function writeFile(path: string, data: Uint8Array, options?: FsOptions): Promise<void> {
  return call<void>("write_file", path, options, { data });
}

/** Writes UTF-8 text, replacing the file. */
export function writeTextFile(path: string, data: string, options?: FsOptions): Promise<void> {
  return call<void>("write_text_file", path, options, { data });
}

/** Removes a file, or a folder (with `recursive`, with everything in it). */
export function remove(path: string, options?: FsOptions): Promise<void> {
  return call<void>("remove", path, options);
}

/** Describes the file or folder at the path. */
export function stat(path: string, options?: FsOptions): Promise<FileInfo> {
  return call<FileInfo>("stat", path, options);
}

/** Describes the path itself: a symbolic link is not followed. */
export function lstat(path: string, options?: FsOptions): Promise<FileInfo> {
  return call<FileInfo>("lstat", path, options);
}

/** Shortens or lengthens (with zero bytes) a file to `len` bytes; empties it when `len` is left out. */
export function truncate(path: string, len?: number, options?: FsOptions): Promise<void> {
  return call<void>("truncate", path, options, len === undefined ? {} : { len });
}

/** Base directories of the two paths of `rename`. */
export interface RenameOptions {
  oldPathBaseDir?: BaseDirectory;
  newPathBaseDir?: BaseDirectory;
}

/** Moves a file or folder; an existing file at the new path is replaced. */
export function rename(oldPath: string, newPath: string, options?: RenameOptions): Promise<void> {
  return invoke<void>("plugin:fs|rename", { oldPath, newPath, options: options ?? {} });
}

/** Base directories of the two paths of `copyFile`. */
export interface CopyFileOptions {
  fromPathBaseDir?: BaseDirectory;
  toPathBaseDir?: BaseDirectory;
}

/** Copies a file's bytes; an existing file at the target is replaced whole. */
export function copyFile(fromPath: string, toPath: string, options?: CopyFileOptions): Promise<void> {
  return invoke<void>("plugin:fs|copy_file", { fromPath, toPath, options: options ?? {} });
}
