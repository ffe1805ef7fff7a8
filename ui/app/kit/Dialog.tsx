import { forwardRef, type ComponentPropsWithoutRef, type ElementRef, type HTMLAttributes } from "react";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { joinClasses } from "./joinClasses";
import "./dialog.css";

/** The looks the alert dialog shares with the dialog: the overlay, the centred box and the description. */
export const dialogLook = {
  overlay: "zt-dialog-overlay fixed inset-0 z-50 bg-black/80",
  box: "zt-dialog fixed left-[50%] top-[50%] z-50 grid w-full max-w-lg translate-x-[-50%] translate-y-[-50%] gap-4 border bg-background p-6 shadow-lg sm:rounded-lg",
  description: "text-sm text-muted-foreground",
} as const;

/** Dialog root, trigger, portal and close. */
export const Dialog = DialogPrimitive.Root;
export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogPortal = DialogPrimitive.Portal;
export const DialogClose = DialogPrimitive.Close;

/** The 80 % black overlay. */
export const DialogOverlay = forwardRef<ElementRef<typeof DialogPrimitive.Overlay>, ComponentPropsWithoutRef<typeof DialogPrimitive.Overlay>>(
  ({ className, ...props }, ref) => <DialogPrimitive.Overlay ref={ref} className={joinClasses(dialogLook.overlay, className)} {...props} />,
);
DialogOverlay.displayName = "DialogOverlay";

function CloseButton() {
  // Read aloud by screen readers: in the user's language like every visible text.
  const { t } = useTranslation();
  return (
    <DialogPrimitive.Close
      id="demo-close-dialog"
      className="absolute right-4 top-4 rounded-sm opacity-70 ring-offset-background transition-opacity hover:opacity-100 focus:outline-none focus:ring-2 focus:ring-ring focus:ring-offset-2 disabled:pointer-events-none"
    >
      <X className="h-4 w-4" />
      <span className="sr-only">{t("common.close")}</span>
    </DialogPrimitive.Close>
  );
}

/** The dialog box: centred, at most 512 px wide, with a close button at its top right; it fades and zooms in and out. */
export const DialogContent = forwardRef<ElementRef<typeof DialogPrimitive.Content>, ComponentPropsWithoutRef<typeof DialogPrimitive.Content>>(
  ({ className, children, ...props }, ref) => (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Content
        ref={ref}
        className={joinClasses(dialogLook.box, className)}
        {...props}
      >
        {children}
        <CloseButton />
      </DialogPrimitive.Content>
    </DialogPortal>
  ),
);
DialogContent.displayName = "DialogContent";

/** The dialog's heading block. */
export const DialogHeader = ({ className, ...props }: HTMLAttributes<HTMLDivElement>) => (
  <div className={joinClasses("flex flex-col gap-1.5 text-center sm:text-left", className)} {...props} />
);

/** The dialog's button row. */
export const DialogFooter = ({ className, ...props }: HTMLAttributes<HTMLDivElement>) => (
  <div className={joinClasses("flex flex-col-reverse sm:flex-row sm:justify-end sm:gap-2", className)} {...props} />
);

/** The dialog's title. */
export const DialogTitle = forwardRef<ElementRef<typeof DialogPrimitive.Title>, ComponentPropsWithoutRef<typeof DialogPrimitive.Title>>(
  ({ className, ...props }, ref) => (
    <DialogPrimitive.Title ref={ref} className={joinClasses("text-lg font-semibold leading-none tracking-tight", className)} {...props} />
  ),
);
DialogTitle.displayName = "DialogTitle";

/** The dialog's description. */
export const DialogDescription = forwardRef<ElementRef<typeof DialogPrimitive.Description>, ComponentPropsWithoutRef<typeof DialogPrimitive.Description>>(
  ({ className, ...props }, ref) => <DialogPrimitive.Description ref={ref} className={joinClasses(dialogLook.description, className)} {...props} />,
);
DialogDescription.displayName = "DialogDescription";

/** Side sheet root, trigger and close. */
export const Sheet = DialogPrimitive.Root;
export const SheetTrigger = DialogPrimitive.Trigger;
export const SheetClose = DialogPrimitive.Close;

const sheetSides = {
  top: "inset-x-0 top-0 border-b",
  bottom: "inset-x-0 bottom-0 border-t",
  left: "inset-y-0 left-0 h-full w-3/4 border-r sm:max-w-sm",
  right: "inset-y-0 right-0 h-full w-3/4 border-l sm:max-w-sm",
} as const;

/** The side sheet, sliding in from the right unless told top, bottom or left. */
export const SheetContent = forwardRef<
  ElementRef<typeof DialogPrimitive.Content>,
  ComponentPropsWithoutRef<typeof DialogPrimitive.Content> & { side?: keyof typeof sheetSides }
>(({ side = "right", className, children, ...props }, ref) => (
  <DialogPortal>
    <DialogOverlay />
    <DialogPrimitive.Content
      ref={ref}
      data-side={side}
      className={joinClasses("zt-sheet fixed z-50 gap-4 bg-background p-6 shadow-lg", sheetSides[side], className)}
      {...props}
    >
      {children}
      <CloseButton />
    </DialogPrimitive.Content>
  </DialogPortal>
));
SheetContent.displayName = "SheetContent";

/** The sheet's heading block. */
export const SheetHeader = ({ className, ...props }: HTMLAttributes<HTMLDivElement>) => (
  <div className={joinClasses("flex flex-col gap-2 text-center sm:text-left", className)} {...props} />
);

/** The sheet's button row, the dialog's. */
export const SheetFooter = DialogFooter;

/** The sheet's title and description. */
export const SheetTitle = DialogTitle;
export const SheetDescription = DialogDescription;
