import { describe, expect, it, vi } from "vitest";
import { installFakeShell } from "./FakeShell";
import { BaseDirectory } from "../baseDir";
import * as fs from "../fs";
import { join, resolveDirectory } from "../path";
import { deleteSecret, getSecret, setSecret } from "../core";
import { invoke, listen } from "../index";

describe("the fake core", () => {
  it("answers the file-system commands with base directories and absolute paths", async () => {
    const shell = installFakeShell();
    const app = await resolveDirectory(BaseDirectory.AppData);
    await fs.mkdir("notes/deep", { baseDir: BaseDirectory.AppData, recursive: true });
    await fs.writeTextFile("notes/deep/a.txt", "héllo", { baseDir: BaseDirectory.AppData });
    await fs.writeFile(`${app}/notes/b.bin`, new Uint8Array([0, 255, 7]));
    expect(await fs.readTextFile(`${app}/notes/deep/a.txt`)).toBe("héllo");
    expect([...(await fs.readFile("notes/b.bin", { baseDir: BaseDirectory.AppData }))]).toEqual([0, 255, 7]);
    expect((await fs.readDir("notes", { baseDir: BaseDirectory.AppData })).map((e) => [e.name, e.isDirectory])).toEqual([
      ["deep", true],
      ["b.bin", false],
    ]);
    expect((await fs.stat(`${app}/notes/b.bin`)).size).toBe(3);
    await expect(fs.remove(`${app}/notes`)).rejects.toMatch(/Directory not empty/);
    await fs.remove(`${app}/notes`, { recursive: true });
    expect(await fs.exists(`${app}/notes`)).toBe(false);
    expect(await join("/a", "b", "c.txt")).toBe("/a/b/c.txt");
    expect(shell.calls.at(-1)).toEqual({ command: "plugin:path|join", args: { paths: ["/a", "b", "c.txt"] } });
  });

  it("rejects with plain error strings, refuses escaping paths and unknown commands", async () => {
    installFakeShell();
    await expect(fs.readTextFile("/nope")).rejects.toBe("failed to open /nope: No such file or directory (os error 2)");
    await expect(fs.readTextFile("../x", { baseDir: BaseDirectory.AppData })).rejects.toMatch(/relative component/);
    await expect(fs.readTextFile("relative")).rejects.toMatch(/not absolute/);
    await expect(invoke("no_such_command")).rejects.toBe("Command no_such_command not found");
  });

  it("keeps secrets in memory and carries events both ways", async () => {
    const shell = installFakeShell();
    await setSecret("token", "t1");
    expect(await getSecret("token")).toBe("t1");
    await deleteSecret("token");
    expect(await getSecret("token")).toBeNull();
    const seen: unknown[] = [];
    const stop = listen("login", (p) => seen.push(p));
    shell.emitToPage("login", { token: "x" });
    stop();
    shell.emitToPage("login", { token: "y" });
    expect(seen).toEqual([{ token: "x" }]);
  });

  it("holds events of a name never listened for until its first listener, as the window's channel does", async () => {
    const shell = installFakeShell();
    for (let i = 0; i < 34; i++) shell.emitToPage("create-mindmap", { mindmap: String(i) });
    const maps: unknown[] = [];
    const stop = listen<{ mindmap: string }>("create-mindmap", (p) => maps.push(p.mindmap));
    expect(maps).toEqual([]);
    await Promise.resolve();
    expect(maps).toEqual(Array.from({ length: 32 }, (_, i) => String(i + 2)));
    // Once the name had a listener, nothing is kept for a later one.
    stop();
    shell.emitToPage("create-mindmap", { mindmap: "late" });
    listen<{ mindmap: string }>("create-mindmap", (p) => maps.push(p.mindmap));
    await Promise.resolve();
    expect(maps).toHaveLength(32);
  });

  it("tells every listener of an event, held or not, when one of them throws, as the window's channel does", async () => {
    const shell = installFakeShell();
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    shell.emitToPage("login", { token: "early" });
    const heard: string[] = [];
    listen<{ token: string }>("login", () => {
      throw new Error("broken listener");
    });
    listen<{ token: string }>("login", (p) => heard.push(p.token));
    await Promise.resolve();
    shell.emitToPage("login", { token: "later" });
    expect(heard).toEqual(["early", "later"]);
    expect(errors).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });
});
