//! Writing the open map to a file the user chooses: JSON, PNG, JPEG, WEBP, Markdown or PDF.

import type { MapData, NodeObj } from "@engine/types";
import type { Zentrove } from "@engine/Zentrove";
import * as fs from "@app/shell/fs";
import { logError } from "@app/shell/core";
import { isLocalImage } from "@app/library/paths";
import { toast } from "@app/start/toast";
import { saveDialog } from "@app/shell/dialog";
import { EXPORT_TOAST_ID } from "@app/editor/slots";
import { renderMapImage } from "./mapImage";
import { pdfOfPng } from "./pdfOfPng";

export { pngSize } from "./pdfOfPng";

/** The formats the menu offers before "PDF", in order. */
export const exportFormats = ["JSON", "PNG", "JPEG", "WEBP", "Markdown"] as const;

/** A format name. */
export type ExportFormat = (typeof exportFormats)[number] | "PDF";

/** What the caller hands an export. */
export interface ExportOptions {
  zti: Zentrove;
  /** Base name of the suggested file. */
  fileName: string;
  t: (key: string) => string;
  watermarkEnabled?: boolean;
}

/** A copy of the map data whose nodes carry no local images; the given data is not changed. */
export function stripLocalImages<T extends Partial<MapData>>(data: T): T {
  const copyNode = (node: NodeObj): NodeObj => {
    const out: NodeObj = { ...node };
    if (out.image && isLocalImage(out.image.url)) delete out.image;
    if (Array.isArray(node.children)) out.children = node.children.map(copyNode);
    return out;
  };
  const copy = { ...data };
  if (data.nodeData) copy.nodeData = copyNode(data.nodeData);
  return copy;
}

/** The indented outline of the node and its subtree, optionally marking where new topics belong. */
export function toMarkdownOutline(node: NodeObj, target?: { id: string } | null): string {
  let out = "";
  const walk = (n: NodeObj, depth: number) => {
    out += `${"  ".repeat(depth)}- ${n.topic}${target && n.id === target.id ? " <- You Should Insert Sub-Node Here" : ""}\n`;
    for (const child of n.children ?? []) walk(child, depth + 1);
  };
  walk(node, 0);
  return out;
}

const blobBytes = async (blob: Blob) => new Uint8Array(await blob.arrayBuffer());

/** Shows how far a picture is, in the toast that announced the export, a step of 5 % at a time. */
function progressToast(options: ExportOptions): (fraction: number) => void {
  let shown = 0;
  return (fraction) => {
    const percent = Math.floor(fraction * 20) * 5;
    if (percent <= shown || percent >= 100) return;
    shown = percent;
    toast.info(`${options.t("export.generating")} ${percent}%`, { id: EXPORT_TOAST_ID });
  };
}

async function render(format: ExportFormat, options: ExportOptions): Promise<Uint8Array> {
  const { zti } = options;
  const watermarkEnabled = options.watermarkEnabled ?? true;
  const onProgress = progressToast(options);
  if (format === "PDF") {
    zti.clearSelection();
    return pdfOfPng(await blobBytes(await renderMapImage(zti, "png", { scale: 2, watermarkEnabled, onProgress })));
  }
  if (!(exportFormats as readonly string[]).includes(format)) throw new Error(`Export method for ${format} not found`);
  if (format === "JSON") return new TextEncoder().encode(JSON.stringify(stripLocalImages(zti.getData()), null, 2));
  if (format === "Markdown") return new TextEncoder().encode(toMarkdownOutline(zti.getData().nodeData));
  zti.clearSelection();
  const kind = format.toLowerCase() as "png" | "jpeg" | "webp";
  return blobBytes(await renderMapImage(zti, kind, { scale: 2, watermarkEnabled, onProgress }));
}

/** Runs one export to the end, reporting success and failure itself. */
export async function exportMap(format: ExportFormat | string, options: ExportOptions): Promise<void> {
  try {
    const bytes = await render(format as ExportFormat, options);
    const ext = format.toLowerCase();
    const path = await saveDialog({ defaultPath: `${options.fileName}.${ext}`, filters: [{ name: `${format} files`, extensions: [ext] }] });
    if (!path) return;
    await fs.writeFile(path, bytes);
    toast.success(options.t("export.success"));
  } catch (error) {
    const described = JSON.stringify(error instanceof Error ? error.message : error);
    logError(`Export failed:${described}`);
    toast.error(`${options.t("error.general")}${described}`);
  }
}
