//! Hands import, export and the map picture renderer to the editor and the pages: the top menu's
//! Export submenu and Copy Screenshot, the minimap's overview, and the import dialog with the action
//! that opens it.

import { registerAction } from "@app/actions/index";
import { registerEditorSlot, type EditorSlots } from "@app/editor/slots";
import { registerOverlay } from "@app/start/registry";
import { exportFormats, exportMap } from "./exportMap";
import { unzipSync } from "fflate";
import * as mapImage from "./mapImage";
import { copiedStyleProperties } from "./copiedStyles";
import { importMapList, readImportFiles } from "./importMaps";
import { elementToDataUrl, renderMapImage } from "./mapImage";
import { IMPORT_ACTION, ImportDialogHost, openImportDialog } from "./importDialogHost";

/** The editor's view of the exporter. */
export const editorExporter: EditorSlots["exporter"] = {
  formats: exportFormats,
  exportMap: (format, request) => exportMap(format, request),
};

/** The editor's view of the map picture renderer. */
export const editorPictures: EditorSlots["pictures"] = {
  renderMapPng: (zti, { scale, watermark }) => renderMapImage(zti, "png", { scale, watermarkEnabled: watermark }),
  elementToDataUrl: (element, { type, quality, backgroundColor, width, height, pixelRatio, filter }) =>
    elementToDataUrl(element, type, { quality, backgroundColor, width, height, scale: pixelRatio, filter }),
};

/** Fills the editor's "exporter" and "pictures" slots, mounts the import dialog and registers its action. */
export function registerImportExport(): () => void {
  const undo = [
    registerEditorSlot("exporter", editorExporter),
    registerEditorSlot("pictures", editorPictures),
    registerOverlay({ id: "import-dialog", component: ImportDialogHost }),
    registerAction({ name: IMPORT_ACTION, labelKey: "mindmap.importMap", perform: () => openImportDialog() }),
  ];
  return () => undo.forEach((f) => f());
}

declare global {
  interface Window {
    /** The map picture renderer, for browser tests of builds other than the production one. */
    __zentroveMapImage?: typeof mapImage & { copiedStyleProperties: typeof copiedStyleProperties };
    /** The file import's steps and the bare unzip, for benchmarks of builds other than the production one. */
    __zentroveImport?: { readImportFiles: typeof readImportFiles; importMapList: typeof importMapList; unzipSync: typeof unzipSync };
  }
}
if (import.meta.env.MODE !== "production" && typeof window !== "undefined") {
  window.__zentroveMapImage = { ...mapImage, copiedStyleProperties };
  window.__zentroveImport = { readImportFiles, importMapList, unzipSync };
}
