//! Writing the open map to a file the user chooses: JSON, PNG, JPEG, WEBP, Markdown or PDF.

import type { MapData, NodeObj } from "@engine/types";
import type { Zentrove } from "@engine/Zentrove";
import * as fs from "@app/shell/fs";
import { logError } from "@app/shell/core";
import { isLocalImage } from "@app/library/paths";
import { toast } from "@app/start/toast";
import { saveDialog } from "@app/shell/dialog";
import { nextTask } from "./slices";
import { renderMapImage } from "./mapImage";
import { pdfOfPng } from "./pdfOfPng";
import { exportFileName } from "./exportName";
import { claimExportRun } from "@app/stores/exportRun";

export { pngSize } from "./pdfOfPng";

/** The formats the menu offers before "PDF", in order. */
export const exportFormats = ["JSON", "PNG", "JPEG", "WEBP", "Markdown"] as const;

/** A format name. */
export type ExportFormat = (typeof exportFormats)[number] | "PDF";

/** What the caller hands an export. */
export interface ExportOptions {
  zti: Zentrove;
  /** The map's name (its root topic): the suggested file's name once made one a file can hold. */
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

/** The exports run so far: each owns a toast id of its own. */
let exportsRun = 0;

/** The export's toast: shown at once, told how far the work is, and ended by whatever ends the export. */
interface ExportToast {
  /** How far the picture is, from 0 to 1: shown a step of 5 % at a time. */
  progress(fraction: number): void;
  /** Replaces the toast by the outcome, or takes it away (no outcome: the user cancelled). */
  end(outcome?: { kind: "success" | "error"; text: string }): void;
}

function exportToast(t: ExportOptions["t"]): ExportToast {
  // An id of its own: a toast raised with the id of one that is leaving goes with it.
  const id = `export-${++exportsRun}`;
  let shown = 0;
  let ended = false;
  // It stays until it is replaced, however long a step reports nothing. No spinner: an animation
  // would have the page draw frames all through the picture's work.
  const running = (text: string) => toast.info(text, { id, duration: Infinity });
  running(t("export.generating"));
  return {
    progress(fraction) {
      const percent = Math.floor(fraction * 20) * 5;
      if (ended || percent <= shown || percent >= 100) return;
      shown = percent;
      running(`${t("export.generating")} ${percent}%`);
    },
    end(outcome) {
      if (ended) return;
      ended = true;
      if (!outcome) toast.dismiss(id);
      else toast[outcome.kind](outcome.text, { id });
    },
  };
}

async function render(format: ExportFormat, options: ExportOptions, onProgress: (fraction: number) => void): Promise<Uint8Array> {
  const { zti } = options;
  const watermarkEnabled = options.watermarkEnabled ?? true;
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

/**
 * Resolves once the toast host has put a toast just raised into the page, and the page has had its
 * turn to draw it: the host renders in a timer of its own, which could otherwise run only after the
 * picture's first steps (its pauses are messages, not timers).
 */
async function toastDrawn(): Promise<void> {
  // Timers of one delay run in the order they were set: the host's goes first.
  await new Promise((resolve) => setTimeout(resolve, 0));
  await nextTask();
}

/**
 * Runs one export to the end, reporting its progress, success and failure itself in one toast.
 * One export runs at a time: while one runs (its save dialog included) another is not started.
 */
export async function exportMap(format: ExportFormat | string, options: ExportOptions): Promise<void> {
  const release = claimExportRun(format);
  if (!release) {
    console.warn(`Export of ${format} not started: another export is running`);
    return;
  }
  try {
    await runExport(format, options);
  } finally {
    release();
  }
}

async function runExport(format: string, options: ExportOptions): Promise<void> {
  const shown = exportToast(options.t);
  try {
    await toastDrawn();
    const bytes = await render(format as ExportFormat, options, (fraction) => shown.progress(fraction));
    const ext = format.toLowerCase();
    const path = await saveDialog({ defaultPath: exportFileName(options.fileName, format), filters: [{ name: `${format} files`, extensions: [ext] }] });
    if (!path) return;
    await fs.writeFile(path, bytes);
    shown.end({ kind: "success", text: options.t("export.success") });
  } catch (error) {
    const described = JSON.stringify(error instanceof Error ? error.message : error);
    logError(`Export failed:${described}`);
    shown.end({ kind: "error", text: `${options.t("error.general")}${described}` });
  } finally {
    shown.end();
  }
}
