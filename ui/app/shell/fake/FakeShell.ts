//! The in-page fake of the core and its shell services: a command table, an event bus, an
//! in-memory file system and in-memory secrets. Tests and the development page install it with
//! `installFakeShell`; tests reach into it to seed files, inject faults and play core events.

import type { EventHandler, Transport, Unlisten } from "../transport";
import { setTransport } from "../index";
import { BaseDirectory } from "../baseDir";
import { MemoryFs } from "./memoryFs";

/** A command handler; a thrown error or rejection becomes the command's error string. */
export type FakeCommand = (args: Record<string, unknown>) => unknown;

/** Lets a test wrap any command: call `next` to run it, or answer/throw instead. */
export type Interceptor = (command: string, args: Record<string, unknown>, next: () => Promise<unknown>) => Promise<unknown>;

/** What the fake starts with. */
export interface FakeShellOptions {
  /** Home folder the base directories are laid out under. */
  home?: string;
  /** Answer of "get_storage_path" (the recorded data folder). */
  storagePath?: string | null;
  /** Answer of "plugin:os|locale". */
  locale?: string | null;
  /** Files to create, absolute path → text or bytes (parent folders are made). */
  files?: Record<string, string | Uint8Array>;
  /** Credential-store entries. */
  secrets?: Record<string, string>;
}

type FsArgs = { path?: unknown; options?: { baseDir?: BaseDirectory; recursive?: boolean } | null; data?: unknown; len?: unknown };

const enc = new TextEncoder();
const dec = new TextDecoder("utf-8", { fatal: true });

/** The fake core. */
export class FakeShell {
  readonly fs: MemoryFs;
  readonly secrets = new Map<string, string>();
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  /** Events the page emitted towards the core, in order. */
  readonly emitted: { event: string; payload: unknown }[] = [];
  readonly log: { level: number; message: string }[] = [];
  storagePath: string | null;
  locale: string | null;
  fullscreen = false;
  private commands = new Map<string, FakeCommand>();
  private listeners = new Map<string, Set<EventHandler>>();
  private interceptors: Interceptor[] = [];

  constructor(options: FakeShellOptions = {}) {
    const home = options.home ?? "/home/tester";
    this.fs = new MemoryFs({
      [BaseDirectory.AppData]: `${home}/.local/share/com.halvern.zentrove`,
      [BaseDirectory.AppConfig]: `${home}/.config/com.halvern.zentrove`,
      [BaseDirectory.AppLocalData]: `${home}/.local/share/com.halvern.zentrove`,
      [BaseDirectory.AppCache]: `${home}/.cache/com.halvern.zentrove`,
      [BaseDirectory.AppLog]: `${home}/.local/state/com.halvern.zentrove/logs`,
      [BaseDirectory.Document]: `${home}/Documents`,
      [BaseDirectory.Download]: `${home}/Downloads`,
      [BaseDirectory.Home]: home,
      [BaseDirectory.Temp]: "/tmp",
    });
    this.fs.mkdir(home, true);
    // The standard folders exist; the application's own folders appear when first made.
    for (const dir of [`${home}/.local/share`, `${home}/.config`, `${home}/.cache`, `${home}/.local/state`, `${home}/Documents`, `${home}/Downloads`, "/tmp"]) {
      this.fs.mkdir(dir, true);
    }
    this.storagePath = options.storagePath ?? null;
    this.locale = options.locale === undefined ? "en-US" : options.locale;
    for (const [k, v] of Object.entries(options.secrets ?? {})) this.secrets.set(k, v);
    for (const [path, content] of Object.entries(options.files ?? {})) this.writeFile(path, content);
    this.registerDefaults();
  }

  /** Adds or replaces a command. */
  register(command: string, handler: FakeCommand): void {
    this.commands.set(command, handler);
  }

  /** Wraps every command call; answers a function that removes the wrapper. */
  intercept(interceptor: Interceptor): () => void {
    this.interceptors.push(interceptor);
    return () => {
      this.interceptors = this.interceptors.filter((i) => i !== interceptor);
    };
  }

  /** Makes the next `count` calls of `command` whose path contains `pathPart` fail with `message`. */
  failNext(command: string, pathPart: string, message = "disk full", count = 1): void {
    let left = count;
    const remove = this.intercept(async (cmd, args, next) => {
      if (left > 0 && cmd === command && String(args.path ?? "").includes(pathPart)) {
        left -= 1;
        if (left === 0) remove();
        throw new Error(message);
      }
      return next();
    });
  }

  /** Sends an event from the core to the page. */
  emitToPage(event: string, payload?: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  /** Number of page listeners for an event. */
  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Creates a file (and its folders) at an absolute path. */
  writeFile(path: string, content: string | Uint8Array): void {
    const abs = this.fs.resolve(path);
    this.fs.mkdir(abs.slice(0, abs.lastIndexOf("/")) || "/", true);
    this.fs.writeFile(abs, typeof content === "string" ? enc.encode(content) : content);
  }

  /** Reads a file at an absolute path as text. */
  readText(path: string): string {
    return dec.decode(this.fs.readFile(this.fs.resolve(path)));
  }

  /** The Transport the page talks through. */
  transport(): Transport {
    return {
      invoke: (command, args) => this.invoke(command, args ?? {}),
      listen: (event, handler): Unlisten => {
        let set = this.listeners.get(event);
        if (!set) this.listeners.set(event, (set = new Set()));
        const wrapped: EventHandler = (p) => handler(p);
        set.add(wrapped);
        return () => {
          set!.delete(wrapped);
        };
      },
      emit: async (event, payload) => {
        this.emitted.push({ event, payload });
      },
    };
  }

  private async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const run = async (): Promise<unknown> => {
      const handler = this.commands.get(command);
      if (!handler) throw new Error(`Command ${command} not found`);
      return handler(args);
    };
    let chain = run;
    for (const interceptor of [...this.interceptors].reverse()) {
      const next = chain;
      chain = () => interceptor(command, args, next);
    }
    try {
      // Answers arrive asynchronously, as they do over the real channel.
      await Promise.resolve();
      return structuredClone(await chain());
    } catch (e) {
      // The core answers errors as plain strings.
      throw e instanceof Error ? e.message : String(e);
    }
  }

