import { describe, expect, it } from "vitest";
import { KeyedSerialiser } from "./serial";

const deferred = () => {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
};

describe("KeyedSerialiser", () => {
  it("starts work for an idle key in the caller's turn, and queues later work for that key behind it", async () => {
    const queue = new KeyedSerialiser();
    const log: string[] = [];
    const first = deferred();
    const a = queue.run("k", async () => {
      log.push("a");
      await first.promise;
      log.push("a done");
    });
    const b = queue.run("k", async () => void log.push("b"));
    const other = queue.run("other", async () => void log.push("other"));
    expect(log).toEqual(["a", "other"]);
    first.resolve();
    await Promise.all([a, b, other]);
    expect(log).toEqual(["a", "other", "a done", "b"]);
    // Idle again: the next piece starts at once.
    void queue.run("k", async () => void log.push("c"));
    expect(log.at(-1)).toBe("c");
  });

  it.each([
    ["a rejection", () => Promise.reject(new Error("no"))],
    [
      "a throw before the first await",
      () => {
        throw new Error("no");
      },
    ],
  ])("answers %s as a rejected promise and goes on with the next work", async (_name, work) => {
    const queue = new KeyedSerialiser();
    const failed = queue.run("k", work as () => Promise<void>);
    const next = queue.run("k", async () => "next");
    await expect(failed).rejects.toThrow("no");
    await expect(next).resolves.toBe("next");
  });
});
