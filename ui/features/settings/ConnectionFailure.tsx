//! A failed connection test as the user sees it: the core's explanation in the toast, the S3 client's
//! debug dump (which the core also writes to the log) behind a toggle, so the dump never covers the form.

import { useRef, useState } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";

/** The line that opens the debug dump in the core's failure text. */
const debugHeading = "Debug info";
const debugMarker = `\n\n${debugHeading}:\n`;

/** The core's failure text of a connection test, cut before its debug dump. */
export interface ConnectionFailure {
  /** The friendly explanation: the whole text when it carries no dump. */
  explanation: string;
  /** The S3 client's error description, when the text carries one. */
  dump?: string;
}

/** Splits the core's failure text at its "Debug info:" line. */
export function splitConnectionFailure(text: string): ConnectionFailure {
  const at = text.indexOf(debugMarker);
  if (at < 0) return { explanation: text };
  return { explanation: text.slice(0, at), dump: text.slice(at + debugMarker.length) };
}

// Used where the toast's height cannot be measured (the toast not laid out yet).
const fallbackHeight = "6rem";

/** The toggle under a failed test's explanation; the dump it opens scrolls within the toast's own height. */
export function DebugDetails({ dump }: { dump: string }) {
  const [open, setOpen] = useState(false);
  const [maxHeight, setMaxHeight] = useState(fallbackHeight);
  const self = useRef<HTMLDivElement>(null);

  const toggle = () => {
    if (!open) {
      // Measured while closed: the open dump may be as tall as the toast was, no taller.
      const height = self.current?.closest("[data-sonner-toast]")?.getBoundingClientRect().height ?? 0;
      setMaxHeight(height > 0 ? `${Math.round(height)}px` : fallbackHeight);
    }
    setOpen(!open);
  };

  return (
    <div ref={self} className="mt-1" data-testid="s3-connection-details">
      <button
        type="button"
        className="flex items-center gap-1 text-xs font-medium underline-offset-2 hover:underline"
        aria-expanded={open}
        onClick={toggle}
      >
        {open ? <ChevronDown className="h-3 w-3" /> : <ChevronRight className="h-3 w-3" />}
        {debugHeading}
      </button>
      {open ? (
        <pre
          className="mt-1 overflow-auto whitespace-pre-wrap break-all rounded bg-muted p-2 font-mono text-[11px] leading-snug"
          style={{ maxHeight }}
        >
          {dump}
        </pre>
      ) : null}
    </div>
  );
}
