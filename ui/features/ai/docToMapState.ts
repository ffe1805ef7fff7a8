//! The document-to-map dialog's state. It outlives the dialog's element: Cancel keeps the chosen
//! file and address for the next opening, and a conversion goes on after the dialog closed.

import { create } from "zustand";

/** "converting" while the core turns the document or page into Markdown. */
export type DocToMapStatus = "idle" | "converting";

/** What the dialog shows and keeps. */
export interface DocToMapState {
  /** Whether the dialog is shown (the "ai.openDocToMap" action opens it). */
  open: boolean;
  status: DocToMapStatus;
  /** The chosen document's path, or null. */
  filePath: string | null;
  /** The web address as typed. */
  url: string;
  /** What the opener asked to run once the dialog closes (the library reloads its list). */
  onClose: (() => void) | null;
}

const initial: DocToMapState = { open: false, status: "idle", filePath: null, url: "", onClose: null };

/** The dialog's store. */
export const useDocToMap = create<DocToMapState>()(() => ({ ...initial }));

/** Opens the dialog, showing what Cancel kept; `onClose` runs once when it closes. */
export function openDocToMap(onClose?: () => void): void {
  useDocToMap.setState({ open: true, onClose: onClose ?? null });
}

/** Shows or hides the dialog; hiding runs the opener's `onClose` once. */
export function setDocToMapOpen(open: boolean): void {
  const { onClose } = useDocToMap.getState();
  useDocToMap.setState(open ? { open } : { open, onClose: null });
  if (!open && onClose) {
    try {
      onClose();
    } catch (error) {
      console.error("The document dialog's close handler failed", error);
    }
  }
}

/** No file, an empty address, idle; the open flag stays as it is. */
export function resetDocToMapInputs(): void {
  useDocToMap.setState({ status: "idle", filePath: null, url: "" });
}
