//! The editor page's own state: the view mode, the context menu, the dialogs it opens and whether an
//! AI generation runs. Reset at every set-up of the page.

import { create } from "zustand";
import { useEditorStateStore } from "@app/stores/editorState";
import { noteMapChanged } from "./mapChanges";

/** Map or outline. */
export type EditorMode = "map" | "outline";

/** The page's state. */
export interface EditorPageState {
  mode: EditorMode;
  contextMenu: { open: boolean; x: number; y: number };
  insertDialogOpen: boolean;
  aiDialogOpen: boolean;
  aiRunning: boolean;
}

const initial: EditorPageState = {
  mode: "map",
  contextMenu: { open: false, x: 0, y: 0 },
  insertDialogOpen: false,
  aiDialogOpen: false,
  aiRunning: false,
};

/** The page's state store. */
export const useEditorPage = create<EditorPageState>()(() => ({ ...initial }));

/** Back to the state of a fresh set-up. */
export function resetEditorPage(): void {
  useEditorPage.setState({ ...initial, contextMenu: { ...initial.contextMenu } });
}

/** Opens the context menu at window coordinates. */
export function openContextMenu(x: number, y: number): void {
  useEditorPage.setState({ contextMenu: { open: true, x, y } });
}

/** Closes the context menu, keeping its place. */
export function closeContextMenu(): void {
  const { contextMenu } = useEditorPage.getState();
  if (contextMenu.open) useEditorPage.setState({ contextMenu: { ...contextMenu, open: false } });
}

/**
 * Switches the view. The outline needs a row to type into, so an empty root gets one child (in
 * editing), which marks the map unsaved.
 */
export function setMode(mode: EditorMode): void {
  if (mode === "outline") {
    const { zti } = useEditorStateStore.getState();
    const root = zti?.nodeData;
    if (zti && root && Array.isArray(root.children) && root.children.length === 0) {
      try {
        void zti.addChild(zti.findEle(root.id));
        noteMapChanged();
      } catch (error) {
        console.error("Failed to add a first child for the outline", error);
      }
    }
  }
  useEditorPage.setState({ mode });
}

/** Map to outline and back. */
export function toggleMode(): void {
  setMode(useEditorPage.getState().mode === "map" ? "outline" : "map");
}
