//! The real transport: the command channel of the desktop shell's window.

import { setTransport, type EventHandler, type Transport, type Unlisten } from "./index";

/** The channel object the desktop shell injects into the window's main frame. */
interface ShellChannel {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload?: unknown): Promise<void>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    /** Present only inside the desktop shell's window. */
    __ZENTROVE_IPC__?: ShellChannel;
  }
}

function channel(): ShellChannel | undefined {
  return typeof window === "undefined" ? undefined : window.__ZENTROVE_IPC__;
}

/** Whether the page runs inside the desktop shell's window. */
export function isDesktopShell(): boolean {
  return channel() !== undefined;
}

/** A transport over the shell's channel; commands reject with the core's error string unchanged. */
export function createRealTransport(ipc: ShellChannel): Transport {
  return {
    invoke: (command, args) => ipc.invoke(command, args ?? {}),
    listen: (event: string, handler: EventHandler): Unlisten => ipc.listen(event, handler),
    emit: (event, payload) => ipc.emit(event, payload ?? null),
  };
}

/** Installs the real transport when the page runs in the desktop shell; answers whether it did. */
export function installRealTransport(): boolean {
  const ipc = channel();
  if (!ipc) return false;
  setTransport(createRealTransport(ipc));
  return true;
}
