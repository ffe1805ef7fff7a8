//! The overview picture of the whole map at the lower left, with the visible part as a rectangle
//! that can be dragged to pan the map.

import { useEffect, useRef, useState } from "react";
import { useEditorStateStore } from "@app/stores/editorState";
import type { Zentrove } from "@engine/Zentrove";
import { getEditorSlot } from "./slots";

/** The picture box's size inside the frame, as the rectangle formula takes it. */
export const MINIMAP_SIZE = 240;
const PICTURE_DELAY_MS = 500;
const RECT_DELAY_MS = 200;

/** A box in pixels. */
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The viewport rectangle for the node layer's window box and the container's size. */
export function viewportRect(nodes: Box, container: { width: number; height: number }, size = MINIMAP_SIZE) {
  const { x, y, width: w, height: h } = nodes;
  if (w > h) {
    const k = size / w;
    return { k, width: k * container.width, height: k * container.height, top: (size - h * k) / 2 - k * y, left: -k * x };
  }
  const k = size / h;
  return { k, width: k * container.width, height: k * container.height, top: -k * y, left: (size - w * k) / 2 - k * x };
}

// The engine's own boxes and the branch lines; text, pictures, icons, tags, links, arrows and labels are left out.
function keepInPicture(element: Element): boolean {
  const name = (element as HTMLElement).className;
  if (typeof name === "string" && name.startsWith("zt-")) return true;
  const tag = element.tagName.toLowerCase();
  return tag === "svg" || tag === "path";
}

/** A JPEG of the engine's node layer: boxes and lines only. */
export async function getImg(zt: Zentrove): Promise<string> {
  const pictures = getEditorSlot("pictures");
  const nodes = zt.nodes;
  const background = zt.theme?.cssVar?.["--bgcolor"];
  let url: string;
  if (pictures) {
    url = await pictures.elementToDataUrl(nodes, {
      type: "jpeg",
      quality: 0.1,
      backgroundColor: background,
      width: nodes.offsetWidth,
      height: nodes.offsetHeight,
      pixelRatio: window.devicePixelRatio,
      filter: keepInPicture,
    });
  } else {
    url = drawBoxes(zt, background);
  }
  console.log("getImg, this is a very expensive operation");
  return url;
}

// Without the map picture renderer, the topics' boxes are drawn as they lie on the node layer.
function drawBoxes(zt: Zentrove, background: string | undefined): string {
  const nodes = zt.nodes;
  const frame = nodes.getBoundingClientRect();
  const width = Math.max(1, nodes.offsetWidth);
  const height = Math.max(1, nodes.offsetHeight);
  const sx = width / Math.max(1, frame.width);
  const sy = height / Math.max(1, frame.height);
  const canvas = document.createElement("canvas");
  const scale = Math.min(1, 600 / Math.max(width, height));
  canvas.width = Math.ceil(width * scale);
  canvas.height = Math.ceil(height * scale);
  const ctx = canvas.getContext("2d");
  if (!ctx) return "";
  ctx.fillStyle = background || "#fff";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  for (const tpc of nodes.querySelectorAll<HTMLElement>(".zt-tpc")) {
    const r = tpc.getBoundingClientRect();
    const style = getComputedStyle(tpc);
    ctx.fillStyle = style.backgroundColor && style.backgroundColor !== "rgba(0, 0, 0, 0)" ? style.backgroundColor : style.color;
    ctx.fillRect((r.left - frame.left) * sx * scale, (r.top - frame.top) * sy * scale, Math.max(1, r.width * sx * scale), Math.max(1, r.height * sy * scale));
  }
  return canvas.toDataURL("image/jpeg", 0.5);
}

/** The minimap; shown while `useMiniMap` is on and an engine exists. */
export function MiniMap({ zti }: { zti: Zentrove | null }) {
  const shown = useEditorStateStore((s) => s.useMiniMap);
  if (!zti || !shown) return null;
  return <MiniMapFrame zt={zti} />;
}

