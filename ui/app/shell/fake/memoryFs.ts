//! An in-memory file system that answers the shell's file-system commands for tests.

import { BaseDirectory } from "../baseDir";

type Node = { kind: "file"; data: Uint8Array; mtime: number } | { kind: "dir"; mtime: number };

/** Splits an absolute path into its components, refusing "." and ".." so no call escapes. */
export function splitAbsolute(path: string): string[] {
  if (!path.startsWith("/")) throw new Error(`path is not absolute: ${path}`);
  const parts = path.split("/").filter((p) => p !== "");
  for (const p of parts) if (p === "." || p === "..") throw new Error(`path has a relative component: ${path}`);
  return parts;
}

/** In-memory folders and files keyed by normalised absolute path. */
export class MemoryFs {
  private nodes = new Map<string, Node>([["/", { kind: "dir", mtime: 0 }]]);
  private clock = 1;

  constructor(private readonly baseDirs: Partial<Record<BaseDirectory, string>>) {}

  /** The absolute folder of a base directory. */
  baseDirPath(dir: BaseDirectory): string {
    const p = this.baseDirs[dir];
    if (!p) throw new Error(`unknown base directory: ${dir}`);
    return p;
  }

  /** Resolves a call's path and base directory to a normalised absolute path. */
  resolve(path: string, baseDir?: BaseDirectory): string {
    let abs = path.replace(/\\/g, "/");
    if (baseDir !== undefined && baseDir !== null) {
      if (abs.startsWith("/")) throw new Error(`path must be relative to its base directory: ${path}`);
      abs = `${this.baseDirPath(baseDir)}/${abs}`;
    } else if (!abs.startsWith("/")) {
      throw new Error(`path is not absolute and no base directory was given: ${path}`);
    }
    return "/" + splitAbsolute(abs).join("/");
  }

  private parentOf(abs: string): string {
    const i = abs.lastIndexOf("/");
    return i <= 0 ? "/" : abs.slice(0, i);
  }

  private notFound(abs: string): Error {
    return new Error(`failed to open ${abs}: No such file or directory (os error 2)`);
  }

  exists(abs: string): boolean {
    return this.nodes.has(abs);
  }

  mkdir(abs: string, recursive: boolean): void {
    const node = this.nodes.get(abs);
    if (node) {
      if (node.kind === "dir" && recursive) return;
      throw new Error(`failed to create ${abs}: File exists (os error 17)`);
    }
    const parent = this.parentOf(abs);
    const p = this.nodes.get(parent);
    if (!p) {
      if (!recursive) throw new Error(`failed to create ${abs}: No such file or directory (os error 2)`);
      this.mkdir(parent, true);
    } else if (p.kind !== "dir") {
      throw new Error(`failed to create ${abs}: Not a directory (os error 20)`);
    }
    this.nodes.set(abs, { kind: "dir", mtime: this.clock++ });
  }

  readDir(abs: string): { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean }[] {
    const node = this.nodes.get(abs);
    if (!node) throw this.notFound(abs);
    if (node.kind !== "dir") throw new Error(`failed to read ${abs}: Not a directory (os error 20)`);
    const prefix = abs === "/" ? "/" : abs + "/";
    const out = [];
    for (const [p, n] of this.nodes) {
      if (p === abs || !p.startsWith(prefix) || p.slice(prefix.length).includes("/")) continue;
      out.push({ name: p.slice(prefix.length), isDirectory: n.kind === "dir", isFile: n.kind === "file", isSymlink: false });
    }
    return out;
  }

  readFile(abs: string): Uint8Array {
    const node = this.nodes.get(abs);
    if (!node) throw this.notFound(abs);
    if (node.kind !== "file") throw new Error(`failed to read ${abs}: Is a directory (os error 21)`);
    return node.data;
  }

  writeFile(abs: string, data: Uint8Array): void {
    const node = this.nodes.get(abs);
    if (node?.kind === "dir") throw new Error(`failed to write ${abs}: Is a directory (os error 21)`);
    const parent = this.nodes.get(this.parentOf(abs));
    if (!parent || parent.kind !== "dir") throw new Error(`failed to write ${abs}: No such file or directory (os error 2)`);
    this.nodes.set(abs, { kind: "file", data: new Uint8Array(data), mtime: this.clock++ });
  }

