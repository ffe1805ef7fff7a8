//! What the AI feature plugs into the application: the editor's "AI Create" bar and its document
//! generation, the document-to-map dialog on every page and the action that opens it.

import "./ai.css";
import type { Feature } from "@app/start/registry";
import type { Action } from "@app/actions/registry";
import { registerEditorSlot } from "@app/editor/slots";
import { AiCreateDialog } from "./AiCreateDialog";
import { DocToMapOverlay } from "./DocToMapDialog";
import { openDocToMap } from "./docToMapState";
import { generateFromDocument } from "./generateFromDocument";

/** What the opener may hand the action. */
export interface OpenDocToMapArgs {
  /** Runs once when the dialog closes (the library reloads its list). */
  onClose?: () => void;
}

/** Opens "AI from Doc" (the library page's button runs it). */
export const openDocToMapAction: Action<OpenDocToMapArgs | undefined, void> = {
  name: "ai.openDocToMap",
  labelKey: "mindmap.docAiMap",
  perform: (args) => openDocToMap(typeof args?.onClose === "function" ? args.onClose : undefined),
};

/** The AI feature. */
export const feature: Feature = {
  overlays: [{ id: "ai.docToMap", component: DocToMapOverlay }],
  actions: [openDocToMapAction as Action<never, unknown>],
  setup: () => {
    registerEditorSlot("aiCreateDialog", AiCreateDialog);
    registerEditorSlot("generateFromDocument", generateFromDocument);
  },
};
