import { forwardRef, type ComponentPropsWithoutRef, type ElementRef, type HTMLAttributes } from "react";
import * as AlertDialogPrimitive from "@radix-ui/react-alert-dialog";
import { joinClasses } from "./joinClasses";
import { buttonClasses } from "./Button";
import { DialogFooter, SheetHeader, dialogLook } from "./Dialog";

/** Alert dialog root, trigger and portal. */
export const AlertDialog = AlertDialogPrimitive.Root;
export const AlertDialogTrigger = AlertDialogPrimitive.Trigger;
export const AlertDialogPortal = AlertDialogPrimitive.Portal;

/** The 80 % black overlay. */
export const AlertDialogOverlay = forwardRef<ElementRef<typeof AlertDialogPrimitive.Overlay>, ComponentPropsWithoutRef<typeof AlertDialogPrimitive.Overlay>>(
  ({ className, ...props }, ref) => <AlertDialogPrimitive.Overlay ref={ref} className={joinClasses(dialogLook.overlay, className)} {...props} />,
);
AlertDialogOverlay.displayName = "AlertDialogOverlay";

/** The alert box, centred. */
export const AlertDialogContent = forwardRef<ElementRef<typeof AlertDialogPrimitive.Content>, ComponentPropsWithoutRef<typeof AlertDialogPrimitive.Content>>(
  ({ className, ...props }, ref) => (
    <AlertDialogPortal>
      <AlertDialogOverlay />
      <AlertDialogPrimitive.Content
        ref={ref}
        className={joinClasses(dialogLook.box, className)}
        {...props}
      />
    </AlertDialogPortal>
  ),
);
AlertDialogContent.displayName = "AlertDialogContent";

/** The heading block, the side sheet's. */
export const AlertDialogHeader = SheetHeader;

/** The button row, the dialog's. */
export const AlertDialogFooter = DialogFooter;

/** The title. */
export const AlertDialogTitle = forwardRef<ElementRef<typeof AlertDialogPrimitive.Title>, ComponentPropsWithoutRef<typeof AlertDialogPrimitive.Title>>(
  ({ className, ...props }, ref) => <AlertDialogPrimitive.Title ref={ref} className={joinClasses("text-lg font-semibold", className)} {...props} />,
);
AlertDialogTitle.displayName = "AlertDialogTitle";

/** The description. */
export const AlertDialogDescription = forwardRef<
  ElementRef<typeof AlertDialogPrimitive.Description>,
  ComponentPropsWithoutRef<typeof AlertDialogPrimitive.Description>
>(({ className, ...props }, ref) => <AlertDialogPrimitive.Description ref={ref} className={joinClasses(dialogLook.description, className)} {...props} />);
AlertDialogDescription.displayName = "AlertDialogDescription";

/** The action button, in the default button look. */
export const AlertDialogAction = forwardRef<ElementRef<typeof AlertDialogPrimitive.Action>, ComponentPropsWithoutRef<typeof AlertDialogPrimitive.Action>>(
  ({ className, ...props }, ref) => <AlertDialogPrimitive.Action ref={ref} className={joinClasses(buttonClasses(), className)} {...props} />,
);
AlertDialogAction.displayName = "AlertDialogAction";

/** The cancel button, in the outline look. */
export const AlertDialogCancel = forwardRef<ElementRef<typeof AlertDialogPrimitive.Cancel>, ComponentPropsWithoutRef<typeof AlertDialogPrimitive.Cancel>>(
  ({ className, ...props }, ref) => (
    <AlertDialogPrimitive.Cancel ref={ref} className={joinClasses(buttonClasses({ variant: "outline" }), "mt-2 sm:mt-0", className)} {...props} />
  ),
);
AlertDialogCancel.displayName = "AlertDialogCancel";
