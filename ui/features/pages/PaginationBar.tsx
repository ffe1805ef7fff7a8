//! The page bar under a map list: previous, the page items, next.

import { ChevronLeft, ChevronRight, Ellipsis } from "lucide-react";
import { buttonClasses } from "@app/kit/Button";
import { joinClasses } from "@app/kit/joinClasses";
import { pageCount, pageItems } from "./pagination";

/** Properties of `PaginationBar`. */
export interface PaginationBarProps {
  total: number;
  page: number;
  size: number;
  setPage: (page: number) => void;
}

const square = "h-8 w-8 sm:h-10 sm:w-10 p-0";

/** Nothing for a single page; otherwise the bar. */
export function PaginationBar({ total, page, size, setPage }: PaginationBarProps) {
  const pages = pageCount(total, size);
  if (pages <= 1) return null;
  const go = (p: number) => {
    if (p >= 1 && p <= pages && p !== page) setPage(p);
  };
  return (
    <div className="select-none border-t bg-background" data-testid="pagination-bar">
      <nav role="navigation" aria-label="pagination" className="mx-auto flex w-full max-w-lg items-center justify-between p-2 sm:p-4">
        <button
          type="button"
          aria-label="Go to previous page"
          className={joinClasses(buttonClasses({ variant: "ghost", size: "icon" }), square)}
          disabled={page <= 1}
          onClick={() => go(page - 1)}
        >
          <ChevronLeft />
        </button>
        <ul className="flex items-center gap-1 sm:gap-2">
          {pageItems(page, pages).map((item) =>
            item.kind === "page" ? (
              <li key={item.page}>
                <button
                  type="button"
                  aria-current={item.page === page ? "page" : undefined}
                  className={joinClasses(buttonClasses({ variant: item.page === page ? "outline" : "ghost", size: "icon" }), square)}
                  onClick={() => go(item.page)}
                >
                  {item.page}
                </button>
              </li>
            ) : (
              <li key={item.key}>
                <span className={joinClasses("flex items-center justify-center", square)} data-ellipsis>
                  <Ellipsis className="h-4 w-4" aria-hidden />
                  <span className="sr-only">More pages</span>
                </span>
              </li>
            ),
          )}
        </ul>
        <button
          type="button"
          aria-label="Go to next page"
          className={joinClasses(buttonClasses({ variant: "ghost", size: "icon" }), square)}
          disabled={page >= pages}
          onClick={() => go(page + 1)}
        >
          <ChevronRight />
        </button>
      </nav>
    </div>
  );
}
