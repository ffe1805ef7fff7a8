import { describe, expect, it } from "vitest";
import { installFakeShell } from "./fake/FakeShell";
import { BaseDirectory } from "./baseDir";
import * as fs from "./fs";

const AppData = { baseDir: BaseDirectory.AppData };

describe("file moves, copies and truncation", () => {
  it("sends the argument shapes the core reads and the fake core answers them", async () => {
    const shell = installFakeShell();
    await fs.mkdir("maps", { ...AppData, recursive: true });
    await fs.writeTextFile("maps/a.json", "alpha", AppData);

    await fs.copyFile("maps/a.json", "maps/b.json", {
      fromPathBaseDir: BaseDirectory.AppData,
      toPathBaseDir: BaseDirectory.AppData,
    });
    expect(shell.calls.at(-1)).toEqual({
      command: "plugin:fs|copy_file",
      args: { fromPath: "maps/a.json", toPath: "maps/b.json", options: { fromPathBaseDir: 14, toPathBaseDir: 14 } },
    });
    expect(await fs.readTextFile("maps/b.json", AppData)).toBe("alpha");

    await fs.rename("maps", "moved", { oldPathBaseDir: BaseDirectory.AppData, newPathBaseDir: BaseDirectory.AppData });
    expect(shell.calls.at(-1)).toEqual({
      command: "plugin:fs|rename",
      args: { oldPath: "maps", newPath: "moved", options: { oldPathBaseDir: 14, newPathBaseDir: 14 } },
    });
    expect(await fs.exists("maps", AppData)).toBe(false);
    expect(await fs.readTextFile("moved/a.json", AppData)).toBe("alpha");

    await fs.truncate("moved/a.json", 2, AppData);
    expect(shell.calls.at(-1)).toEqual({
      command: "plugin:fs|truncate",
      args: { path: "moved/a.json", len: 2, options: { baseDir: 14 } },
    });
    expect(await fs.readTextFile("moved/a.json", AppData)).toBe("al");
    await fs.truncate("moved/a.json", undefined, AppData);
    expect((await fs.lstat("moved/a.json", AppData)).size).toBe(0);
    expect(shell.calls.at(-1)?.command).toBe("plugin:fs|lstat");
  });

  it("rejects with the error text and leaves files as they were", async () => {
    installFakeShell();
    await fs.mkdir("d", { ...AppData, recursive: true });
    await fs.writeTextFile("a.txt", "keep", AppData);
    const both = { fromPathBaseDir: BaseDirectory.AppData, toPathBaseDir: BaseDirectory.AppData };
    await expect(fs.copyFile("a.txt", "d", both)).rejects.toMatch(/Is a directory/);
    await expect(fs.copyFile("none.txt", "b.txt", both)).rejects.toMatch(/No such file or directory/);
    await expect(
      fs.rename("a.txt", "d", { oldPathBaseDir: BaseDirectory.AppData, newPathBaseDir: BaseDirectory.AppData }),
    ).rejects.toMatch(/Is a directory/);
    await expect(fs.truncate("a.txt", -1, AppData)).rejects.toMatch(/invalid args `len`/);
    await expect(fs.rename("a.txt", "../x", { oldPathBaseDir: BaseDirectory.AppData, newPathBaseDir: BaseDirectory.AppData })).rejects.toBeTruthy();
    expect(await fs.readTextFile("a.txt", AppData)).toBe("keep");
    expect(await fs.exists("b.txt", AppData)).toBe(false);
  });
});

describe("file bytes", () => {
  it("cross the channel as typed arrays both ways, never as number lists", async () => {
    const shell = installFakeShell();
    await fs.mkdir("", { ...AppData, recursive: true });
    const bytes = new Uint8Array(256 * 1024).map((_, i) => (i * 7) % 256);
    await fs.writeFile("big.bin", bytes, AppData);
    const sent = shell.calls.at(-1)!.args.data;
    expect(sent).toBeInstanceOf(Uint8Array);
    const back = await fs.readFile("big.bin", AppData);
    expect(back).toBeInstanceOf(Uint8Array);
    expect(back).toEqual(bytes);
    // A later change of the caller's array does not reach the stored file.
    bytes[0] = 99;
    expect((await fs.readFile("big.bin", AppData))[0]).toBe(0);
  });

  it.each<[string, unknown]>([
    ["a number list (JSON callers)", [0, 255, 7]],
    ["a buffer", new Uint8Array([0, 255, 7]).buffer],
  ])("the fake core also takes %s", async (_name, data) => {
    installFakeShell();
    await fs.mkdir("", { ...AppData, recursive: true });
    const { invoke } = await import("./index");
    await invoke("plugin:fs|write_file", { path: "b.bin", data, options: AppData });
    expect(Array.from(await fs.readFile("b.bin", AppData))).toEqual([0, 255, 7]);
    await expect(invoke("plugin:fs|write_file", { path: "c.bin", data: [1, 999], options: AppData })).rejects.toBe(
      "invalid args `data` for command `write_file`: expected bytes",
    );
  });
});
