//! The in-page fake of the core and its shell services: a command table, an event bus, an
//! in-memory file system and in-memory secrets. Tests and the development page install it with
//! `installFakeShell`; tests reach into it to seed files, inject faults and play core events.

import { callEach } from "@app/callEach";
import type { EventHandler, Transport, Unlisten } from "../transport";
import { setTransport } from "../index";
import { BaseDirectory } from "../baseDir";
import { MemoryFs } from "./memoryFs";
import { installFakeHttp } from "./http";
import { markTestBuild } from "../testBuild";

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
  /** Answer of "plugin:app|version". */
  version?: string;
  /** Links the program was "started with" ("plugin:deep-link|get_current"). */
  deepLinks?: string[] | null;
  /** Text on the clipboard at start (null: none). */
  clipboard?: string | null;
  /** A release the updater's check finds (null: none newer). */
  update?: FakeUpdate | null;
  /** Font families the system lacks ("fonts_installed"; every other family is installed). */
  missingFonts?: string[];
  /** Carries the HTTP client's commands out with the page's `fetch` (browser tests of stand-ins). */
  http?: boolean;
}

/** Kinds of native dialogs the fake can be scripted to answer. */
export type FakeDialogKind = "open" | "save" | "message";

/** A scripted answer: the value itself, or a function of the dialog's arguments (it may throw). */
export type FakeDialogAnswer = unknown | ((args: Record<string, unknown>) => unknown);

/** A release as the fake updater offers it. */
export interface FakeUpdate {
  version: string;
  date?: string | null;
  body?: string | null;
  /** Bytes the download reports; 0 reports no content length. */
  size?: number;
  /** Number of progress steps the download reports. */
  chunks?: number;
  /** Makes download or install fail with this message. */
  failWith?: string;
}

type FsArgs = { path?: unknown; options?: { baseDir?: BaseDirectory; recursive?: boolean } | null; data?: unknown; len?: unknown };

