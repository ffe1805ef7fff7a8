//! The drawn map as a raster image: the node layer cloned with its computed styles inline
//! (styleCopy.ts), placed in an SVG foreignObject, drawn on a canvas a band at a time
//! (bandPainter.ts) and encoded (webpFallback.ts for JPEG and WEBP); with room for labels, the
//! map's background, its font inline (fontInlining.ts) and an optional watermark.

import watermarkLogo from "@assets/icon.png?inline";
import type { MapMeta } from "@engine/types";
import type { Zentrove } from "@engine/Zentrove";
import { BandPainter, type BandOptions } from "@app/io/bandPainter";
import { readColour } from "@app/io/colour";
import { inlineFontFace, pictureFontCss } from "@app/io/fontInlining";
import { SLICE_MS, nextTask } from "@app/io/slices";
import { keepsOneLine, retrying, styledClone, type CopyOptions } from "@app/io/styleCopy";
import { encodedLossy } from "@app/io/webpFallback";

/** Options of the element renderer. */
export interface RenderOptions extends CopyOptions, BandOptions {
  width?: number;
  height?: number;
  scale?: number;
  quality?: number;
  onClone?: (clone: HTMLElement) => void;
  onHost?: (host: HTMLElement) => void;
}

/** Image formats. */
export type ImageFormat = "png" | "jpeg" | "webp";

/** Replaces the sources of the images below the element by data URLs; failures keep the old source. */
export async function inlineImages(host: Element): Promise<void> {
  const images = Array.from(host.querySelectorAll("img"));
  await Promise.all(
    images.map(async (img) => {
      const src = img.getAttribute("src");
      if (!src || src.startsWith("data:")) return;
      try {
        const blob = await (await fetch(src)).blob();
        const url = await new Promise<string>((resolve, reject) => {
          const reader = new FileReader();
          reader.onload = () => resolve(String(reader.result));
          reader.onerror = () => reject(reader.error);
          reader.readAsDataURL(blob);
        });
        img.setAttribute("src", url);
      } catch {
        // keeps its address
      }
    }),
  );
}

/** The "data:image/svg+xml" URL of the element's clone, W × H CSS pixels at scale S. */
export function elementToSvgDataUrl(element: HTMLElement, width: number, height: number, scale: number, options: RenderOptions = {}): Promise<string> {
  return retrying((sliced) => svgDataUrl(element, width, height, scale, options, sliced));
}

async function svgDataUrl(element: HTMLElement, width: number, height: number, scale: number, options: RenderOptions, sliced: boolean): Promise<string> {
  const clone = await styledClone(element, options, sliced);
  for (const topic of [clone, ...Array.from(clone.querySelectorAll<HTMLElement>(".zt-tpc"))]) {
    if (!keepsOneLine(topic)) continue;
    topic.style.setProperty("text-wrap", "nowrap");
    for (const child of Array.from(topic.children)) if (child instanceof HTMLElement) child.style.setProperty("text-wrap", "nowrap");
  }
  clone.style.position = "relative";
  clone.style.top = "0";
  clone.style.left = "0";
  clone.style.transform = "none";
  options.onClone?.(clone);
  clone.style.overflow = "visible";
  const host = document.createElement("div");
  host.setAttribute("xmlns", "http://www.w3.org/1999/xhtml");
  const declarations = [`width:${width}px`, `height:${height}px`, "overflow:visible", "position:relative", `transform:scale(${scale})`, "transform-origin:0 0"];
  if (options.backgroundColor) declarations.push(`background:${options.backgroundColor}`);
  host.setAttribute("style", declarations.join(";"));
  host.appendChild(clone);
  options.onHost?.(host);
  await inlineImages(host);
  const svgNs = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(svgNs, "svg");
  svg.setAttribute("xmlns", svgNs);
  const w = String(Math.round(width * scale));
  const h = String(Math.round(height * scale));
  svg.setAttribute("width", w);
  svg.setAttribute("height", h);
  const fo = document.createElementNS(svgNs, "foreignObject");
  for (const [k, v] of [["x", "0"], ["y", "0"], ["width", w], ["height", h]]) fo.setAttribute(k, v);
  fo.appendChild(host);
  svg.appendChild(fo);
  return `data:image/svg+xml;charset=utf-8,${await serialised(svg, clone, sliced ? options : null)}`;
}

/**
 * The percent-encoded XML of `svg`, the children of `clone` (an element inside it) written one at a
 * time with a pause for the page between slices: a large map's markup is megabytes, and writing and
 * encoding it in one go held the page.
 */
