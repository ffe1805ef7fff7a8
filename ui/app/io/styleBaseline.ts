//! What a copied property comes to in a map picture when its clone does not write it: the picture has
//! none of the page's style sheets, only the browser's own, so each kind of element (namespace, tag
//! and the attributes the browser's sheet may read) is measured once apart from the page's sheets,
//! in two surroundings that differ in every inherited property. A value that is the same in both, or
//! that only follows the element's own colour, is that kind's own; an inherited property the browser
//! never sets for the kind comes from the parent. Anything else is always written.

/** The copied properties that inherit. */
export const inheritedProperties: ReadonlySet<string> = new Set(
  ("color font font-family font-size font-weight font-style line-height text-align text-shadow text-transform white-space " +
    "word-break word-wrap visibility fill stroke stroke-width direction writing-mode").split(" "),
);

// Two surroundings apart in every inherited property, and in colour, font size and writing mode, which
// the browser's own values of other properties are relative to (em margins, currentColor borders).
const COLOR_A = "rgb(1, 2, 3)";
const COLOR_B = "rgb(4, 5, 6)";
const SURROUNDINGS = [
  `color:${COLOR_A};font-family:serif;font-size:17px;font-weight:300;font-style:italic;line-height:23px;text-align:right;` +
    "text-shadow:rgb(7, 8, 9) 1px 1px 1px;text-transform:uppercase;white-space:pre;word-break:break-all;overflow-wrap:anywhere;" +
    "visibility:hidden;fill:rgb(7, 8, 9);stroke:rgb(7, 8, 9);stroke-width:3px;direction:rtl;writing-mode:vertical-rl",
  `color:${COLOR_B};font-family:monospace;font-size:23px;font-weight:800;font-style:normal;line-height:31px;text-align:center;` +
    "text-shadow:none;text-transform:lowercase;white-space:pre-wrap;word-break:keep-all;overflow-wrap:break-word;" +
    "visibility:visible;fill:rgb(10, 11, 12);stroke:none;stroke-width:5px;direction:ltr;writing-mode:horizontal-tb",
];

// Attributes whose value the browser's sheet never reads, only their presence (links, images, paths).
const PRESENCE_ONLY = new Set(["href", "src", "srcset", "alt", "title", "d", "points", "tabindex", "draggable", "viewbox"]);
// Attributes no rule of the browser's sheet reads at all.
const ignoredAttribute = (name: string) => name === "class" || name === "style" || name === "id" || name.startsWith("data-") || name.startsWith("aria-");

/** A kind's own value of one property: a fixed text, one with its colour left open, or none known. */
type Own = { fixed: string } | { parts: string[] } | null;

/** What one kind of element comes to by itself, per copied property. */
export interface KindBaseline {
  /** Per property: its own value, or for an inherited one whether the browser's sheet leaves it to the parent. */
  own: Own[];
  inheritsPlainly: boolean[];
}

const MAX_KINDS = 2000;

/** Measures kinds of elements for one property list; measurements are kept across pictures. */
export class StyleBaseline {
  private readonly kinds = new Map<string, KindBaseline>();
  private host: HTMLElement | null = null;
  private surroundings: HTMLElement[] = [];

  constructor(private readonly properties: readonly string[]) {}

  /** The kind's key: namespace, tag and the attributes that may matter to the browser's sheet. */
  static kindOf(el: Element): string {
    let key = `${el.namespaceURI ?? ""} ${el.localName}`;
    for (const attr of Array.from(el.attributes)) {
      if (ignoredAttribute(attr.name)) continue;
      key += PRESENCE_ONLY.has(attr.name.toLowerCase()) ? ` ${attr.name}` : ` ${attr.name}=${attr.value}`;
    }
    return key;
  }

  /** The measurement of the element's kind. */
  of(el: Element): KindBaseline {
    const key = StyleBaseline.kindOf(el);
    let kind = this.kinds.get(key);
    if (!kind) {
      if (this.kinds.size >= MAX_KINDS) this.kinds.clear();
      kind = this.measure(el);
      this.kinds.set(key, kind);
    }
    return kind;
  }

  /** Removes the measuring elements from the page; measurements stay. */
  release(): void {
    this.host?.remove();
    this.host = null;
    this.surroundings = [];
  }

  private measure(el: Element): KindBaseline {
    const surroundings = this.ensureHost();
    const values = surroundings.map((around) => {
      const probe = document.createElementNS(el.namespaceURI, el.localName);
      for (const attr of Array.from(el.attributes)) {
        if (ignoredAttribute(attr.name)) continue;
        probe.setAttribute(attr.name, PRESENCE_ONLY.has(attr.name.toLowerCase()) ? "" : attr.value);
      }
      around.appendChild(probe);
      const computed = getComputedStyle(probe);
      const aroundComputed = getComputedStyle(around);
      const own = this.properties.map((name) => computed.getPropertyValue(name));
      const follows = this.properties.map((name) => computed.getPropertyValue(name) === aroundComputed.getPropertyValue(name));
      probe.remove();
      return { own, follows };
    });
    const [a, b] = values as [(typeof values)[0], (typeof values)[0]];
    const own: Own[] = this.properties.map((name, i) => {
      const va = a.own[i]!;
      const vb = b.own[i]!;
      if (va === vb) return { fixed: va };
      // Only a property that does not inherit can follow the element's own colour (currentColor).
      if (inheritedProperties.has(name)) return null;
      const parts = va.split(COLOR_A);
      if (parts.length > 1 && parts.join(COLOR_B) === vb) return { parts };
      return null;
    });
    const inheritsPlainly = this.properties.map((name, i) => inheritedProperties.has(name) && a.follows[i]! && b.follows[i]!);
    return { own, inheritsPlainly };
  }

  private ensureHost(): HTMLElement[] {
    if (this.host?.isConnected) return this.surroundings;
    // A shadow tree sees none of the page's sheets; under display:none nothing is laid out, so the
    // sizes read are the kinds' own ("auto"), never a used length.
    const host = document.createElement("div");
    host.style.display = "none";
    const root = host.attachShadow({ mode: "open" });
    const hidden = document.createElement("div");
    hidden.style.display = "none";
    root.appendChild(hidden);
    this.surroundings = SURROUNDINGS.map((css) => {
      const around = document.createElement("div");
      around.setAttribute("style", css);
      hidden.appendChild(around);
      return around;
    });
    document.body.appendChild(host);
    this.host = host;
    return this.surroundings;
  }
}

/** Whether the kind's own value of property `i` equals `value` for an element of colour `color`. */
export function isOwnValue(kind: KindBaseline, i: number, value: string, color: string): boolean {
  const own = kind.own[i];
  if (!own) return false;
  return "fixed" in own ? own.fixed === value : own.parts.join(color) === value;
}
