import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { throttle } from "./throttle";
import { lastDescendant } from "./lastDescendant";

describe("throttle", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("passes the first call at once, holds back the latest of a burst and passes it when the wait is over", () => {
    const seen: string[] = [];
    const f = throttle((s: string) => seen.push(s), 200);
    f("a");
    f("b");
    vi.advanceTimersByTime(50);
    f("c");
    expect(seen).toEqual(["a"]);
    vi.advanceTimersByTime(149);
    expect(seen).toEqual(["a"]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual(["a", "c"]);
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual(["a", "c"]);
  });

  it("lets a call through at once when the wait has passed, dropping a held-back one", () => {
    const seen: string[] = [];
    const f = throttle((s: string) => seen.push(s), 200);
    f("a");
    vi.advanceTimersByTime(250);
    f("b");
    f("c");
    expect(seen).toEqual(["a", "b"]);
    f.cancel();
    vi.advanceTimersByTime(500);
    expect(seen).toEqual(["a", "b"]);
    f("d");
    expect(seen).toEqual(["a", "b", "d"]);
  });
});

describe("lastDescendant", () => {
  it.each([
    ["no node", undefined, undefined],
    ["a leaf", { id: "a", topic: "A" }, "a"],
    ["empty children", { id: "a", topic: "A", children: [] }, "a"],
    [
      "the last child's last child",
      { id: "r", topic: "R", children: [{ id: "x", topic: "X", children: [{ id: "y", topic: "Y" }] }, { id: "b", topic: "B", children: [{ id: "c", topic: "C" }, { id: "d", topic: "D" }] }] },
      "d",
    ],
  ])("%s", (_name, node, id) => {
    expect(lastDescendant(node)?.id).toBe(id);
  });
});
