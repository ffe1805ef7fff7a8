//! The drawn map as a raster image: the node layer cloned with its computed styles inline, placed in
//! an SVG foreignObject, drawn on a canvas and encoded; with room for labels, the map's background
//! and an optional watermark.

import watermarkLogo from "@assets/icon.png?inline";
import type { MapMeta } from "@engine/types";
import type { Zentrove } from "@engine/Zentrove";
import { getInlineFontFace } from "@app/fonts/cjkFonts";
import { encodeWebp } from "@app/io/webpEncoder";
import { PngWriter } from "@app/io/pngStream";
import { PictureJob } from "@app/io/pictureJob";
import { StyleBaseline, isOwnValue } from "@app/io/styleBaseline";

/** Options of the element renderer. */
export interface RenderOptions {
  width?: number;
  height?: number;
  scale?: number;
  quality?: number;
  backgroundColor?: string;
  /** False removes that descendant's clone with its subtree. */
  filter?: (el: Element) => boolean;
  skipProperties?: string[];
  onClone?: (clone: HTMLElement) => void;
  onHost?: (host: HTMLElement) => void;
  /** Ends the work at its next pause or step, rejecting with the signal's reason. */
  signal?: AbortSignal;
  /** Told how far the picture is, from 0 to 1, as its steps advance. */
  onProgress?: (fraction: number) => void;
}

/** Image formats. */
export type ImageFormat = "png" | "jpeg" | "webp";

/** The CSS properties copied from each source element onto its clone, in order. */
export const copiedStyleProperties = (
  "box-sizing display position top right bottom left width height min-width min-height max-width max-height flex flex-basis " +
  "flex-direction flex-grow flex-shrink flex-wrap align-content align-items align-self justify-content justify-items justify-self " +
  "order float clear margin margin-top margin-right margin-bottom margin-left padding padding-top padding-right padding-bottom " +
  "padding-left border border-top border-right border-bottom border-left border-width border-top-width border-right-width " +
  "border-bottom-width border-left-width border-style border-top-style border-right-style border-bottom-style border-left-style " +
  "border-color border-top-color border-right-color border-bottom-color border-left-color border-radius border-top-left-radius " +
  "border-top-right-radius border-bottom-left-radius border-bottom-right-radius background background-color background-image " +
  "background-repeat background-size background-position color font font-family font-size font-weight font-style line-height " +
  "text-align text-decoration text-transform text-shadow text-overflow white-space word-break word-wrap vertical-align opacity " +
  "visibility transform transform-origin box-shadow outline z-index overflow overflow-x overflow-y fill stroke stroke-width " +
  "direction unicode-bidi writing-mode"
).split(" ");

const isStyled = (el: Element): el is HTMLElement | SVGElement => el instanceof HTMLElement || el instanceof SVGElement;

const COLOR = copiedStyleProperties.indexOf("color");
const WHITE_SPACE = copiedStyleProperties.indexOf("white-space");
const baseline = new StyleBaseline(copiedStyleProperties);

let longhandsOf: Map<string, string[]> | null = null;
/** The longhands of each copied property as the element's own style declares them. */
function declaredProperties(el: HTMLElement | SVGElement): Set<string> {
  if (!longhandsOf) {
    const scratch = document.createElement("div").style;
    longhandsOf = new Map(
      copiedStyleProperties.map((name) => {
        scratch.cssText = "";
        scratch.setProperty(name, "initial");
        return [name, Array.from(scratch)];
      }),
    );
  }
  const own = new Set(Array.from(el.style));
  const declared = new Set<string>();
  for (const [name, longhands] of longhandsOf) if (own.has(name) || longhands.some((l) => own.has(l))) declared.add(name);
  return declared;
}

interface CopyRun {
  options: RenderOptions;
  skip: Set<string>;
  /** Matches the elements that a rule of the page may give generated content; null, every element. */
  generated: GeneratedContent;
  /** Set while the copy may pause for the page: resolves after a pause, true when the source changed meanwhile. */
  pause: (() => Promise<boolean>) | null;
}

