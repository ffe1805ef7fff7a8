import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { Toaster } from "./Toaster";
import { toast, toastError } from "./toast";

afterEach(() => {
  toast.dismiss();
  cleanup();
});

describe("toasts", () => {
  it("show a failure's own message, never an empty record", async () => {
    render(<Toaster />);
    act(() => {
      toastError({});
    });
    expect(await screen.findByText("An error occurred")).toBeTruthy();
    act(() => {
      toastError("failed to write maps/1-a: No space left on device", { id: "e" });
    });
    expect(await screen.findByText("failed to write maps/1-a: No space left on device")).toBeTruthy();
    expect(screen.queryByText("{}")).toBeNull();
  });

  it("rewrite a toast in place when raised again with its id", async () => {
    render(<Toaster />);
    act(() => {
      toast.loading("Syncing...", { id: "sync" });
    });
    expect(await screen.findByText("Syncing...")).toBeTruthy();
    act(() => {
      toast.success("Sync completed", { id: "sync" });
    });
    expect(await screen.findByText("Sync completed")).toBeTruthy();
    expect(screen.queryByText("Syncing...")).toBeNull();
  });
});

describe("a toast that replaces a loading one", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each(["success", "error", "warning", "info"] as const)("goes away by itself as a %s toast", async (kind) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<Toaster />);
    act(() => {
      toast.loading("Syncing...", { id: "run" });
    });
    expect(await screen.findByText("Syncing...")).toBeTruthy();
    // The loading toast stays however long the run takes.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect(screen.queryByText("Syncing...")).toBeTruthy();
    act(() => {
      toast[kind]("Run ended", { id: "run" });
    });
    expect(await screen.findByText("Run ended")).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    expect(screen.queryByText("Run ended")).toBeNull();
  });
});