function MiniMapFrame({ zt }: { zt: Zentrove }) {
  const [picture, setPicture] = useState<string | null>(null);
  const rect = useRef<HTMLDivElement>(null);
  const ratio = useRef(1);
  const dragging = useRef<{ x: number; y: number } | null>(null);

  useEffect(() => {
    let pictureTimer: ReturnType<typeof setTimeout> | null = null;
    let rectTimer: ReturnType<typeof setTimeout> | null = null;
    let live = true;
    const refreshPicture = () => {
      if (pictureTimer) clearTimeout(pictureTimer);
      pictureTimer = setTimeout(() => {
        pictureTimer = null;
        if (!zt.nodes) return;
        getImg(zt)
          .then((url) => live && url && setPicture(url))
          .catch((error) => console.error("Failed to draw the minimap", error));
      }, PICTURE_DELAY_MS);
    };
    const refreshRect = () => {
      if (rectTimer) clearTimeout(rectTimer);
      rectTimer = setTimeout(() => {
        rectTimer = null;
        const el = rect.current;
        if (!el || !zt.nodes || !zt.container) return;
        const box = zt.nodes.getBoundingClientRect();
        const r = viewportRect(box, { width: zt.container.offsetWidth, height: zt.container.offsetHeight });
        ratio.current = r.k;
        el.style.width = `${r.width}px`;
        el.style.height = `${r.height}px`;
        el.style.top = `${r.top}px`;
        el.style.left = `${r.left}px`;
      }, RECT_DELAY_MS);
    };
    const onLinkDiv = () => {
      refreshPicture();
      refreshRect();
    };
    const onMove = () => {
      if (!dragging.current) refreshRect();
    };
    onLinkDiv();
    zt.bus.addListener("linkDiv", onLinkDiv);
    zt.bus.addListener("scale", refreshRect);
    zt.bus.addListener("move", onMove);
    return () => {
      live = false;
      if (pictureTimer) clearTimeout(pictureTimer);
      if (rectTimer) clearTimeout(rectTimer);
      zt.bus?.removeListener("linkDiv", onLinkDiv);
      zt.bus?.removeListener("scale", refreshRect);
      zt.bus?.removeListener("move", onMove);
    };
  }, [zt]);

  const moveRect = (dx: number, dy: number) => {
    const el = rect.current;
    if (!el) return;
    el.style.left = `${Math.trunc(parseFloat(el.style.left) || 0) + dx}px`;
    el.style.top = `${Math.trunc(parseFloat(el.style.top) || 0) + dy}px`;
    zt.move(-dx / ratio.current, -dy / ratio.current);
  };

  return (
    <div
      className="fixed bottom-4 left-16 z-30 h-64 w-64 select-none overflow-hidden rounded-[calc(var(--radius)-2px)] border-2 border-slate-50 p-2 dark:border-slate-500"
      style={{ background: zt.theme?.cssVar?.["--bgcolor"] }}
      onContextMenu={(e) => e.preventDefault()}
      data-testid="minimap"
    >
      <div
        className="relative h-full w-full"
        onMouseDown={(e) => {
          if (e.target !== e.currentTarget && e.target !== e.currentTarget.firstChild) return;
          const el = rect.current;
          if (!el) return;
          const frame = e.currentTarget.getBoundingClientRect();
          const left = e.clientX - frame.left - Math.trunc(el.offsetWidth) / 2;
          const top = e.clientY - frame.top - Math.trunc(el.offsetHeight) / 2;
          const dx = left - (parseFloat(el.style.left) || 0);
          const dy = top - (parseFloat(el.style.top) || 0);
          el.style.left = `${left}px`;
          el.style.top = `${top}px`;
          zt.move(-dx / ratio.current, -dy / ratio.current);
          dragging.current = { x: e.clientX, y: e.clientY };
        }}
      >
        <img src={picture ?? undefined} alt="" className="h-full w-full object-contain" style={{ opacity: picture ? 1 : 0 }} draggable={false} />
        <div
          ref={rect}
          className="hotzone absolute"
          style={{ background: "rgb(71 85 105)", opacity: 0.3 }}
          onMouseDown={(e) => {
            e.stopPropagation();
            dragging.current = { x: e.clientX, y: e.clientY };
          }}
          onMouseMove={(e) => {
            const at = dragging.current;
            if (!at) return;
            const dx = e.clientX - at.x;
            const dy = e.clientY - at.y;
            dragging.current = { x: e.clientX, y: e.clientY };
            moveRect(dx, dy);
          }}
          onMouseUp={() => (dragging.current = null)}
          onMouseLeave={() => (dragging.current = null)}
        />
      </div>
    </div>
  );
}