// Each clone is given the computed values of the copied properties that the picture would not give
// it by itself: a value its parent passes down, or its kind's own under the browser's sheet, is left
// out. The root clone, with no copied parent, takes them all, and so does every clone under `full`;
// under `keepWrap` the wrap is always written.
function copyStyles(source: Element, clone: Element, run: CopyRun, parentValues: string[] | null, full: boolean, keepWrap: boolean): string[] | null {
  if (!isStyled(source) || !isStyled(clone)) return null;
  const computed = getComputedStyle(source);
  const values = copiedStyleProperties.map((name) => computed.getPropertyValue(name));
  const kind = parentValues && !full ? baseline.of(source) : null;
  const declared = kind && source.hasAttribute("style") ? declaredProperties(source) : null;
  const color = values[COLOR] ?? "";
  values.forEach((value, i) => {
    const name = copiedStyleProperties[i]!;
    if (!value || run.skip.has(name)) return;
    if (kind && !declared?.has(name) && !(keepWrap && i === WHITE_SPACE)) {
      if (kind.inheritsPlainly[i] && value === parentValues![i]) return;
      if (isOwnValue(kind, i, value, color)) return;
    }
    clone.style.setProperty(name, value);
  });
  return values;
}

/** Which elements a rule of the page's sheets may give a ::before or ::after box. */
interface GeneratedContent {
  /** The rules' selectors without their pseudo-element, joined; "" when no rule makes one. */
  selector: string;
  /** A sheet could not be read: every element is asked. */
  unknown: boolean;
}

const PSEUDO = /::?(before|after)\b/gi;

/** The selectors of the rules that make generated boxes, read from the document's sheets. */
function generatedContent(): GeneratedContent {
  const selectors = new Set<string>();
  let unknown = false;
  const visit = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSStyleRule) {
        if (!/::?(before|after)\b/i.test(rule.selectorText)) continue;
        for (const part of rule.selectorText.split(",")) {
          if (!/::?(before|after)\b/i.test(part)) continue;
          const stripped = part.replace(PSEUDO, "").trim();
          selectors.add(stripped === "" || /[>+~]$/.test(stripped) ? `${stripped}*` : stripped);
        }
      } else if ("cssRules" in rule) {
        visit((rule as CSSGroupingRule).cssRules);
      }
    }
  };
  const sheets = [...Array.from(document.styleSheets), ...(document.adoptedStyleSheets ?? [])];
  for (const sheet of sheets) {
    try {
      visit(sheet.cssRules);
    } catch {
      unknown = true; // a sheet of another origin keeps its rules to itself
    }
  }
  const selector = [...selectors].join(",");
  try {
    if (selector) document.createElement("div").matches(selector);
  } catch {
    return { selector: "", unknown: true };
  }
  return { selector, unknown };
}