  remove(abs: string, recursive: boolean): void {
    const node = this.nodes.get(abs);
    if (!node) throw this.notFound(abs);
    if (abs === "/") throw new Error("refusing to remove /");
    if (node.kind === "dir") {
      const children = this.readDir(abs);
      if (children.length > 0 && !recursive) throw new Error(`failed to remove ${abs}: Directory not empty (os error 39)`);
      const prefix = abs + "/";
      for (const p of [...this.nodes.keys()]) if (p.startsWith(prefix)) this.nodes.delete(p);
    }
    this.nodes.delete(abs);
  }

  stat(abs: string): { isFile: boolean; isDirectory: boolean; isSymlink: boolean; size: number; mtime: number } {
    const node = this.nodes.get(abs);
    if (!node) throw this.notFound(abs);
    return {
      isFile: node.kind === "file",
      isDirectory: node.kind === "dir",
      isSymlink: false,
      size: node.kind === "file" ? node.data.length : 0,
      mtime: node.mtime,
    };
  }

  /** Moves a file or folder; a file at the target is replaced, a folder never. */
  rename(from: string, to: string): void {
    const node = this.nodes.get(from);
    if (!node) throw new Error(`failed to rename ${from} to ${to}: No such file or directory (os error 2)`);
    if (from === "/" || to === from || to.startsWith(from + "/"))
      throw new Error(`failed to rename ${from} to ${to}: Invalid argument (os error 22)`);
    const there = this.nodes.get(to);
    if (there?.kind === "dir" && node.kind === "file")
      throw new Error(`failed to rename ${from} to ${to}: Is a directory (os error 21)`);
    if (there?.kind === "file" && node.kind === "dir")
      throw new Error(`failed to rename ${from} to ${to}: Not a directory (os error 20)`);
    if (there?.kind === "dir" && this.readDir(to).length > 0)
      throw new Error(`failed to rename ${from} to ${to}: Directory not empty (os error 39)`);
    const parent = this.nodes.get(this.parentOf(to));
    if (!parent || parent.kind !== "dir")
      throw new Error(`failed to rename ${from} to ${to}: No such file or directory (os error 2)`);
    const prefix = from + "/";
    for (const [p, n] of [...this.nodes]) {
      if (p === from || p.startsWith(prefix)) {
        this.nodes.delete(p);
        this.nodes.set(to + p.slice(from.length), n);
      }
    }
  }

  /** Copies a file's bytes over the target, which must not be a folder. */
  copyFile(from: string, to: string): void {
    const node = this.nodes.get(from);
    if (!node) throw new Error(`failed to copy ${from} to ${to}: No such file or directory (os error 2)`);
    if (node.kind !== "file" || this.nodes.get(to)?.kind === "dir")
      throw new Error(`failed to copy ${from} to ${to}: Is a directory (os error 21)`);
    this.writeFile(to, node.data);
  }

  /** Cuts a file to `len` bytes or pads it with zeros. */
  truncate(abs: string, len: number): void {
    const node = this.nodes.get(abs);
    if (!node) throw new Error(`failed to truncate ${abs}: No such file or directory (os error 2)`);
    if (node.kind !== "file") throw new Error(`failed to truncate ${abs}: Is a directory (os error 21)`);
    const data = new Uint8Array(len);
    data.set(node.data.subarray(0, len));
    this.nodes.set(abs, { kind: "file", data, mtime: this.clock++ });
  }

  /** Every file below a folder as relative path → text, for assertions. */
  snapshot(root: string): Record<string, string> {
    const out: Record<string, string> = {};
    const prefix = root.endsWith("/") ? root : root + "/";
    const dec = new TextDecoder();
    for (const [p, n] of [...this.nodes].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
      if (n.kind === "file" && p.startsWith(prefix)) out[p.slice(prefix.length)] = dec.decode(n.data);
    }
    return out;
  }
}
