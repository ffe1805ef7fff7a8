import { afterEach, describe, expect, it, vi } from "vitest";
import { callEach } from "./callEach";

afterEach(() => vi.restoreAllMocks());

describe("callEach", () => {
  it("tells every listener, in order, with the arguments", () => {
    const heard: string[] = [];
    callEach([(a: string, b: number) => heard.push(`1 ${a} ${b}`), (a: string, b: number) => heard.push(`2 ${a} ${b}`)], "failed", "x", 7);
    expect(heard).toEqual(["1 x 7", "2 x 7"]);
  });

  it("logs a listener that throws and still tells the ones after it", () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const boom = new Error("boom");
    const heard: number[] = [];
    callEach(
      [
        () => {
          throw boom;
        },
        () => heard.push(2),
      ],
      "A listener failed",
    );
    expect(heard).toEqual([2]);
    expect(logged).toHaveBeenCalledWith("A listener failed", boom);
  });

  it("tells a listener that a set lost meanwhile, as the set was when the call began", () => {
    const heard: string[] = [];
    const set = new Set<() => void>();
    const second = () => heard.push("second");
    set.add(() => {
      heard.push("first");
      set.delete(second);
    });
    set.add(second);
    callEach(set, "failed");
    expect(heard).toEqual(["first", "second"]);
  });
});
