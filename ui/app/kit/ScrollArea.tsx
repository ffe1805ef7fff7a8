import { forwardRef, type ComponentPropsWithoutRef, type ElementRef } from "react";
import * as ScrollAreaPrimitive from "@radix-ui/react-scroll-area";
import { joinClasses } from "./joinClasses";

/** A scroll bar, 10 px thick with a round thumb. */
export const ScrollAreaScrollbar = forwardRef<
  ElementRef<typeof ScrollAreaPrimitive.ScrollAreaScrollbar>,
  ComponentPropsWithoutRef<typeof ScrollAreaPrimitive.ScrollAreaScrollbar>
>(({ className, orientation = "vertical", ...props }, ref) => (
  <ScrollAreaPrimitive.ScrollAreaScrollbar
    ref={ref}
    orientation={orientation}
    className={joinClasses(
      "flex touch-none select-none transition-colors",
      orientation === "vertical" && "h-full w-2.5 border-l border-l-transparent p-[1px]",
      orientation === "horizontal" && "h-2.5 flex-col border-t border-t-transparent p-[1px]",
      className,
    )}
    {...props}
  >
    <ScrollAreaPrimitive.ScrollAreaThumb className="relative flex-1 rounded-full bg-border" />
  </ScrollAreaPrimitive.ScrollAreaScrollbar>
));
ScrollAreaScrollbar.displayName = "ScrollAreaScrollbar";

/** Which bars a scroll area shows. */
export type Scrollbars = "vertical" | "horizontal" | "both";

/** A scroll area with its own bars: vertical (default), horizontal or both. */
export const ScrollArea = forwardRef<
  ElementRef<typeof ScrollAreaPrimitive.Root>,
  ComponentPropsWithoutRef<typeof ScrollAreaPrimitive.Root> & { scrollbars?: Scrollbars }
>(({ className, children, scrollbars = "vertical", ...props }, ref) => (
  <ScrollAreaPrimitive.Root ref={ref} className={joinClasses("relative overflow-hidden", className)} {...props}>
    <ScrollAreaPrimitive.Viewport className="h-full w-full rounded-[inherit]">{children}</ScrollAreaPrimitive.Viewport>
    {scrollbars !== "horizontal" && <ScrollAreaScrollbar orientation="vertical" />}
    {scrollbars !== "vertical" && <ScrollAreaScrollbar orientation="horizontal" />}
    <ScrollAreaPrimitive.Corner />
  </ScrollAreaPrimitive.Root>
));
ScrollArea.displayName = "ScrollArea";

/** A scroll area with a vertical bar only. */
export const VerticalScrollArea = forwardRef<ElementRef<typeof ScrollAreaPrimitive.Root>, ComponentPropsWithoutRef<typeof ScrollAreaPrimitive.Root>>(
  (props, ref) => <ScrollArea ref={ref} scrollbars="vertical" {...props} />,
);
VerticalScrollArea.displayName = "VerticalScrollArea";
