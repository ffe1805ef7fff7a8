//! Image files dropped from the system onto the map become the picture of the selected node.

import { useEffect, useRef, useState } from "react";
import i18next from "i18next";
import { resolveLocalImageUrl, saveMapImage } from "@app/library/paths";
import { useEditorStateStore } from "@app/stores/editorState";
import { toast } from "@app/start/toast";
import type { EditorMode } from "./pageState";

/** File name extensions the drop accepts, in lower case. */
export const droppableImageTypes = ["png", "jpg", "jpeg", "gif", "bmp", "webp", "svg"] as const;

/** The widest a dropped picture is shown, in CSS pixels. */
export const DROPPED_IMAGE_MAX_WIDTH = 200;

const t = (key: string) => (i18next.isInitialized ? i18next.t(key) : key);

/** The extension of a file name in lower case, empty without a point. */
export function fileExtension(name: string): string {
  const at = name.lastIndexOf(".");
  return at < 0 ? "" : name.slice(at + 1).toLowerCase();
}

/** The shown size of a picture: at most 200 wide, the ratio kept (not rounded). */
export function droppedImageSize(naturalWidth: number, naturalHeight: number): { width: number; height: number } {
  const width = Math.min(naturalWidth, DROPPED_IMAGE_MAX_WIDTH);
  return { width, height: (naturalHeight * width) / naturalWidth };
}

function loadPicture(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("image did not load"));
    img.src = url;
  });
}

/** Stores a dropped file in the map's image folder and puts it on the first selected node. */
export async function handleDroppedFile(file: File, mapId: string): Promise<void> {
  const zt = useEditorStateStore.getState().zti;
  if (!zt) return;
  if (!zt.currentNodes || zt.currentNodes.length === 0) {
    toast.info(t("imageSelector.selectNodeFirst"));
    return;
  }
  if (!(droppableImageTypes as readonly string[]).includes(fileExtension(file.name))) {
    toast.error(t("imageSelector.unsupportedFormat"));
    return;
  }
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const url = await saveMapImage(mapId, bytes, file.name, file.type);
    let img: HTMLImageElement;
    try {
      img = await loadPicture(resolveLocalImageUrl(url));
    } catch {
      toast.error(t("imageSelector.failedToLoadImage"));
      return;
    }
    // The selection may have changed meanwhile: the picture goes to whatever is first now.
    const live = useEditorStateStore.getState().zti;
    const target = live?.currentNodes?.[0];
    if (!live || !target) return;
    const size = droppedImageSize(img.naturalWidth, img.naturalHeight);
    await live.reshapeNode(target, { image: { url, ...size } });
    useEditorStateStore.getState().setCurrentNodes([{ ...target.nodeObj }]);
    toast.success(t("imageSelector.imageInserted"));
  } catch (error) {
    console.error("Failed to handle dropped image:", error);
    toast.error(t("error.general"));
  }
}

const carriesFiles = (e: DragEvent) => !!e.dataTransfer && Array.from(e.dataTransfer.types ?? []).includes("Files");

/** Takes file drops on the page in map mode; answers whether a file drag is over the page. */
export function useImageDrop(mode: EditorMode, getCurrentMapId: () => string): boolean {
  const [isDragOver, setDragOver] = useState(false);
  const modeNow = useRef(mode);
  modeNow.current = mode;
  useEffect(() => {
    if (mode !== "map") setDragOver(false);
  }, [mode]);
  useEffect(() => {
    const onOver = (e: DragEvent) => {
      if (modeNow.current !== "map" || !carriesFiles(e)) return;
      e.preventDefault();
      setDragOver(true);
    };
    const onLeave = (e: DragEvent) => {
      if (!e.relatedTarget) setDragOver(false);
    };
    const onDrop = (e: DragEvent) => {
      const files = e.dataTransfer?.files;
      if (modeNow.current !== "map" || !files || files.length === 0) return;
      e.preventDefault();
      setDragOver(false);
      void handleDroppedFile(files[0], getCurrentMapId());
    };
    document.addEventListener("dragover", onOver);
    document.addEventListener("dragleave", onLeave);
    document.addEventListener("drop", onDrop);
    return () => {
      document.removeEventListener("dragover", onOver);
      document.removeEventListener("dragleave", onLeave);
      document.removeEventListener("drop", onDrop);
    };
  }, [getCurrentMapId]);
  return isDragOver;
}
export { useImageDrop as watchImageDrop };