/** The text of a computed `content` value: its strings joined; anything else draws no text. */
function contentText(content: string): string | null {
  if (!content || content === "none" || content === "normal") return null;
  let text = "";
  for (const m of content.matchAll(/"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'/g)) {
    text += (m[1] ?? m[2] ?? "").replace(/\\([0-9a-f]{1,6}) ?|\\(.)/gi, (_, hex: string | undefined, ch: string | undefined) =>
      hex ? String.fromCodePoint(parseInt(hex, 16)) : (ch ?? ""),
    );
  }
  return text;
}

// The picture has none of the page's sheets, so a box the page draws as generated content (the "+"
// of a collapsed branch's button) would be missing: it becomes a real element of the clone, with
// the pseudo-element's copied values written in full.
function generatedBoxes(source: HTMLElement | SVGElement, clone: HTMLElement | SVGElement, run: CopyRun): void {
  if (!(clone instanceof HTMLElement)) return;
  const { selector, unknown } = run.generated;
  if (!unknown && (!selector || !source.matches(selector))) return;
  for (const which of ["::before", "::after"] as const) {
    const computed = getComputedStyle(source, which);
    const text = contentText(computed.getPropertyValue("content"));
    if (text === null || computed.getPropertyValue("display") === "none") continue;
    const box = document.createElement("span");
    for (const name of copiedStyleProperties) {
      const value = computed.getPropertyValue(name);
      if (value && !run.skip.has(name)) box.style.setProperty(name, value);
    }
    box.textContent = text;
    if (which === "::before") clone.prepend(box);
    else clone.append(box);
  }
}

/** How long the copy runs before it pauses for the page. */
const COPY_SLICE_MS = 12;

/** Copies the styles of the subtree onto its clone; false when the source changed during a pause. */
async function copyTree(element: Element, clone: Element, run: CopyRun, full: boolean): Promise<boolean> {
  const pending: [Element, Element, string[] | null, boolean][] = [[element, clone, null, false]];
  let sliceStart = performance.now();
  const total = run.options.onProgress ? element.getElementsByTagName("*").length + 1 : 0;
  let copied = 0;
  while (pending.length > 0) {
    copied++;
    const [source, paired, parentValues, wrapHere] = pending.pop()!;
    const values = copyStyles(source, paired, run, parentValues, full, wrapHere);
    // A topic whose clone gets its wrap mode set after the copy has the wrap written on everything below
    // it, so that its descendants keep their own instead of inheriting the one set afterwards.
    const wrapBelow = wrapHere || (paired instanceof HTMLElement && keepsOneLine(paired));
    const sources = source.children;
    const clones = Array.from(paired.children);
    for (let i = sources.length - 1; i >= 0; i--) {
      const child = sources[i]!;
      const childClone = clones[i];
      if (!childClone) continue;
      if (run.options.filter && !run.options.filter(child)) childClone.remove();
      else pending.push([child, childClone, values, wrapBelow]);
    }
    // After the children are paired, so the generated boxes take no place among them.
    if (values && isStyled(source) && isStyled(paired)) generatedBoxes(source, paired, run);
    if (performance.now() - sliceStart > COPY_SLICE_MS) {
      run.options.signal?.throwIfAborted();
      // The copy is about half of a large picture's time; the bands are the other half.
      if (total) run.options.onProgress?.((0.5 * copied) / total);
      if (run.pause && (await run.pause())) return false;
      sliceStart = performance.now();
    }
  }
  return true;
}

// A pause of one task: a message to itself comes back without the timers' minimum delay.
const nextTask = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

/** Watches the element's subtree and its ancestors' attributes for a change (a new theme, an edit). */
function watchSource(element: Element): { changed: () => boolean; stop: () => void } {
  if (typeof MutationObserver === "undefined") return { changed: () => false, stop: () => undefined };
  // Records reach the callback at the end of the task that made them, or are taken when asked first.
  let seen = false;
  const observer = new MutationObserver(() => {
    seen = true;
  });
  observer.observe(element, { subtree: true, childList: true, attributes: true, characterData: true });
  for (let up = element.parentElement; up; up = up.parentElement) observer.observe(up, { attributes: true });
  return { changed: () => seen || observer.takeRecords().length > 0, stop: () => observer.disconnect() };
}

/** A copy in slices found its source changed after a pause; the picture is made again from the start. */
class SourceChanged extends Error {}

/** Copies spoiled by a change of the source before the last one runs in one go. */
const SLICED_ATTEMPTS = 2;

/** Runs `attempt` until it is not spoiled by a change of its source: in slices at first, then in one go. */
async function retrying<T>(attempt: (sliced: boolean) => Promise<T>): Promise<T> {
  for (let tries = 0; ; tries++) {
    try {
      return await attempt(tries < SLICED_ATTEMPTS);
    } catch (error) {
      if (!(error instanceof SourceChanged)) throw error;
    }
  }
}

/** The element's clone with its styles copied; `sliced`, in slices between which the page runs. */
async function styledClone(element: HTMLElement, options: RenderOptions, sliced: boolean): Promise<HTMLElement> {
  // Style sheets inside the subtree would reach the picture too: every value is written against them.
  const full = element.querySelector("style, link[rel~='stylesheet']") !== null;
  const watch = sliced ? watchSource(element) : null;
  try {
    const clone = element.cloneNode(true) as HTMLElement;
    const pause = watch
      ? async () => {
          await nextTask();
          options.signal?.throwIfAborted();
          return watch.changed();
        }
      : null;
    const run: CopyRun = { options, skip: new Set(options.skipProperties ?? []), pause, generated: generatedContent() };
    if (!(await copyTree(element, clone, run, full))) throw new SourceChanged();
    return clone;
  } finally {
    watch?.stop();
    baseline.release();
  }
}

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

/** A topic narrower than its widest, which the picture would otherwise wrap differently. */
function keepsOneLine(element: HTMLElement): boolean {
  const width = element.style.width;
  return element.classList.contains("zt-tpc") && width.endsWith("px") && width !== element.style.maxWidth;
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
    if (performance.now() - sliceStart > COPY_SLICE_MS) {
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
  const largest = format === "webp" ? WEBP_MAX_SIDE : JPEG_MAX_SIDE;
  if (pixelWidth > largest || pixelHeight > largest) {
    throw new Error(
      `The picture is ${pixelWidth} × ${pixelHeight} pixels; a ${format.toUpperCase()} picture holds at most ${largest} pixels a side. PNG and PDF hold it`,
    );
  }
  const refusal = `This system cannot encode ${format.toUpperCase()} images`;
  // The bands go to a worker, which lays them together and encodes them off the page's thread.
  const job = await PictureJob.start(pixelWidth, pixelHeight);
  if (job) {
    let blob: Blob | null;
    try {
      const nativeWebp = format === "webp" && (await canvasEncodes("image/webp"));
      await bands.toWorker(job);
      blob = await job.encode(format, quality, nativeWebp);
    } catch (cause) {
      job.stop();
      if (format === "webp" && !(cause instanceof DOMException && cause.name === "AbortError") && !signal?.aborted) throw new Error(refusal, { cause });
      throw cause;
    }
    if (!blob) throw new Error(refusal);
    return blob;
  }
  const canvas = document.createElement("canvas");
  canvas.width = pixelWidth;
  canvas.height = pixelHeight;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("canvas 2d context is not available");
  await bands.paint(ctx);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, `image/${format}`, quality));
  if (!blob) throw new Error("canvas.toBlob returned null");
  if (blob.type === `image/${format}`) return blob;
  // A web view without an encoder for the format answers a PNG instead; under the chosen name that
  // would be a file of the wrong kind, reported as a success. WEBP has an encoder of our own.
  if (format !== "webp") throw new Error(refusal);
  try {
    return await encodeWebp(ctx.getImageData(0, 0, canvas.width, canvas.height), quality);
  } catch (cause) {
    throw new Error(refusal, { cause });
  }
}

