//! Every web-storage key of the interface, in one place, so no two modules pick the same one and a
//! rename is one edit. Persistent keys live in `localStorage`, temporary ones in `sessionStorage`.

/** Keys in persistent web storage. */
export const storageKeys = {
  /** The user-settings store's record, without the secrets. */
  userSettings: "user-settings",
  /** The editor-state store's stored flags. */
  editorState: "zentrove-editor-state",
  /** The account store's user record. */
  userInfo: "user-info",
  /** The interface theme, "light", "dark" or "system", as plain text. */
  uiTheme: "zentrove-ui-theme",
  /** JSON array of recently used colours, newest first. */
  recentColors: "color-picker-recent-colors",
  /** The image panel's last tab, "local" or "online". */
  lastImageType: "imageSelector.lastImageType",
  /** "true" once the first-use tutorial was finished. */
  hasSeenTutorial: "zentrove-has-seen-tutorial",
  /** "true" once the first-run steps were finished. */
  hasSeenOnboarding: "hasSeenOnboarding",
} as const;

/** Keys in temporary web storage (cleared when the web view closes). */
export const sessionStorageKeys = {
  /** Markdown waiting to become the map of this id when the editor opens it; removed when read. */
  docAiMarkdown: (mapId: string) => `docAiMarkdown:${mapId}`,
  /** "true" once a page of this run of the program took the links it was started with. */
  startLinksTaken: "zentrove-start-links-taken",
} as const;

/** Reads a persistent key; null when absent or when web storage is unavailable. */
export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes a persistent key; answers whether it was stored (a full or blocked storage refuses). */
export function writeStored(key: string, value: string): boolean {
  try {
    localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}
