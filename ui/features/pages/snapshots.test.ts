import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeShell } from "@app/shell/fake/FakeShell";
import { DATA, setupLibrary } from "@app/testing/libraryFixture";
import { findSnapshot, foundSnapshot, prefetchSnapshots, snapshotFileName } from "./snapshots";

let shell: FakeShell;
const checks = () => shell.calls.filter((c) => c.command === "plugin:fs|exists" && String(c.args.path).includes("/snapshots/")).length;

beforeEach(async () => {
  shell = await setupLibrary();
  shell.fs.mkdir(`${DATA}/snapshots`, true);
  shell.writeFile(`${DATA}/snapshots/${snapshotFileName("a", 10)}`, "jpeg");
});
afterEach(() => vi.restoreAllMocks());

describe("picture checks started with the page", () => {
  it("answer each card's first check once, and the card's later checks ask the folder again", async () => {
    prefetchSnapshots([{ id: "a", updatedAt: 10 }, { id: "b", updatedAt: 20 }, { id: "c" }]);
    expect(checks()).toBe(2);
    expect(await findSnapshot(snapshotFileName("a", 10))).toMatch(/^asset:\/\/localhost\/.*a_10_v3\.jpeg$/);
    expect(await findSnapshot(snapshotFileName("b", 20))).toBeNull();
    expect(checks()).toBe(2);
    // A picture stored meanwhile is found by the card's check before it renders one.
    shell.writeFile(`${DATA}/snapshots/${snapshotFileName("b", 20)}`, "jpeg");
    expect(await findSnapshot(snapshotFileName("b", 20))).not.toBeNull();
    expect(checks()).toBe(3);
  });

  it("are dropped by the next page's and after a moment, and a failed one is asked again", async () => {
    prefetchSnapshots([{ id: "a", updatedAt: 10 }]);
    prefetchSnapshots([{ id: "b", updatedAt: 20 }]);
    expect(await findSnapshot(snapshotFileName("a", 10))).not.toBeNull();
    expect(checks()).toBe(3);

    const now = vi.spyOn(performance, "now").mockReturnValue(1_000);
    prefetchSnapshots([{ id: "a", updatedAt: 10 }]);
    now.mockReturnValue(10_000);
    expect(await findSnapshot(snapshotFileName("a", 10))).not.toBeNull();
    expect(checks()).toBe(5);

    shell.failNext("plugin:fs|exists", "/snapshots/");
    prefetchSnapshots([{ id: "a", updatedAt: 10 }]);
    expect(await findSnapshot(snapshotFileName("a", 10))).not.toBeNull();
    expect(checks()).toBe(7);
  });

  it("settle together, know a found picture without waiting, and are not asked again when the page is told twice", async () => {
    const page = [{ id: "a", updatedAt: 10 }, { id: "b", updatedAt: 20 }];
    const settled = prefetchSnapshots(page);
    expect(foundSnapshot(snapshotFileName("a", 10))).toBeUndefined();
    await settled;
    expect(foundSnapshot(snapshotFileName("a", 10))).toMatch(/a_10_v3\.jpeg$/);
    expect(foundSnapshot(snapshotFileName("b", 20))).toBeUndefined();
    expect(checks()).toBe(2);
    // Told again: the found picture is kept, the missing one is asked again (a card may have stored it).
    await prefetchSnapshots([...page, { id: "c", updatedAt: 30 }]);
    expect(checks()).toBe(4);
    // A found picture stays known however long the page is shown; the next page drops it.
    vi.spyOn(performance, "now").mockReturnValue(performance.now() + 60_000);
    expect(foundSnapshot(snapshotFileName("a", 10))).toMatch(/a_10_v3\.jpeg$/);
    await prefetchSnapshots([{ id: "b", updatedAt: 20 }]);
    expect(foundSnapshot(snapshotFileName("a", 10))).toBeUndefined();
  });
});