  private fsPath(args: FsArgs): string {
    if (typeof args.path !== "string") throw new Error("invalid args `path`: expected a string");
    return this.fs.resolve(args.path, args.options?.baseDir ?? undefined);
  }

  private registerDefaults(): void {
    const fs = this.fs;
    const fsCmd = (name: string, fn: (abs: string, args: FsArgs) => unknown) =>
      this.register(`plugin:fs|${name}`, (a) => fn(this.fsPath(a as FsArgs), a as FsArgs));
    fsCmd("exists", (abs) => fs.exists(abs));
    fsCmd("mkdir", (abs, a) => fs.mkdir(abs, !!a.options?.recursive) ?? null);
    fsCmd("read_dir", (abs) => fs.readDir(abs));
    fsCmd("read_file", (abs) => Array.from(fs.readFile(abs)));
    fsCmd("read_text_file", (abs) => {
      try {
        return dec.decode(fs.readFile(abs));
      } catch (e) {
        if (e instanceof TypeError) throw new Error(`failed to read ${abs}: stream did not contain valid UTF-8`);
        throw e;
      }
    });
    fsCmd("write_file", (abs, a) => {
      if (!Array.isArray(a.data)) throw new Error("invalid args `data`: expected an array of bytes");
      fs.writeFile(abs, Uint8Array.from(a.data as number[]));
      return null;
    });
    fsCmd("write_text_file", (abs, a) => {
      if (typeof a.data !== "string") throw new Error("invalid args `data`: expected a string");
      fs.writeFile(abs, enc.encode(a.data));
      return null;
    });
    fsCmd("remove", (abs, a) => fs.remove(abs, !!a.options?.recursive) ?? null);
    fsCmd("stat", (abs) => fs.stat(abs));
    // The memory file system has no symbolic links, so lstat answers as stat.
    fsCmd("lstat", (abs) => fs.stat(abs));
    fsCmd("truncate", (abs, a) => {
      const len = a.len ?? 0;
      if (typeof len !== "number" || !Number.isInteger(len) || len < 0)
        throw new Error("invalid args `len`: expected a non-negative integer");
      fs.truncate(abs, len);
      return null;
    });
    const twoPaths = (name: string, from: string, to: string, fn: (a: string, b: string) => void) =>
      this.register(`plugin:fs|${name}`, (raw) => {
        const a = raw as Record<string, unknown> & { options?: Record<string, BaseDirectory | undefined> | null };
        const path = (key: string) => {
          const p = a[key];
          if (typeof p !== "string") throw new Error(`invalid args \`${key}\`: expected a string`);
          return fs.resolve(p, a.options?.[`${key}BaseDir`] ?? undefined);
        };
        fn(path(from), path(to));
        return null;
      });
    twoPaths("rename", "oldPath", "newPath", (a, b) => fs.rename(a, b));
    twoPaths("copy_file", "fromPath", "toPath", (a, b) => fs.copyFile(a, b));

    this.register("plugin:path|resolve_directory", (a) => fs.baseDirPath(a.directory as BaseDirectory));
    this.register("plugin:path|join", (a) => {
      const parts = (a.paths as string[]).filter((p) => p !== "");
      return parts.join("/").replace(/\/{2,}/g, "/");
    });

    this.register("get_storage_path", () => this.storagePath);
    this.register("set_storage_path", (a) => {
      this.storagePath = String(a.path);
      return null;
    });
    this.register("open_folder", (a) => {
      if (!fs.exists(fs.resolve(String(a.path)))) throw new Error("Folder does not exist");
      return null;
    });

    this.register("get_secret", (a) => this.secrets.get(String(a.key)) ?? null);
    this.register("set_secret", (a) => {
      this.secrets.set(String(a.key), String(a.value));
      return null;
    });
    this.register("delete_secret", (a) => {
      this.secrets.delete(String(a.key));
      return null;
    });

    this.register("plugin:os|locale", () => this.locale);
    this.register("plugin:window|is_fullscreen", () => this.fullscreen);
    this.register("plugin:window|set_fullscreen", (a) => {
      this.fullscreen = !!a.value;
      return null;
    });
    for (const cmd of ["unminimize", "show", "set_focus"]) this.register(`plugin:window|${cmd}`, () => null);
    this.register("plugin:log|log", (a) => {
      this.log.push({ level: Number(a.level), message: String(a.message) });
      return null;
    });
    this.register("plugin:deep-link|get_current", () => null);
  }
}

/** Creates a fake shell and installs it as the page's transport. */
export function installFakeShell(options?: FakeShellOptions): FakeShell {
  const shell = new FakeShell(options);
  setTransport(shell.transport());
  return shell;
}
