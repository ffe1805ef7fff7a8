import type { HTMLAttributes } from "react";
import { joinClasses } from "./joinClasses";

/** Badge looks. */
export type BadgeVariant = "default" | "secondary" | "destructive" | "outline" | "tag";

const variants: Record<BadgeVariant, string> = {
  default: "border-transparent bg-primary text-primary-foreground shadow hover:bg-primary/80",
  secondary: "border-transparent bg-secondary text-secondary-foreground hover:bg-secondary/80",
  destructive: "border-transparent bg-destructive text-destructive-foreground shadow hover:bg-destructive/80",
  outline: "text-foreground",
  tag: "cursor-pointer border-transparent bg-secondary text-secondary-foreground hover:bg-primary hover:text-primary-foreground",
};

/** A small rounded chip with a border, 12 px semi-bold text and 10 px side padding. */
export function Badge({ className, variant = "default", ...props }: HTMLAttributes<HTMLDivElement> & { variant?: BadgeVariant }) {
  return (
    <div
      className={joinClasses(
        "inline-flex items-center rounded-md border px-2.5 py-0.5 text-xs font-semibold transition-colors focus:outline-none focus:ring-2 focus:ring-ring focus:ring-offset-2",
        variants[variant],
        className,
      )}
      {...props}
    />
  );
}