/** The largest side the formats hold. */
const WEBP_MAX_SIDE = 16383;
const JPEG_MAX_SIDE = 65500;

/** About how many pixels one band of the picture holds: one band's drawing is one block of the page's time. */
const BAND_PIXELS = 1 << 21;

/**
 * Draws the loaded picture a band of rows at a time, each band on the background and twice over,
 * with a pause for the page between bands: the web view draws only the band's part of the picture.
 */
class BandPainter {
  private readonly rows: number;

  constructor(
    private readonly img: HTMLImageElement,
    private readonly width: number,
    private readonly height: number,
    private readonly options: RenderOptions,
  ) {
    this.rows = Math.max(1, Math.min(height, Math.floor(BAND_PIXELS / Math.max(1, width))));
  }

  /** Each band in turn, painted into `ctx` at the row `place` answers; `done` takes it from there. */
  private async each(ctx: CanvasRenderingContext2D, place: (y: number) => number, done: (y: number, rows: number) => Promise<void> | void): Promise<void> {
    const { img, width, height, options } = this;
    for (let y = 0; y < height; y += this.rows) {
      const rows = Math.min(this.rows, height - y);
      const dy = place(y);
      ctx.clearRect(0, dy, width, rows);
      if (options.backgroundColor) {
        ctx.fillStyle = options.backgroundColor;
        ctx.fillRect(0, dy, width, rows);
      }
      ctx.drawImage(img, 0, y, width, rows, 0, dy, width, rows);
      ctx.drawImage(img, 0, y, width, rows, 0, dy, width, rows);
      await done(y, rows);
      options.onProgress?.(0.5 + (0.5 * (y + rows)) / height);
      await nextTask();
      options.signal?.throwIfAborted();
    }
  }

  /** Every band drawn once, to be thrown away: what it starts decoding is ready for the drawings after it. */
  async warmUp(): Promise<void> {
    const band = document.createElement("canvas");
    band.width = this.width;
    band.height = this.rows;
    const ctx = band.getContext("2d");
    if (!ctx) return;
    for (let y = 0; y < this.height; y += this.rows) {
      ctx.drawImage(this.img, 0, y, this.width, Math.min(this.rows, this.height - y), 0, 0, this.width, Math.min(this.rows, this.height - y));
      await nextTask();
      this.options.signal?.throwIfAborted();
    }
  }

  /** The picture into a canvas of its size. */
  paint(ctx: CanvasRenderingContext2D): Promise<void> {
    return this.each(ctx, (y) => y, () => undefined);
  }

  /** The picture handed to the worker band by band, from a canvas of one band. */
  async toWorker(job: PictureJob): Promise<void> {
    const band = document.createElement("canvas");
    band.width = this.width;
    band.height = this.rows;
    const ctx = band.getContext("2d");
    if (!ctx) throw new Error("canvas 2d context is not available");
    await this.each(ctx, () => 0, (y, rows) => job.band(band, this.width, rows, y));
  }

