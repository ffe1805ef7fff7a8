//! The open map's state: its engine, file, selection and view flags. Three flags are stored under
//! "zentrove-editor-state"; the rest lives as long as the page.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { flag, persistOptions } from "./persist";
import type { MapFile, NodeObj } from "@app/library/types";
import type { Zentrove } from "@engine/Zentrove";
import { storageKeys } from "@app/storageKeys";

/** The engine instance of the map on screen. */
export type EngineInstance = Zentrove;

/** The open map's look as the side panel shows it, read from its engine. */
export interface MapStyle {
  /** The engine theme's name; empty when the theme has none. */
  theme: string;
  /** The branch style key; "default" when the map names none. */
  branchStyle: string;
  /** The global text colour; empty when none. */
  textColor: string;
  /** The map's font id; "default" when none. */
  fontId: string;
  compact: boolean;
}

/** The editor state's fields. */
export interface EditorStateFields {
  zti: EngineInstance | null;
  isZtiReady: boolean;
  file: MapFile | null;
  currentNode: NodeObj | null;
  currentNodes: NodeObj[];
  useMiniMap: boolean;
  nodeMenuCollapsed: boolean;
  searchOpen: boolean;
  /** Counts the asks to show the search bar; each one puts the keyboard into its box, also when it is shown already. */
  searchFocusRequest: number;
  shortcutsDialogOpen: boolean;
  hasSeenShortcutsDialog: boolean;
  currentSummary: unknown | null;
  currentArrow: unknown | null;
  isUnsaved: boolean;
  currentFont: string;
  /** The open map's look, following its engine; null without an engine. */
  mapStyle: MapStyle | null;
  undoDepth: number;
  redoDepth: number;
  historyReady: boolean;
}

/** The editor state with its actions. */
export interface EditorState extends EditorStateFields {
  setZti: (zti: EngineInstance | null) => void;
  setIsZtiReady: (ready: boolean) => void;
  setFile: (file: MapFile | null) => void;
  setCurrentNodes: (nodes: NodeObj[]) => void;
  toggleUseMiniMap: () => void;
  setNodeMenuCollapsed: (collapsed: boolean) => void;
  toggleNodeMenuCollapsed: () => void;
  toggleSearchOpen: () => void;
  setSearchOpen: (open: boolean) => void;
  setShortcutsDialogOpen: (open: boolean) => void;
  setHasSeenShortcutsDialog: (seen: boolean) => void;
  setCurrentSummary: (summary: unknown | null) => void;
  setCurrentArrow: (arrow: unknown | null) => void;
  setIsUnsaved: (unsaved: boolean) => void;
  setCurrentFont: (font: string) => void;
  setMapStyle: (style: MapStyle | null) => void;
  setHistoryDepth: (undoDepth: number, redoDepth: number) => void;
  setHistoryReady: (ready: boolean) => void;
}

type Stored = Pick<EditorStateFields, "nodeMenuCollapsed" | "useMiniMap" | "hasSeenShortcutsDialog">;

/** The editor state store. */
export const useEditorStateStore = create<EditorState>()(
  persist(
    (set) => ({
      zti: null,
      isZtiReady: false,
      file: null,
      currentNode: null,
      currentNodes: [],
      useMiniMap: false,
      nodeMenuCollapsed: false,
      searchOpen: false,
      searchFocusRequest: 0,
      shortcutsDialogOpen: false,
      hasSeenShortcutsDialog: false,
      currentSummary: null,
      currentArrow: null,
      isUnsaved: false,
      currentFont: "default",
      mapStyle: null,
      undoDepth: 0,
      redoDepth: 0,
      historyReady: false,
      setZti: (zti) => set({ zti }),
      setIsZtiReady: (isZtiReady) => set({ isZtiReady }),
      setFile: (file) => set({ file }),
      setCurrentNodes: (nodes) => set({ currentNodes: nodes, currentNode: nodes.length === 1 ? nodes[0] : null }),
      toggleUseMiniMap: () => set((s) => ({ useMiniMap: !s.useMiniMap })),
      setNodeMenuCollapsed: (nodeMenuCollapsed) => set({ nodeMenuCollapsed }),
      toggleNodeMenuCollapsed: () => set((s) => ({ nodeMenuCollapsed: !s.nodeMenuCollapsed })),
      toggleSearchOpen: () => set((s) => (s.searchOpen ? { searchOpen: false } : { searchOpen: true, searchFocusRequest: s.searchFocusRequest + 1 })),
      setSearchOpen: (searchOpen) => set((s) => (searchOpen ? { searchOpen, searchFocusRequest: s.searchFocusRequest + 1 } : { searchOpen })),
      setShortcutsDialogOpen: (shortcutsDialogOpen) => set({ shortcutsDialogOpen }),
      setHasSeenShortcutsDialog: (hasSeenShortcutsDialog) => set({ hasSeenShortcutsDialog }),
      setCurrentSummary: (currentSummary) => set({ currentSummary }),
      setCurrentArrow: (currentArrow) => set({ currentArrow }),
      setIsUnsaved: (isUnsaved) => set({ isUnsaved }),
      setCurrentFont: (currentFont) => set({ currentFont }),
      setMapStyle: (mapStyle) => set({ mapStyle }),
      setHistoryDepth: (undoDepth, redoDepth) => set({ undoDepth, redoDepth }),
      setHistoryReady: (historyReady) => set({ historyReady }),
    }),
    persistOptions<EditorState, Stored>(storageKeys.editorState, { nodeMenuCollapsed: flag, useMiniMap: flag, hasSeenShortcutsDialog: flag }),
  ),
);

/** The engine of the map on screen now, or null. */
export function getEditorInstance(): EngineInstance | null {
  return useEditorStateStore.getState().zti;
}

/** The engine once the editor has loaded its map; rejects after `timeoutMs`. */
export function waitForEditor(timeoutMs = 10000): Promise<EngineInstance> {
  const now = useEditorStateStore.getState();
  if (now.isZtiReady && now.zti) return Promise.resolve(now.zti);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      unsubscribe();
      reject(new Error("Timeout waiting for mindmap editor to be ready"));
    }, timeoutMs);
    const unsubscribe = useEditorStateStore.subscribe((s) => {
      if (s.isZtiReady && s.zti) {
        clearTimeout(timer);
        unsubscribe();
        resolve(s.zti);
      }
    });
  });
}
