import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { Dialog, DialogContent, DialogDescription, DialogTitle, Sheet, SheetContent, SheetDescription, SheetTitle } from "./Dialog";
import { AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogTitle } from "./AlertDialog";
import { HeldScrollLock } from "./ScrollLock";

afterEach(cleanup);

// Each modal frame of the kit, open or closed.
const frames: [string, (open: boolean) => ReactNode][] = [
  ["a dialog", (open) => (
    <Dialog open={open}>
      <DialogContent>
        <DialogTitle>title</DialogTitle>
        <DialogDescription>text</DialogDescription>
      </DialogContent>
    </Dialog>
  )],
  ["an alert dialog", (open) => (
    <AlertDialog open={open}>
      <AlertDialogContent>
        <AlertDialogTitle>title</AlertDialogTitle>
        <AlertDialogDescription>text</AlertDialogDescription>
      </AlertDialogContent>
    </AlertDialog>
  )],
  ["a sheet", (open) => (
    <Sheet open={open}>
      <SheetContent>
        <SheetTitle>title</SheetTitle>
        <SheetDescription>text</SheetDescription>
      </SheetContent>
    </Sheet>
  )],
];

const sheets = () => [...document.head.querySelectorAll("style")];

describe("HeldScrollLock", () => {
  it.each(frames)("keeps the page's style sheets and body lock as they were across %s's opening and closing", (_, frame) => {
    const page = (open: boolean) => (
      <>
        <HeldScrollLock />
        {frame(open)}
      </>
    );
    const { rerender } = render(page(false));
    const before = sheets();

    act(() => rerender(page(true)));
    expect(document.querySelector('[role="dialog"], [role="alertdialog"]')).not.toBeNull();
    expect(sheets()).toEqual(before);

    act(() => rerender(page(false)));
    expect(document.querySelector('[role="dialog"], [role="alertdialog"]')).toBeNull();
    expect(sheets()).toEqual(before);
    // Still held: the page's body never scrolls.
    expect(document.body.hasAttribute("data-scroll-locked")).toBe(true);
  });

  it("lets the lock go with the page", () => {
    const { unmount } = render(<HeldScrollLock />);
    expect(document.body.hasAttribute("data-scroll-locked")).toBe(true);
    unmount();
    expect(document.body.hasAttribute("data-scroll-locked")).toBe(false);
  });
});