  /** The picture as a PNG, encoded band by band from a canvas of one band. */
  async png(): Promise<Blob> {
    const { width, height, options } = this;
    const band = document.createElement("canvas");
    band.width = width;
    band.height = this.rows;
    const ctx = band.getContext("2d", { willReadFrequently: true });
    if (!ctx) throw new Error("canvas 2d context is not available");
    const channels = isOpaqueColour(options.backgroundColor) ? 3 : 4;
    // The rows' filtering and compression run in a worker while the next bands are drawn.
    const job = await PictureJob.pngWriter(width, height, channels);
    if (job) {
      try {
        await this.each(ctx, () => 0, (_, rows) => job.rows(ctx.getImageData(0, 0, width, rows).data, rows));
        return await job.png();
      } catch (error) {
        job.stop();
        throw error;
      }
    }
    const writer = new PngWriter(width, height, channels);
    try {
      await this.each(ctx, () => 0, (_, rows) => writer.addRows(ctx.getImageData(0, 0, width, rows).data, rows));
      return await writer.finish();
    } catch (error) {
      writer.abort(error);
      throw error;
    }
  }
}

/** Whether the web view's canvas encodes the type rather than answering a PNG for it. */
function canvasEncodes(type: string): Promise<boolean> {
  const probe = document.createElement("canvas");
  probe.width = 1;
  probe.height = 1;
  return new Promise((resolve) => probe.toBlob((blob) => resolve(blob?.type === type), type));
}

/** Whether a colour paints every pixel fully: a picture on it needs no alpha channel. */
function isOpaqueColour(colour: string | undefined): boolean {
  if (!colour) return false;
  const probe = document.createElement("canvas");
  probe.width = 1;
  probe.height = 1;
  const ctx = probe.getContext("2d", { willReadFrequently: true });
  if (!ctx) return false;
  ctx.fillStyle = colour;
  ctx.fillRect(0, 0, 1, 1);
  return ctx.getImageData(0, 0, 1, 1).data[3] === 255;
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

/** Whether a colour text paints anything. */
export function isVisibleColor(text: string | null | undefined): boolean {
  const t = (text ?? "").trim();
  if (!t || t.toLowerCase() === "transparent") return false;
  return !/^rgba\(\s*0\s*,\s*0\s*,\s*0\s*,\s*0\s*\)$/i.test(t);
}

/** The map's background colour: the container's "--bgcolor", the theme's, else by theme type. */
export function mapBackgroundColor(zti: Pick<Zentrove, "container" | "theme">): string {
  const fromContainer = zti.container ? getComputedStyle(zti.container).getPropertyValue("--bgcolor").trim() : "";
  if (isVisibleColor(fromContainer)) return fromContainer;
  const fromTheme = (zti.theme?.cssVar as Record<string, string> | undefined)?.["--bgcolor"];
  if (isVisibleColor(fromTheme)) return fromTheme!;
  return zti.theme?.type === "dark" ? "#252526" : "#f6f6f6";
}

/** The watermark's colour for a background: light on dark, dark on light. */
export function watermarkColor(colour: string | null | undefined): string {
  const text = (colour ?? "").trim();
  let rgb: number[];
  if (text.startsWith("#")) {
    let hex = text.slice(1);
    if (hex.length === 3 || hex.length === 4) hex = hex.slice(0, 3).split("").map((d) => d + d).join("");
    rgb = [0, 2, 4].map((i) => (/^[0-9a-f]{2}$/i.test(hex.slice(i, i + 2)) ? parseInt(hex.slice(i, i + 2), 16) : NaN));
  } else {
    const runs = text.match(/[\d.]+/g) ?? [];
    if (runs.length < 3) rgb = [NaN];
    else rgb = runs.slice(0, 3).map(Number);
  }
  if (rgb.length < 3 || rgb.some((v) => !Number.isFinite(v))) {
    throw new Error(`[export-mindmap] Cannot parse background color: ${JSON.stringify(colour)}`);
  }
  const [r, g, b] = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b < 0.4 ? "#f6f6f6" : "#1a1a1a";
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
  const fontCss = givenFontCss !== undefined ? givenFontCss : await getInlineFontFace(zti.meta?.fontFamily);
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
      if (fontCss) {
        const style = document.createElement("style");
        style.textContent = fontCss;
        host.appendChild(style);
      }
      if (watermarkEnabled) host.appendChild(watermarkBox(watermarkColor(caller.backgroundColor ?? background)));
    },
    backgroundColor: background,
    quality: format === "png" ? 1 : 0.7,
  };
  return encodedImage(layer, format, { ...computed, ...caller }, sliced);
}
