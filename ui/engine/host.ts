//! What the engine and its views expect of the editor application, with defaults so that
//! the engine runs on its own (dev page, tests, previews). The editor provides the real ones.
import type { NodeObj, Arrow, Summary } from "./types";

/** Renders a topic's or label's text to HTML (the result is sanitised before use). */
export type MarkdownRenderer = (text: string, obj?: NodeObj | Arrow | Summary) => string;

/** Maps an image address to the address actually loaded. */
export type ImageProxy = (url: string) => string;

/** The open map file as the editor keeps it. */
export interface MapFileRecord {
  id: string;
  content: unknown;
  createdAt: number | string;
  updatedAt: number | string;
  source?: string;
  cloudId?: string;
}

/** The fields of the editor's state that the engine's history and outline read and write. */
export interface EditorStateFields {
  file: MapFileRecord | null;
  isUnsaved: boolean;
  undoDepth: number;
  redoDepth: number;
  historyReady: boolean;
  isZtiReady: boolean;
}

/** The editor's state with its actions, read synchronously. */
export interface EditorState extends EditorStateFields {
  setIsUnsaved(flag: boolean): void;
  setHistoryDepth(undoDepth: number, redoDepth: number): void;
  setHistoryReady(flag: boolean): void;
}

/** A store of the editor's state: read it, and be told of every change. */
export interface EditorStateStoreLike {
  getState(): EditorState;
  subscribe(listener: (state: EditorState) => void): () => void;
}

/** The translation function: "namespace.key" to the text in the interface language. */
export type Translate = (key: string) => string;

/** Props of the editor's scroll container. */
export interface ScrollAreaProps {
  className?: string;
  scrollbars?: "vertical" | "horizontal" | "both";
  children?: unknown;
}

/** The services the editor hands the engine's history and outline view. */
export interface EditorServices {
  markdown?: MarkdownRenderer;
  imageProxy?: ImageProxy;
  editorStateStore: EditorStateStoreLike;
  t: Translate;
}

/** A small in-memory editor state store: actions replace fields and notify at once. */
export function createEditorStateStore(initial: Partial<EditorStateFields> = {}): EditorStateStoreLike {
  const listeners = new Set<(s: EditorState) => void>();
  let state: EditorState;
  const set = (patch: Partial<EditorStateFields>) => {
    state = { ...state, ...patch };
    for (const l of Array.from(listeners)) l(state);
  };
  state = {
    file: null,
    isUnsaved: false,
    undoDepth: 0,
    redoDepth: 0,
    historyReady: false,
    isZtiReady: false,
    ...initial,
    setIsUnsaved: (flag) => set({ isUnsaved: flag }),
    setHistoryDepth: (undoDepth, redoDepth) => set({ undoDepth, redoDepth }),
    setHistoryReady: (flag) => set({ historyReady: flag }),
  };
  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** English texts of the keys the engine's views use. */
export const ENGLISH_TEXTS: Readonly<Record<string, string>> = {
  "outliner.menuTitle": "Actions",
  "outliner.outdent": "Outdent",
  "outliner.indent": "Indent",
  "outliner.delete": "Delete",
  "outliner.zoomInAndDrag": "Zoom In and Drag",
  "outliner.untitled": "Untitled",
  "mindmap.newTopic": "New Topic",
};

/** Translation without the editor: the English text, or the key itself. */
export const defaultTranslate: Translate = (key) => ENGLISH_TEXTS[key] ?? key;

let services: EditorServices = { editorStateStore: createEditorStateStore(), t: defaultTranslate };

/** The editor services in use (the defaults until the editor provides its own). */
export function getEditorServices(): EditorServices {
  return services;
}

/** Lets the editor replace some or all services; answers a function that restores the previous ones. */
export function provideEditorServices(patch: Partial<EditorServices>): () => void {
  const previous = services;
  services = { ...services, ...patch };
  return () => {
    services = previous;
  };
}
