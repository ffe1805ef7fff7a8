//! Allow-list filter for HTML that arrives with map data (raw topics, Markdown, labels).
import createDOMPurify, { type DOMPurify } from "dompurify";

/** Removed together with everything inside them. */
const DROP = new Set([
  "script", "style", "iframe", "frame", "frameset", "object", "embed", "applet", "base", "link",
  "meta", "noscript", "template", "form", "button", "select", "textarea", "title", "head",
  "foreignobject", "use", "animate", "animatemotion", "animatetransform", "set", "mpath",
  "audio", "video", "source", "track", "picture", "portal", "dialog", "slot", "svg:script",
]);

/**
 * Text without markup, bare or as one paragraph: no tag, no character reference, and nothing the
 * parser or the serialiser would change (carriage return, NUL, no-break space).
 */
const PLAIN_HTML = /^(?:<p>[^<>&\r\0\u00a0]*<\/p>|[^<>&\r\0\u00a0]*)$/;

/** The text of one paragraph of plain words (`<p>…</p>` as `PLAIN_HTML` allows it), else null. */
export function plainParagraph(html: string): string | null {
  return html.startsWith("<p>") && PLAIN_HTML.test(html) ? html.slice(3, -4) : null;
}

/** Kept elements and the attributes each may carry besides the global ones. */
const HTML_TAGS: Record<string, string[]> = {
  p: [], br: [], hr: [], h1: [], h2: [], h3: [], h4: [], h5: [], h6: [],
  em: [], strong: [], b: [], i: [], u: [], s: [], del: [], ins: [], code: [], pre: [], kbd: [],
  blockquote: [], ul: [], ol: ["start"], li: [], sub: [], sup: [], mark: [], small: [],
  a: ["href", "title", "target"], img: ["src", "alt", "title", "width", "height"],
  table: [], thead: [], tbody: [], tfoot: [], tr: [], th: ["align"], td: ["align"],
  span: [], div: [], input: ["type", "disabled", "checked"],
};
const SVG_TAGS: Record<string, string[]> = {
  svg: ["xmlns", "width", "height", "viewbox", "preserveaspectratio"],
  g: [],
  path: ["d"],
  line: ["x1", "y1", "x2", "y2", "stroke-width"],
};
const GLOBAL_ATTRS = ["class", "style", "title", "aria-hidden"];

/** Classes and prefixes of the engine's own elements, which map data must not forge. */
const ENGINE_CLASSES = new Set([
  "map-container", "map-canvas", "lhs", "rhs", "down", "minus", "text", "hyper-link", "icons", "tags",
  "selected", "selection-area", "space-pressed", "insert-preview", "before", "in", "after", "show",
  "zentrove-ghost", "lines", "subLines", "sublines", "topiclinks", "linkcontroller", "circle", "summary",
  "label-container", "svg-label", "tips",
]);

function keepClass(token: string): boolean {
  if (token === "zt-md") return true;
  if (token.toLowerCase().startsWith("zt-")) return false;
  return !ENGINE_CLASSES.has(token);
}

/** A class list from map data without the engine's own classes. */
export function safeClassName(value: string): string {
  return value.split(/\s+/).filter((t) => t && keepClass(t)).join(" ");
}

const URL_ATTRS = new Set(["href", "src", "xlink:href"]);

