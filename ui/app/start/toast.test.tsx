import { afterEach, describe, expect, it } from "vitest";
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
