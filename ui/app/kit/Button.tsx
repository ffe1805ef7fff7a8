import { forwardRef, type ButtonHTMLAttributes, type MouseEvent } from "react";
import { Slot } from "@radix-ui/react-slot";
import { joinClasses } from "./joinClasses";

/** Button looks. */
export type ButtonVariant = "default" | "destructive" | "outline" | "secondary" | "ghost" | "link";
/** Button sizes. */
export type ButtonSize = "default" | "sm" | "lg" | "icon";

const variants: Record<ButtonVariant, string> = {
  default: "bg-primary text-primary-foreground shadow hover:bg-primary/90",
  destructive: "bg-destructive text-destructive-foreground shadow-sm hover:bg-destructive/90",
  outline: "border border-input bg-background shadow-sm hover:bg-accent hover:text-accent-foreground",
  secondary: "bg-secondary text-secondary-foreground shadow-sm hover:bg-secondary/80",
  ghost: "hover:bg-accent hover:text-accent-foreground",
  link: "text-primary underline-offset-4 hover:underline",
};

const sizes: Record<ButtonSize, string> = {
  default: "h-9 px-4 py-2",
  sm: "h-8 rounded-md px-3 text-xs",
  lg: "h-10 rounded-md px-8",
  icon: "h-9 w-9",
};

/** The classes of a button of this variant and size, for elements drawn as buttons. */
export function buttonClasses({ variant = "default", size = "default" }: { variant?: ButtonVariant; size?: ButtonSize } = {}): string {
  return joinClasses(
    "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium transition-colors focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50 [&_svg]:pointer-events-none [&_svg]:size-4 [&_svg]:shrink-0",
    variants[variant],
    sizes[size],
  );
}

/** Properties of `Button`; with `asChild` the caller's element gets the button's classes. */
export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  asChild?: boolean;
  /**
   * A press leaves the keyboard where it was (a tool of the map: its keys go on acting on the
   * map after the press, as a desktop toolbar's buttons take no focus).
   */
  pressKeepsFocus?: boolean;
}

/** The interface's button. */
export const Button = forwardRef<HTMLButtonElement, ButtonProps>(({ className, variant, size, asChild = false, pressKeepsFocus = false, onMouseDown, ...props }, ref) => {
  const Comp = asChild ? Slot : "button";
  const down = pressKeepsFocus
    ? (e: MouseEvent<HTMLButtonElement>) => {
        e.preventDefault();
        onMouseDown?.(e);
      }
    : onMouseDown;
  return <Comp className={joinClasses(buttonClasses({ variant, size }), className)} ref={ref} onMouseDown={down} {...props} />;
});
Button.displayName = "Button";
