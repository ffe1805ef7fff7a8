import { forwardRef, type AnchorHTMLAttributes, type HTMLAttributes, type LiHTMLAttributes } from "react";
import { ChevronLeft, ChevronRight, MoreHorizontal } from "lucide-react";
import { joinClasses } from "./joinClasses";
import { buttonClasses, type ButtonSize } from "./Button";

/** A page navigation list. */
export const Pagination = ({ className, ...props }: HTMLAttributes<HTMLElement>) => (
  <nav role="navigation" aria-label="pagination" className={joinClasses("mx-auto flex w-full justify-center", className)} {...props} />
);

/** The list of page links. */
export const PaginationContent = forwardRef<HTMLUListElement, HTMLAttributes<HTMLUListElement>>(({ className, ...props }, ref) => (
  <ul ref={ref} className={joinClasses("flex flex-row items-center gap-1", className)} {...props} />
));
PaginationContent.displayName = "PaginationContent";

/** One entry of the list. */
export const PaginationItem = forwardRef<HTMLLIElement, LiHTMLAttributes<HTMLLIElement>>(({ className, ...props }, ref) => (
  <li ref={ref} className={joinClasses("", className)} {...props} />
));
PaginationItem.displayName = "PaginationItem";

/** Properties of a page link. */
export type PaginationLinkProps = { isActive?: boolean; size?: ButtonSize } & AnchorHTMLAttributes<HTMLAnchorElement>;

/** A page link drawn as a button: the current page "outline", the others "ghost". */
export const PaginationLink = ({ className, isActive, size = "icon", ...props }: PaginationLinkProps) => (
  <a aria-current={isActive ? "page" : undefined} className={joinClasses(buttonClasses({ variant: isActive ? "outline" : "ghost", size }), className)} {...props} />
);

/** The link to the previous page. */
export const PaginationPrevious = ({ className, ...props }: PaginationLinkProps) => (
  <PaginationLink aria-label="Go to previous page" size="default" className={joinClasses("gap-1 pl-2.5", className)} {...props}>
    <ChevronLeft className="h-4 w-4" />
    <span className="sr-only">Go to previous page</span>
  </PaginationLink>
);

/** The link to the next page. */
export const PaginationNext = ({ className, ...props }: PaginationLinkProps) => (
  <PaginationLink aria-label="Go to next page" size="default" className={joinClasses("gap-1 pr-2.5", className)} {...props}>
    <span className="sr-only">Go to next page</span>
    <ChevronRight className="h-4 w-4" />
  </PaginationLink>
);

/** Stands for pages not listed. */
export const PaginationEllipsis = ({ className, ...props }: HTMLAttributes<HTMLSpanElement>) => (
  <span aria-hidden className={joinClasses("flex h-9 w-9 items-center justify-center", className)} {...props}>
    <MoreHorizontal className="h-4 w-4" />
    <span className="sr-only">More pages</span>
  </span>
);