/** Events of one name held before the page first listened for it, as the window's channel holds. */
const earlyLimit = 32;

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
  /** Window size the fake reports in resize events. */
  windowSize = { width: 1280, height: 800 };
  version: string;
  deepLinks: string[] | null;
  /** The clipboard's text (null: it holds none). */
  clipboard: string | null;
  update: FakeUpdate | null;
  /** Font families "fonts_installed" reports missing. */
  readonly missingFonts: Set<string>;
  /** Addresses and paths handed to the opener, in order. */
  readonly opened: { kind: "url" | "path"; target: string }[] = [];
  /** Native dialogs shown, in order, with their arguments and what they answered. */
  readonly dialogs: { kind: FakeDialogKind; args: Record<string, unknown>; answer: unknown }[] = [];
  /** Windows closed through "plugin:window|destroy", by label. */
  readonly closedWindows: string[] = [];
  /** Versions the fake updater "installed". */
  readonly installed: string[] = [];
  private dialogScript: { kind: FakeDialogKind; answer: FakeDialogAnswer }[] = [];
  private commands = new Map<string, FakeCommand>();
  private listeners = new Map<string, Set<EventHandler>>();
  private early = new Map<string, unknown[]>();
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
    this.version = options.version ?? "1.11.2";
    this.deepLinks = options.deepLinks ?? null;
    this.clipboard = options.clipboard ?? null;
    this.update = options.update ?? null;
    this.missingFonts = new Set(options.missingFonts ?? []);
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

  /**
   * Makes the next `count` calls of `command` one of whose paths (a rename's or a copy's either path)
   * contains `pathPart` fail with `message`.
   */
  failNext(command: string, pathPart: string, message = "disk full", count = 1): void {
    let left = count;
    const paths = (args: Record<string, unknown>) => [args.path, args.oldPath, args.newPath, args.fromPath, args.toPath].map((p) => String(p ?? ""));
    const remove = this.intercept(async (cmd, args, next) => {
      if (left > 0 && cmd === command && paths(args).some((p) => p.includes(pathPart))) {
        left -= 1;
        if (left === 0) remove();
        throw new Error(message);
      }
      return next();
    });
  }

  /**
   * Queues answers for the next native dialogs of `kind`, first in first out: a path (or list, or
   * null for cancel) for "open" and "save", a button name ("Ok", "Cancel", "Yes", "No") for "message".
   * A dialog with nothing queued answers as a cancel ("Ok" for a message with one button, "Cancel"
   * or "No" otherwise).
   */
  scriptDialog(kind: FakeDialogKind, ...answers: FakeDialogAnswer[]): void {
    for (const answer of answers) this.dialogScript.push({ kind, answer });
  }

  /** Sends the window's resize event, as the real window does after any size change. */
  resize(width = this.windowSize.width, height = this.windowSize.height): void {
    this.windowSize = { width, height };
    this.emitToPage("window://resized", { label: "main", width, height });
  }

  /**
   * Asks to close the window, as the window manager does: listeners may veto during the dispatch;
   * without a veto the window closes. Answers whether it was vetoed.
   */
  requestClose(label = "main"): boolean {
    let vetoed = false;
    const payload = { label };
    Object.defineProperty(payload, "preventDefault", { value: () => void (vetoed = true) });
    this.emitToPage("window://close-requested", payload);
    if (!vetoed) this.closedWindows.push(label);
    return vetoed;
  }

  /** Hands links to the running program, as a second launch does. */
  openDeepLinks(urls: string[]): void {
    this.emitToPage("deep-link://new-url", urls);
  }

  /**
   * Sends an event from the core to the page. As the window's channel does, an event of a name the
   * page never listened for is held (the latest few, in order) for the first listener of that name;
   * once a name had a listener, an event nobody listens for is dropped; a listener that throws is
   * logged and the others are still told.
   */
  emitToPage(event: string, payload?: unknown): void {
    const set = this.listeners.get(event);
    if (!set) {
      const held = this.early.get(event) ?? [];
      held.push(payload);
      if (held.length > earlyLimit) held.shift();
      this.early.set(event, held);
      return;
    }
    callEach(set, `A listener of "${event}" failed`, payload);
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
        const held = this.early.get(event);
        if (held) {
          this.early.delete(event);
          void Promise.resolve().then(() => {
            for (const payload of held) callEach(set!, `A listener of "${event}" failed`, payload);
          });
        }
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

  private showDialog(kind: FakeDialogKind, args: Record<string, unknown>): unknown {
    const index = this.dialogScript.findIndex((d) => d.kind === kind);
    let answer: unknown;
    if (index >= 0) {
      const [scripted] = this.dialogScript.splice(index, 1);
      answer = typeof scripted.answer === "function" ? (scripted.answer as (a: Record<string, unknown>) => unknown)(args) : scripted.answer;
    } else if (kind === "message") {
      answer = args.buttons === "YesNo" ? "No" : args.buttons === "OkCancel" || args.buttons === "YesNoCancel" ? "Cancel" : "Ok";
    } else {
      answer = null;
    }
    this.dialogs.push({ kind, args, answer });
    return answer;
  }

  private registerShellServices(): void {
    const options = (a: Record<string, unknown>): Record<string, unknown> =>
      a.options && typeof a.options === "object" ? (a.options as Record<string, unknown>) : {};
    this.register("plugin:dialog|open", (a) => {
      const o = options(a);
      const answer = this.showDialog("open", o);
      // A single scripted path stands for a one-item pick when several were allowed.
      if (o.multiple && typeof answer === "string") return [answer];
      return answer;
    });
    this.register("plugin:dialog|save", (a) => this.showDialog("save", options(a)));
    this.register("plugin:dialog|message", (a) => {
      if (typeof a.message !== "string") throw new Error("invalid args `message` for command `message`: command message missing required key message");
      if (a.kind !== undefined && a.kind !== null && !["info", "warning", "error"].includes(String(a.kind)))
        throw new Error("invalid args `kind` for command `message`: expected one of info, warning, error");
      if (a.buttons !== undefined && a.buttons !== null && !["Ok", "OkCancel", "YesNo", "YesNoCancel"].includes(String(a.buttons)))
        throw new Error("invalid args `buttons` for command `message`: expected one of Ok, OkCancel, YesNo, YesNoCancel");
      if (a.labels !== undefined && a.labels !== null) {
        const set: Record<string, string[]> = { Ok: ["ok"], OkCancel: ["ok", "cancel"], YesNo: ["yes", "no"], YesNoCancel: ["yes", "no", "cancel"] };
        const inSet = set[String(a.buttons ?? "Ok")];
        if (typeof a.labels !== "object" || Array.isArray(a.labels)) throw new Error("invalid args `labels` for command `message`: invalid type: expected a map");
        for (const [name, label] of Object.entries(a.labels as Record<string, unknown>)) {
          if (!inSet.includes(name)) throw new Error(`invalid args \`labels\` for command \`message\`: the buttons have no ${name} button`);
          if (typeof label !== "string" || label === "") throw new Error(`invalid args \`labels\` for command \`message\`: the label of the ${name} button must be a text`);
        }
      }
      return this.showDialog("message", a);
    });
    this.register("plugin:dialog|confirm", () => {
      throw new Error("Command plugin:dialog|confirm not allowed by ACL");
    });

    this.register("plugin:clipboard-manager|read_text", () => {
      if (this.clipboard === null) throw new Error("the clipboard holds no text");
      return this.clipboard;
    });
    this.register("plugin:clipboard-manager|write_text", (a) => {
      if (typeof a.text !== "string")
        throw new Error("invalid args `text` for command `write_text`: command write_text missing required key text");
      this.clipboard = a.text;
      return null;
    });

    this.register("plugin:opener|open_url", (a) => {
      if (typeof a.url !== "string") throw new Error("invalid args `url` for command `open_url`: command open_url missing required key url");
      let scheme = "";
      try {
        scheme = new URL(a.url).protocol;
      } catch {
        throw new Error(`Not allowed to open url ${a.url}`);
      }
      if (!["http:", "https:", "mailto:", "tel:"].includes(scheme)) throw new Error(`Not allowed to open url ${a.url}`);
      this.opened.push({ kind: "url", target: a.url });
      return null;
    });
    this.register("plugin:opener|open_path", (a) => {
      if (typeof a.path !== "string") throw new Error("invalid args `path` for command `open_path`: command open_path missing required key path");
      if (!this.fs.exists(this.fs.resolve(a.path))) throw new Error(`failed to open ${a.path}: No such file or directory`);
      this.opened.push({ kind: "path", target: a.path });
      return null;
    });

    this.register("plugin:app|version", () => this.version);
    this.register("plugin:app|name", () => "Zentrove");
    this.register("plugin:app|identifier", () => "com.halvern.zentrove");
    this.register("plugin:deep-link|get_current", () => this.deepLinks);

    let rid = 0;
    const offered = new Map<number, FakeUpdate>();
    this.register("plugin:updater|check", () => {
      const update = this.update;
      if (!update) return null;
      rid += 1;
      offered.set(rid, update);
      return {
        rid,
        currentVersion: this.version,
        version: update.version,
        date: update.date ?? null,
        body: update.body ?? null,
        rawJson: { version: update.version, notes: update.body ?? null, pub_date: update.date ?? null },
      };
    });
    const runUpdate = async (a: Record<string, unknown>, download: boolean, install: boolean) => {
      const id = Number(a.rid);
      const update = offered.get(id);
      if (!update) throw new Error(`no update with id ${String(a.rid)}`);
      if (download) {
        const size = update.size ?? 3000;
        const chunks = Math.max(1, update.chunks ?? 3);
        this.emitToPage("updater://download-progress", { rid: id, event: "Started", data: { contentLength: size || undefined } });
        for (let i = 0; i < chunks; i++) {
          await Promise.resolve();
          const part = Math.floor(size / chunks) + (i < size % chunks ? 1 : 0);
          this.emitToPage("updater://download-progress", { rid: id, event: "Progress", data: { chunkLength: part } });
        }
        if (update.failWith) throw new Error(update.failWith);
        this.emitToPage("updater://download-progress", { rid: id, event: "Finished" });
      }
      if (install) {
        if (update.failWith) throw new Error(update.failWith);
        this.installed.push(update.version);
      }
      return null;
    };
    this.register("plugin:updater|download", (a) => runUpdate(a, true, false));
    this.register("plugin:updater|install", (a) => runUpdate(a, false, true));
    this.register("plugin:updater|download_and_install", (a) => runUpdate(a, true, true));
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
    // Bytes cross as bytes, as over the real channel.
    fsCmd("read_file", (abs) => fs.readFile(abs).slice());
    fsCmd("read_text_file", (abs) => {
      try {
        return dec.decode(fs.readFile(abs));
      } catch (e) {
        if (e instanceof TypeError) throw new Error(`failed to read ${abs}: stream did not contain valid UTF-8`);
        throw e;
      }
    });
    fsCmd("write_file", (abs, a) => {
      if (a.data instanceof Uint8Array) fs.writeFile(abs, a.data.slice());
      else if (a.data instanceof ArrayBuffer) fs.writeFile(abs, new Uint8Array(a.data.slice(0)));
      else if (Array.isArray(a.data) && a.data.every((b) => Number.isInteger(b) && b >= 0 && b <= 255))
        fs.writeFile(abs, Uint8Array.from(a.data as number[]));
      else throw new Error("invalid args `data` for command `write_file`: expected bytes");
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

    this.register("fonts_installed", (a) => {
      if (!Array.isArray(a.families)) throw new Error("invalid args `families` for command `fonts_installed`: expected a sequence");
      return a.families.map((family) => !this.missingFonts.has(String(family)));
    });

    // No core waits here: every call is still waiting, unless a test stands in for the core's clock.
    this.register("agent_claim_operation", (a) => {
      if (typeof a.requestId !== "string") throw new Error("invalid args `requestId` for command `agent_claim_operation`: expected a string");
      return true;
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
      const value = !!a.value;
      const changed = value !== this.fullscreen;
      this.fullscreen = value;
      // The real window reports the new size once the change took effect.
      if (changed) setTimeout(() => this.resize(), 0);
      return null;
    });
    for (const cmd of ["unminimize", "show", "set_focus"]) this.register(`plugin:window|${cmd}`, () => null);
    this.register("plugin:window|destroy", (a) => {
      this.closedWindows.push(typeof a.label === "string" ? a.label : "main");
      return null;
    });
    this.register("plugin:log|log", (a) => {
      this.log.push({ level: Number(a.level), message: String(a.message) });
      return null;
    });
    this.registerShellServices();
  }
}

/** Creates a fake shell and installs it as the page's transport. */
export function installFakeShell(options?: FakeShellOptions): FakeShell {
  markTestBuild();
  const shell = new FakeShell(options);
  if (options?.http) installFakeHttp(shell);
  setTransport(shell.transport());
  return shell;
}
