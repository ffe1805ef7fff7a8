//! Whether the page runs in a test build: a window of a program built with its test hooks, or on the
//! fake core of the tests. Hooks of the interface that only tests may use ask here; a shipped program
//! never has them.

declare global {
  interface Window {
    /** Defined, true and fixed, by a test build's window before the page's scripts run. */
    __ZENTROVE_TEST_BUILD__?: boolean;
  }
}

/** Whether this page runs in a test build. */
export function isTestBuild(): boolean {
  return typeof window !== "undefined" && window.__ZENTROVE_TEST_BUILD__ === true;
}

/** Marks the page as a test build's; the fake core of the tests does this when it is installed. */
export function markTestBuild(): void {
  if (typeof window === "undefined" || isTestBuild()) return;
  Object.defineProperty(window, "__ZENTROVE_TEST_BUILD__", { value: true, writable: false, configurable: true });
}