/** True when an address is relative (not scheme-relative) or uses http, https or mailto. */
export function isSafeUrl(raw: string): boolean {
  // Browsers ignore whitespace and control characters inside a scheme, so compare without them.
  const url = raw.replace(/[\u0000-\u0020\u007f-\u009f]/g, "");
  if (/^[\\/]{2}/.test(url)) return false; // scheme-relative: another host
  const scheme = /^([^:/?#]*):/.exec(url);
  if (!scheme) return true;
  return /^(https?|mailto)$/i.test(scheme[1]);
}

/** A CSS value as the browser's tokenizer reads it: comments gone, escapes decoded. */
export function decodeCssValue(value: string): string {
  return String(value)
    .replace(/\/\*[\s\S]*?(\*\/|$)/g, "")
    .replace(/\\([0-9a-fA-F]{1,6})[ \t\n\r\f]?|\\([\s\S])/g, (_m, hex: string | undefined, ch: string | undefined) => {
      if (hex === undefined) return ch === "\n" ? "" : (ch ?? "");
      const code = parseInt(hex, 16);
      return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
    });
}

const LOADS = /(url|src|image|image-set|cross-fade|expression|element|paint|env)\s*\(|@import|javascript:|-moz-binding/i;

/** True when a CSS value (as the browser reads it) could load a resource or run code. */
export function unsafeCssValue(value: string): boolean {
  return LOADS.test(decodeCssValue(value));
}

/** Positions that keep a box inside the flow of its topic; others could cover the map or the window. */
export function allowedPosition(value: string): boolean {
  return /^\s*(static|relative)\s*$/i.test(decodeCssValue(value));
}

let probe: HTMLElement | null = null;
function probeStyle(): CSSStyleDeclaration | null {
  if (typeof document === "undefined") return null;
  probe ??= document.createElement("div");
  return probe.style;
}

/**
 * Whether a declaration is safe as the browser parses it: every longhand it sets (and a custom
 * property's own text) is checked, so escapes and shorthands cannot hide a resource or a position.
 */
export function parsedDeclarationSafe(prop: string, value: string): boolean {
  if (unsafeCssValue(value) || unsafeCssValue(prop)) return false;
  if (decodeCssValue(prop).trim().toLowerCase() === "position" && !allowedPosition(value)) return false;
  const st = probeStyle();
  if (!st) return true;
  st.cssText = "";
  st.setProperty(prop, value);
  for (let i = 0; i < st.length; i++) {
    const name = st.item(i);
    const v = st.getPropertyValue(name);
    if (unsafeCssValue(v)) return false;
    if (name === "position" && !allowedPosition(v)) return false;
  }
  return true;
}

/** Declarations that could load resources or escape the map's box are dropped. */
export function sanitizeStyle(style: string): string {
  if (/[\\]|\/\*|<|>/.test(style)) {
    // Escapes and comments can hide a keyword from the checks below: keep only plain declarations.
    style = style.replace(/\/\*[\s\S]*?\*\//g, "");
    if (/[\\<>]/.test(style)) return "";
  }
  const out: string[] = [];
  for (const decl of style.split(";")) {
    const colon = decl.indexOf(":");
    if (colon < 0) continue;
    const prop = decl.slice(0, colon).trim().toLowerCase();
    const value = decl.slice(colon + 1).trim();
    if (!/^-?-?[a-z][a-z0-9-]*$/.test(prop) || !value) continue;
    if (prop === "behavior" || prop === "-moz-binding") continue;
    if (!parsedDeclarationSafe(prop, value)) continue;
    out.push(`${prop}: ${value}`);
  }
  return out.join("; ");
}

function filterAttributes(el: Element, allowed: string[]): void {
  for (const attr of Array.from(el.attributes)) {
    const name = attr.name.toLowerCase();
    if (name.startsWith("on") || name === "srcdoc" || name === "formaction" || name === "action") {
      el.removeAttribute(attr.name);
      continue;
    }
    if (!GLOBAL_ATTRS.includes(name) && !allowed.includes(name)) {
      el.removeAttribute(attr.name);
      continue;
    }
    if (URL_ATTRS.has(name) && !isSafeUrl(attr.value)) {
      el.removeAttribute(attr.name);
      continue;
    }
    if (name === "class") {
      const kept = attr.value.split(/\s+/).filter((t) => t && keepClass(t));
      if (kept.length) el.setAttribute("class", kept.join(" "));
      else el.removeAttribute("class");
    } else if (name === "style") {
      const clean = sanitizeStyle(attr.value);
      if (clean) el.setAttribute("style", clean);
      else el.removeAttribute("style");
    } else if (name === "target" && attr.value !== "_blank") {
      el.removeAttribute("target");
    }
  }
}

function walk(parent: Node): void {
  let child = parent.firstChild;
  while (child) {
    const next = child.nextSibling;
    if (child.nodeType === 1) {
      const el = child as Element;
      const isSvg = el.namespaceURI === "http://www.w3.org/2000/svg";
      const tag = el.localName.toLowerCase();
      const allowed = isSvg ? SVG_TAGS[tag] : el.namespaceURI === "http://www.w3.org/1999/xhtml" ? HTML_TAGS[tag] : undefined;
      const taskBox =
        tag === "input" && el.getAttribute("type")?.toLowerCase() === "checkbox" && el.hasAttribute("disabled");
      if (DROP.has(tag) || (tag === "input" && !taskBox) || (!isSvg && tag === "svg")) {
        el.remove();
      } else if (!allowed) {
        walk(el);
        while (el.firstChild) parent.insertBefore(el.firstChild, el);
        el.remove();
      } else {
        filterAttributes(el, allowed);
        if (tag === "a") el.setAttribute("rel", "noopener noreferrer");
        walk(el);
      }
    } else if (child.nodeType !== 3) {
      // Comments, processing instructions and CDATA carry nothing a topic shows.
      child.parentNode?.removeChild(child);
    }
    child = next;
  }
}

let purifier: DOMPurify | null = null;
function getPurifier(): DOMPurify | null {
  if (purifier) return purifier;
  if (typeof window === "undefined") return null;
  const p = createDOMPurify(window);
  // Some DOM emulations (test environments) mis-parse under DOMPurify: use it only where it works.
  if (!p.isSupported || p.sanitize("<p>x</p>") !== "<p>x</p>") return null;
  purifier = p;
  return p;
}

const ALL_TAGS = [...Object.keys(HTML_TAGS), ...Object.keys(SVG_TAGS)];
const ALL_ATTRS = Array.from(
  new Set([
    ...GLOBAL_ATTRS,
    "rel",
    "viewBox",
    "preserveAspectRatio",
    ...Object.values(HTML_TAGS).flat(),
    ...Object.values(SVG_TAGS).flat(),
  ]),
);

/** Filters HTML against the allow-list; the result is safe to put into the page. */
export function sanitizeTopicHtml(html: string): string {
  if (!html) return "";
  // Plain words, bare or as one paragraph, hold nothing to filter and come back as they are; most
  // topics of a big map are such, and a parse and two filter passes for each dominate its opening.
  if (PLAIN_HTML.test(html)) return html;
  // A document from DOMParser runs no script and loads nothing while we filter it.
  const doc = new DOMParser().parseFromString("<!DOCTYPE html><html><body></body></html>", "text/html");
  const holder = doc.createElement("div");
  holder.innerHTML = String(html);
  walk(holder);
  const filtered = holder.innerHTML;
  const p = getPurifier();
  if (!p) return filtered;
  // DOMPurify beneath our list: it guards against parser differentials on the re-parse.
  return p.sanitize(filtered, {
    ALLOWED_TAGS: ALL_TAGS,
    ALLOWED_ATTR: ALL_ATTRS,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
    KEEP_CONTENT: true,
  }) as string;
}