async function serialised(svg: SVGSVGElement, clone: HTMLElement, sliced: RenderOptions | null): Promise<string> {
  const serializer = new XMLSerializer();
  if (!sliced || clone.childElementCount < 2) return encodeURIComponent(serializer.serializeToString(svg));
  // The markup around the children, split where they stand: an empty marker element takes their place.
  const children = Array.from(clone.childNodes);
  const marker = document.createElement("zt-children");
  clone.replaceChildren(marker);
  const whole = serializer.serializeToString(svg);
  clone.replaceChildren(...children);
  // Inside the document the marker names no namespace of its own, so it is found by its name.
  const at = /<zt-children[^>]*?(\/>|><\/zt-children>)/.exec(whole);
  if (!at) return encodeURIComponent(serializer.serializeToString(svg));
  const before = whole.slice(0, at.index);
  const after = whole.slice(at.index + at[0].length);
  const parts = [encodeURIComponent(before)];
  let sliceStart = performance.now();
  for (const child of children) {
    // Written apart from its parent, an element names its namespace again: the same document.
    parts.push(encodeURIComponent(serializer.serializeToString(child)));
    if (performance.now() - sliceStart > SLICE_MS) {
      await nextTask();
      sliced.signal?.throwIfAborted();
      sliceStart = performance.now();
    }
  }
  parts.push(encodeURIComponent(after));
  return parts.join("");
}

/** The encoded image of the element and its subtree. */
export function elementToImage(element: HTMLElement, format: ImageFormat = "png", options: RenderOptions = {}): Promise<Blob> {
  return retrying((sliced) => encodedImage(element, format, options, sliced));
}

async function encodedImage(element: HTMLElement, format: ImageFormat, options: RenderOptions, sliced: boolean): Promise<Blob> {
  const { signal } = options;
  signal?.throwIfAborted();
  const width = options.width ?? element.offsetWidth;
  const height = options.height ?? element.offsetHeight;
  const scale = options.scale ?? (window.devicePixelRatio || 1);
  const quality = options.quality ?? (format === "png" ? 1 : 0.85);
  let holdsImages = false;
  const onHost = (host: HTMLElement) => {
    options.onHost?.(host);
    holdsImages = host.querySelector("img, image") !== null;
  };
  const url = await svgDataUrl(element, width, height, scale, { ...options, onHost }, sliced);
  // Each step below is one block of the page's time: none starts for a picture nobody waits for.
  signal?.throwIfAborted();
  const img = new Image();
  img.src = url;
  if (!(img.complete && img.naturalWidth > 0)) {
    await new Promise<void>((resolve, reject) => {
      const abandon = () => {
        img.removeAttribute("src");
        reject(signal?.reason);
      };
      signal?.addEventListener("abort", abandon, { once: true });
      img.onload = () => {
        signal?.removeEventListener("abort", abandon);
        resolve();
      };
      img.onerror = () => {
        signal?.removeEventListener("abort", abandon);
        reject(new Error("The map picture could not be drawn"));
      };
    });
  }
  signal?.throwIfAborted();
  const pixelWidth = Math.round(width * scale);
  const pixelHeight = Math.round(height * scale);
  // A first drawing lays the picture out and starts the decoding of its images, which the web view
  // decodes for the size they are drawn at and only where they are drawn: with images, every band
  // is drawn once at full size. After a pause each band is drawn twice over, so that content that
  // finished decoding late is present.
  const bands = new BandPainter(img, pixelWidth, pixelHeight, options);
  if (holdsImages) await bands.warmUp();
  else document.createElement("canvas").getContext("2d")?.drawImage(img, 0, 0, 1, 1);
  await new Promise((r) => setTimeout(r, 100));
  signal?.throwIfAborted();
  if (format === "png") return bands.png();
  return encodedLossy(bands, format, pixelWidth, pixelHeight, quality, signal);
}

