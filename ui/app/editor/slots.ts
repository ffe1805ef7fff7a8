//! Where later editor features plug into the editor page. Each slot is empty until its module
//! registers a value; the page, the top menu and the tool buttons show nothing for an empty slot, so
//! a feature that has not landed never looks as if it worked.
//!
//! A module registers once when it loads (`registerEditorSlot("sidePanel", NodeMenu)`); the answer
//! takes the registration back. Components read a slot with `useEditorSlot`, code with `getEditorSlot`.

import { useSyncExternalStore, type ComponentType } from "react";
import type { MarkdownRenderer } from "@engine/host";
import type { Zentrove } from "@engine/Zentrove";
import type { NodeObj } from "@app/library/types";

/** Props of the dialogs that the page opens and closes. */
export interface EditorDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** Props of the AI create dialog. */
export interface AiCreateDialogProps extends EditorDialogProps {
  currentNode: NodeObj | null;
  zti: Zentrove | null;
}

/** What the export menu hands the exporter. */
export interface ExportRequest {
  zti: Zentrove;
  /** The map's name, its root topic (possibly empty): the exporter makes the file name of it. */
  fileName: string;
  t: (key: string) => string;
  watermarkEnabled: boolean;
}

/** One font the Font submenu can offer. */
export interface FontChoice {
  id: string;
  label: string;
}

/** The font manager's part of the editor. */
export interface EditorFonts {
  /** Loads the map's font (or "default") into the engine and sets `currentFont`; failures are only logged. */
  restoreMapFont(zti: Zentrove, fontId: string | undefined): Promise<void>;
  /** Switches the open map's font and marks it unsaved. */
  switchMapFont(zti: Zentrove, fontId: string): Promise<void>;
  /**
   * Every font, presets first. `force` reads the fonts folder again instead of the manager's cached
   * list, so that a font file added while the editor is open is listed.
   */
  listAllFonts(force: boolean): Promise<FontChoice[]>;
  /** The ids of the installed fonts; `force` as for `listAllFonts`. */
  listInstalledFontIds(force: boolean): Promise<string[]>;
}

/** Options of a rendered element picture. */
export interface ElementPictureOptions {
  type: "png" | "jpeg" | "webp";
  quality?: number;
  backgroundColor?: string;
  width?: number;
  height?: number;
  pixelRatio?: number;
  /** Keeps an element (and what it holds) in the picture when it answers true. */
  filter?: (element: Element) => boolean;
}

/** The map picture renderer's part of the editor. */
export interface MapPictures {
  /** The map as a PNG blob for the clipboard (Copy Screenshot). */
  renderMapPng(zti: Zentrove, options: { scale: number; watermark: boolean }): Promise<Blob>;
  /** A picture of any element as a data URL (the minimap's overview). */
  elementToDataUrl(element: HTMLElement, options: ElementPictureOptions): Promise<string>;
}

/** The slots and what each holds. */
export interface EditorSlots {
  /** Topic, label and note text to sanitised HTML; given to the engine when it is created. */
  markdown: MarkdownRenderer;
  /** The side panel beside the map area. */
  sidePanel: ComponentType;
  /** The shortcuts dialog (open state is the store's `shortcutsDialogOpen`). */
  shortcutsDialog: ComponentType<EditorDialogProps>;
  /** The insert dialog (Ctrl+J). */
  insertDialog: ComponentType<EditorDialogProps>;
  /** The first-use tutorial, shown in map mode. */
  tutorial: ComponentType<{ zti: Zentrove | null }>;
  /** The AI create dialog of the context menu's "AI Create". */
  aiCreateDialog: ComponentType<AiCreateDialogProps>;
  /**
   * Turns pending Markdown into the map being opened; ends by switching editing back on. Calls
   * `onStarted` once the model's answer has begun to arrive, and answers whether it ever did: a run
   * that could not start (no model, not signed in) leaves the pending document to its caller.
   */
  generateFromDocument: (markdown: string, zti: Zentrove, signal: AbortSignal, onStarted?: () => void) => Promise<{ started: boolean }>;
  /** Fonts of the map: restored on load, switched from the Font submenu. */
  fonts: EditorFonts;
  /** The export formats in menu order and the exporter, which runs one export at a time (`useExportRunStore`). */
  exporter: { formats: readonly string[]; exportMap(format: string, request: ExportRequest): Promise<void> };
  /** Map pictures: Copy Screenshot and the minimap. */
  pictures: MapPictures;
}

/** A slot's name. */
export type EditorSlotName = keyof EditorSlots;

const values = new Map<EditorSlotName, unknown>();
const listeners = new Set<() => void>();
let version = 0;

function changed(): void {
  version += 1;
  for (const listener of [...listeners]) listener();
}

/** Fills a slot (replacing what was there); the answer empties it again if it still holds this value. */
export function registerEditorSlot<K extends EditorSlotName>(name: K, value: EditorSlots[K]): () => void {
  values.set(name, value);
  changed();
  return () => {
    if (values.get(name) === value) {
      values.delete(name);
      changed();
    }
  };
}

/** What a slot holds now, or undefined. */
export function getEditorSlot<K extends EditorSlotName>(name: K): EditorSlots[K] | undefined {
  return values.get(name) as EditorSlots[K] | undefined;
}

/** What a slot holds, redrawing the caller when it changes. */
export function useEditorSlot<K extends EditorSlotName>(name: K): EditorSlots[K] | undefined {
  useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    () => version,
  );
  return getEditorSlot(name);
}

/** Empties every slot (tests). */
export function clearEditorSlots(): void {
  values.clear();
  changed();
}
