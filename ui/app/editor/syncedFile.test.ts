import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { DATA, setupLibrary } from "@app/testing/libraryFixture";
import { forgetSyncedFile, mayWriteOverSyncedFile, noteFileStamp, readFileStamp } from "./syncedFile";

const ID = "1800000000000-5eed5eed";
const PATH = `${DATA}/maps/${ID}`;
let shell: FakeShell;

beforeEach(async () => {
  shell = await setupLibrary({ files: { [PATH]: "{}" } });
  forgetSyncedFile();
});

afterEach(() => forgetSyncedFile());

describe("whether a save may write the open map's file", () => {
  // What happens to the file between the editor's read and the save, and whether the save asks.
  it.each([
    ["nothing", () => undefined, false],
    ["rewritten with the same size", () => shell.writeFile(PATH, "[]"), true],
    ["rewritten with another size", () => shell.writeFile(PATH, '{"a":1}'), true],
    ["deleted (written back whole)", () => shell.fs.remove(PATH, false), false],
  ])("after %s", async (_, change, asks) => {
    noteFileStamp(await readFileStamp(ID));
    change();
    shell.scriptDialog("message", "Cancel");
    expect(await mayWriteOverSyncedFile(ID)).toBe(asks ? "cancel" : "write");
    expect(shell.dialogs.length).toBe(asks ? 1 : 0);
  });

  it("asks when a file appeared where the editor found none, and never when it knows nothing of the file", async () => {
    shell.fs.remove(PATH, false);
    noteFileStamp(await readFileStamp(ID));
    shell.writeFile(PATH, "{}");
    shell.scriptDialog("message", "No");
    expect(await mayWriteOverSyncedFile(ID)).toBe("open");
    noteFileStamp(null);
    expect(await mayWriteOverSyncedFile(ID)).toBe("write");
    expect(shell.dialogs.length).toBe(1);
  });

  it("asks an automatic save once per change: after Cancel it refuses unasked, a new change asks again, Yes writes", async () => {
    noteFileStamp(await readFileStamp(ID));
    shell.writeFile(PATH, "[]");
    expect(await mayWriteOverSyncedFile(ID, false)).toBe("cancel");
    expect(await mayWriteOverSyncedFile(ID, false)).toBe("cancel");
    expect(shell.dialogs.length).toBe(1);
    shell.writeFile(PATH, "[1]");
    shell.scriptDialog("message", "Yes");
    expect(await mayWriteOverSyncedFile(ID, false)).toBe("write");
    expect(shell.dialogs.length).toBe(2);
  });
});