/** The same image as a base64 data URL. */
export async function elementToDataUrl(element: HTMLElement, format: ImageFormat = "png", options: RenderOptions = {}): Promise<string> {
  const blob = await elementToImage(element, format, options);
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

/**
 * Whether a colour text paints anything: not when it is empty or reads as fully transparent. A
 * text the colour reader does not know is left to the web view, which may paint it.
 */
export function isVisibleColor(text: string | null | undefined): boolean {
  const t = (text ?? "").trim();
  if (!t) return false;
  const colour = readColour(t);
  return colour ? colour.a > 0 : true;
}

/** The map's background colour: the container's "--bgcolor", the theme's, else by theme type. */
export function mapBackgroundColor(zti: Pick<Zentrove, "container" | "theme">): string {
  const fromContainer = zti.container ? getComputedStyle(zti.container).getPropertyValue("--bgcolor").trim() : "";
  if (isVisibleColor(fromContainer)) return fromContainer;
  const fromTheme = (zti.theme?.cssVar as Record<string, string> | undefined)?.["--bgcolor"];
  if (isVisibleColor(fromTheme)) return fromTheme!;
  return zti.theme?.type === "dark" ? "#252526" : "#f6f6f6";
}

/** The watermark's colour for a background: light on dark, dark on light (the alpha is left out). */
export function watermarkColor(colour: string | null | undefined): string {
  const read = readColour(colour);
  if (!read) throw new Error(`[export-mindmap] Cannot parse background color: ${JSON.stringify(colour)}`);
  const [r, g, b] = [read.r, read.g, read.b].map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b! < 0.4 ? "#f6f6f6" : "#1a1a1a";
}

/** The element's offset relative to an ancestor. */
export function offsetWithin(ancestor: Element, element: HTMLElement): { offsetLeft: number; offsetTop: number } {
  let left = 0;
  let top = 0;
  let el: HTMLElement | null = element;
  while (el && el !== ancestor) {
    left += el.offsetLeft;
    top += el.offsetTop;
    el = el.offsetParent as HTMLElement | null;
  }
  return { offsetLeft: left, offsetTop: top };
}

function watermarkBox(colour: string): HTMLDivElement {
  const box = document.createElement("div");
  box.setAttribute(
    "style",
    [
      "position:absolute", "bottom:16px", "left:50%", "transform:translateX(-50%)", "font-size:16px", `color:${colour}`,
      "font-family:system-ui, -apple-system, sans-serif", "font-weight:500", "white-space:nowrap", "display:flex",
      "align-items:center", "gap:6px", "z-index:9999999", "pointer-events:none",
    ].join(";"),
  );
  const logo = document.createElement("img");
  logo.src = watermarkLogo;
  logo.width = 22;
  logo.height = 22;
  logo.style.width = "22px";
  logo.style.height = "22px";
  const word = document.createElement("span");
  word.textContent = "ZENTROVE";
  box.append(logo, word);
  return box;
}

/**
 * The map as an image, with room for labels beyond its box, its background and the watermark, in the
 * map's own font: the image is drawn apart from the page and sees none of the page's loaded faces,
 * so the font travels inline. `fontCss` gives that face; left out, it comes from the map's font.
 */
export async function renderMapImage(
  zti: Pick<Zentrove, "nodes" | "container" | "theme"> & { meta?: MapMeta },
  format: ImageFormat,
  options: RenderOptions & { watermarkEnabled?: boolean; fontCss?: string | null } = {},
): Promise<Blob> {
  const { watermarkEnabled = true, fontCss: givenFontCss, ...caller } = options;
  const fontCss = await pictureFontCss(zti.meta?.fontFamily, givenFontCss);
  caller.signal?.throwIfAborted();
  const layer = zti.nodes;
  // Measured again when an edit spoils a copy, so the picture's size is the edited map's.
  return retrying((sliced) => mapImageOnce(zti, layer, format, caller, watermarkEnabled, fontCss, sliced));
}

function mapImageOnce(
  zti: Pick<Zentrove, "container" | "theme">,
  layer: HTMLElement,
  format: ImageFormat,
  caller: RenderOptions,
  watermarkEnabled: boolean,
  fontCss: string | null,
  sliced: boolean,
): Promise<Blob> {
  let left = 0;
  let right = 0;
  for (const label of Array.from(layer.querySelectorAll<HTMLElement>(".svg-label"))) {
    const x = offsetWithin(layer, label).offsetLeft;
    left = Math.max(left, -x);
    right = Math.max(right, x + label.offsetWidth - layer.offsetWidth);
  }
  const width = layer.offsetWidth + (left > 0 ? left + 10 : 0) + (right > 0 ? right + 10 : 0);
  const height = layer.offsetHeight;
  const background = mapBackgroundColor(zti);
  const computed: RenderOptions = {
    width,
    height,
    onClone: (clone) => {
      if (left > 0) clone.style.marginLeft = `${left + 10}px`;
    },
    onHost: (host) => {
      inlineFontFace(host, fontCss);
      if (watermarkEnabled) host.appendChild(watermarkBox(watermarkColor(caller.backgroundColor ?? background)));
    },
    backgroundColor: background,
    quality: format === "png" ? 1 : 0.7,
  };
  return encodedImage(layer, format, { ...computed, ...caller }, sliced);
}
