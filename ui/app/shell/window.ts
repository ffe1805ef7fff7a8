//! The window's close request, as the shell's window service sends it.
//!
//! The core emits "window://close-requested" {label}; the shell's own page script listens first and
//! gives the payload a `preventDefault()`. A listener that calls it during the same dispatch keeps the
//! window open; otherwise the window closes right after the dispatch. A veto therefore has to be
//! decided synchronously: awaiting anything first is too late.

import { invoke, listen, type Unlisten } from "./index";

export const CLOSE_REQUESTED_EVENT = "window://close-requested";

/**
 * Why the window is asked to go: the user closes it, or the program restarts into an installed
 * update (which ends the page just as a close does).
 */
export type CloseReason = "close" | "restart";

/** What a close-request handler receives. */
export interface CloseRequestedEvent {
  /** The window asked to close ("main"). */
  label: string;
  reason: CloseReason;
  /** Keeps the window open; only effective while the handler runs. */
  preventDefault(): void;
}

interface ClosePayload {
  label?: unknown;
  reason?: unknown;
  preventDefault?: () => void;
}

/** Calls `handler` on every close request; it may call `event.preventDefault()` to veto it. */
export function onCloseRequested(handler: (event: CloseRequestedEvent) => void): Unlisten {
  return listen<ClosePayload>(CLOSE_REQUESTED_EVENT, (payload) => {
    const veto = payload && typeof payload.preventDefault === "function" ? payload.preventDefault.bind(payload) : null;
    let live = true;
    const event: CloseRequestedEvent = {
      label: payload && typeof payload.label === "string" ? payload.label : "main",
      reason: payload?.reason === "restart" ? "restart" : "close",
      preventDefault() {
        if (!live) return;
        veto?.();
      },
    };
    try {
      handler(event);
    } finally {
      live = false;
    }
  });
}

/** Event of the window's size changes, {label, width, height} in pixels. */
export const RESIZED_EVENT = "window://resized";

/** A new window size. */
export interface WindowSize {
  label: string;
  width: number;
  height: number;
}

/** Calls `handler` whenever the main window's size changes (full screen on and off included). */
export function onResized(handler: (size: WindowSize) => void): Unlisten {
  return listen<Partial<WindowSize> | null>(RESIZED_EVENT, (payload) => {
    handler({
      label: typeof payload?.label === "string" ? payload.label : "main",
      width: typeof payload?.width === "number" ? payload.width : 0,
      height: typeof payload?.height === "number" ? payload.height : 0,
    });
  });
}

export { bringWindowForward, isFullscreen, setFullscreen } from "./core";

/**
 * Closes the main window without asking its page again (closing "main" ends the program, or starts
 * it again when a restart into an update waits for it).
 */
export function closeWindow(): Promise<void> {
  return invoke<void>("plugin:window|destroy", { label: "main" });
}
