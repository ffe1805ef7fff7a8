//! Filling a topic element from its node.
import type { NodeObj, TopicElement, TagObj } from "./types";
import { allowedPosition, isSafeUrl, plainParagraph, safeClassName, sanitizeTopicHtml, unsafeCssValue } from "./sanitize";

/** The options of an engine that topic rendering reads. */
export interface RenderContext {
  markdown?: (text: string, obj: NodeObj) => string;
  imageProxy?: (url: string) => string;
}

/** The CSS property name of a style record key (camel case or already dashed), or null. */
export function cssPropertyName(key: string): string | null {
  if (/^--[A-Za-z0-9_-]+$/.test(key)) return key;
  if (key === "cssFloat") return "float";
  const dashed = /^(webkit|moz|ms)[A-Z]/.test(key) ? "-" + key : key;
  const name = dashed.replace(/[A-Z]/g, (m) => "-" + m.toLowerCase());
  // Only property names: `cssText`, `length` or methods of the declaration are no styles.
  return /^-?[a-z][a-z0-9]*(-[a-z0-9]+)*$/.test(name) && name !== "css-text" ? name : null;
}

/**
 * Sets one inline style entry of a topic. The value is checked as the browser parsed it, so an
 * escaped keyword cannot load a resource, and only in-flow positions apply.
 */
export function applyStyleEntry(el: HTMLElement, key: string, value: unknown): void {
  const name = cssPropertyName(String(key));
  if (!name) return;
  const text = value == null ? "" : String(value);
  if (unsafeCssValue(text) || (name === "position" && !allowedPosition(text))) return;
  const st = el.style;
  const before = st.getPropertyValue(name);
  const priority = st.getPropertyPriority(name);
  st.setProperty(name, text);
  const parsed = st.getPropertyValue(name);
  if (unsafeCssValue(parsed) || (name === "position" && parsed && !allowedPosition(parsed))) {
    if (before) st.setProperty(name, before, priority);
    else st.removeProperty(name);
  }
}

/**
 * Puts what the Markdown renderer made of a topic into its text element: one paragraph of plain
 * words is built as elements (no parse, nothing to filter), anything else is sanitised first.
 */
export function setTopicMarkup(text: HTMLElement, html: string): void {
  const words = plainParagraph(html);
  if (words === null) {
    text.innerHTML = sanitizeTopicHtml(html);
    return;
  }
  const p = document.createElement("p");
  if (words !== "") p.textContent = words;
  text.replaceChildren(p);
}

/** Fills `tpc` from `node`: style, raw HTML, or image, text, link, icons and tags. */
export function renderTopic(this: RenderContext, tpc: TopicElement, node: NodeObj): void {
  tpc.textContent = "";
  if (node.style && typeof node.style === "object") for (const key of Object.keys(node.style)) applyStyleEntry(tpc, key, node.style[key]);

  if (typeof node.dangerouslySetInnerHTML === "string" && node.dangerouslySetInnerHTML !== "") {
    tpc.innerHTML = sanitizeTopicHtml(node.dangerouslySetInnerHTML);
    delete tpc.text;
    delete tpc.image;
    delete tpc.link;
    delete tpc.icons;
    delete tpc.tags;
    return;
  }

  const image = node.image;
  if (image && typeof image === "object") {
    if (image.url && image.width && image.height) {
      const img = document.createElement("img");
      const url = String(image.url);
      const src = this.imageProxy ? this.imageProxy(url) : url;
      // Local pictures reach the page only through the shell's asset scheme, as the proxy answers them.
      if (isSafeUrl(src) || /^(blob:|data:image\/(png|gif|jpe?g|webp);|asset:\/\/localhost\/)/i.test(src)) img.src = src;
      img.style.width = image.width + "px";
      img.style.height = image.height + "px";
      if (image.fit) img.style.objectFit = image.fit;
      tpc.appendChild(img);
      tpc.image = img;
    } else {
      console.warn("Image url/width/height are required");
      delete tpc.image;
    }
  } else {
    delete tpc.image;
  }

  const text = document.createElement("span");
  text.className = "text";
  const topic = node.topic == null ? "" : String(node.topic);
  if (this.markdown) setTopicMarkup(text, this.markdown(topic, node));
  else text.textContent = topic;
  tpc.appendChild(text);
  tpc.text = text;

  if (typeof node.hyperLink === "string" && node.hyperLink !== "" && isSafeUrl(node.hyperLink)) {
    const a = document.createElement("a");
    a.className = "hyper-link";
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    a.textContent = "\u{1F517}";
    a.href = node.hyperLink;
    tpc.appendChild(a);
    tpc.link = a;
  } else {
    delete tpc.link;
  }

  if (Array.isArray(node.icons) && node.icons.length) {
    const icons = document.createElement("span");
    icons.className = "icons";
    for (const icon of node.icons) {
      const span = document.createElement("span");
      // As text, never as markup.
      span.textContent = String(icon);
      icons.appendChild(span);
    }
    tpc.appendChild(icons);
    tpc.icons = icons;
  } else {
    delete tpc.icons;
  }

  if (Array.isArray(node.tags) && node.tags.length) {
    const tags = document.createElement("div");
    tags.className = "tags";
    for (const tag of node.tags) {
      const span = document.createElement("span");
      if (typeof tag === "string") {
        span.textContent = tag;
      } else if (tag && typeof tag === "object") {
        const t = tag as TagObj;
        span.textContent = t.text ?? "";
        if (t.className) span.className = safeClassName(String(t.className));
        if (t.style) for (const key of Object.keys(t.style)) applyStyleEntry(span, key, (t.style as Record<string, unknown>)[key]);
      }
      tags.appendChild(span);
    }
    tpc.appendChild(tags);
    tpc.tags = tags;
  } else {
    delete tpc.tags;
  }
}
