import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { createStore } from "zustand/vanilla";
import { afterNextFrame, useStoreAfterFrame } from "./afterFrame";

/** The browser's frames as a list the test runs by hand; timers are faked until the test ends. */
function stubFrames(): FrameRequestCallback[] {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => frames.push(fn));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => void (frames[id - 1] = () => undefined));
  onTestFinished(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });
  return frames;
}

const runFrames = (frames: FrameRequestCallback[]) => {
  for (const fn of frames.splice(0)) fn(0);
};

describe("afterNextFrame", () => {
  it("runs once, in a task after the next frame, not in the frame's own callbacks", () => {
    const frames = stubFrames();
    const fn = vi.fn();
    afterNextFrame(fn);
    vi.advanceTimersByTime(0);
    expect(fn).not.toHaveBeenCalled();
    runFrames(frames);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(fn).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a visible page without frames runs it after a second", false, 1],
    ["a cancel before the frame runs nothing", true, 0],
  ])("%s", (_name, cancelFirst, calls) => {
    const frames = stubFrames();
    const fn = vi.fn();
    const cancel = afterNextFrame(fn);
    if (cancelFirst) cancel();
    // A slow frame on a busy machine: nothing runs before it comes.
    vi.advanceTimersByTime(999);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    runFrames(frames);
    vi.advanceTimersByTime(0);
    expect(fn).toHaveBeenCalledTimes(calls);
  });

  it("a hidden page runs it in the next task, without waiting for a frame", () => {
    const frames = stubFrames();
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    onTestFinished(() => void vi.restoreAllMocks());
    const fn = vi.fn();
    afterNextFrame(fn);
    expect(frames).toHaveLength(0);
    vi.advanceTimersByTime(0);
    expect(fn).toHaveBeenCalledTimes(1);
  });
});

describe("useStoreAfterFrame", () => {
  afterEach(cleanup);

  it("keeps the store's change out of the frame and renders a burst of changes once after it", () => {
    const frames = stubFrames();
    const store = createStore<{ count: number }>(() => ({ count: 0 }));
    const renders: number[] = [];
    function Shown() {
      const count = useStoreAfterFrame(store, (s) => s.count);
      renders.push(count);
      return <span data-testid="count">{count}</span>;
    }
    const view = render(<Shown />);
    renders.length = 0;
    act(() => {
      store.setState({ count: 1 });
      store.setState({ count: 2 });
    });
    expect(store.getState().count).toBe(2);
    expect(renders).toEqual([]);
    act(() => runFrames(frames));
    expect(renders).toEqual([]);
    act(() => void vi.advanceTimersByTime(0));
    expect(renders).toEqual([2]);
    expect(view.getByTestId("count").textContent).toBe("2");

    // Unmounted with a change pending: nothing is left to run.
    act(() => store.setState({ count: 3 }));
    view.unmount();
    act(() => runFrames(frames));
    act(() => void vi.advanceTimersByTime(2000));
    expect(renders).toEqual([2]);
  });
});
