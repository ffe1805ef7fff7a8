//! Building the element tree of the map: columns, wrappers, parent boxes, topics.
import type { Zentrove } from "./Zentrove";
import type { ExpanderElement, NodeObj, TopicElement } from "./types";
import { SideClass } from "./types";
import { cssString } from "./dom";
import { isExpanded } from "./model";
import { renderTopic, setTopicMarkup } from "./render";
import { plainParagraph } from "./sanitize";

// Element skeletons cloned instead of built element by element: a large map makes tens of
// thousands of them, and one native clone is far cheaper than creating and naming each part.
let skeletons: { wrapper: HTMLElement; topic: HTMLElement; text: HTMLElement; epdOpen: HTMLElement; epdClosed: HTMLElement; children: HTMLElement } | null = null;

function skeleton() {
  if (skeletons && skeletons.wrapper.ownerDocument === document) return skeletons;
  const div = (cls: string) => {
    const el = document.createElement("div");
    el.className = cls;
    return el;
  };
  const wrapper = div("zt-wrapper");
  wrapper.appendChild(div("zt-parent")).appendChild(div("zt-tpc"));
  const text = document.createElement("span");
  text.className = "text";
  skeletons = { wrapper, topic: div("zt-tpc"), text, epdOpen: div("zt-epd minus"), epdClosed: div("zt-epd"), children: div("zt-children") };
  return skeletons;
}

function ownText(tpc: TopicElement, span: HTMLSpanElement | undefined): void {
  Object.defineProperty(tpc, "text", { value: span, writable: true, configurable: true, enumerable: true });
}

// A topic of plain words holds them without the text span: one element less per topic, a quarter
// of a large map's elements. Whoever asks for the span (the inline editor, a drag's ghost) gets it
// made then, around the same words, which lay out the same inside it; the words of the Markdown
// hook's one paragraph get their paragraph back with it, as the renderer builds it.
function lazyText(paragraph: boolean): PropertyDescriptor {
  return {
    configurable: true,
    enumerable: true,
    get(this: TopicElement) {
      const span = skeleton().text.cloneNode(false) as HTMLSpanElement;
      const words = Array.from(this.childNodes);
      if (paragraph) span.appendChild(document.createElement("p")).append(...words);
      else span.append(...words);
      this.appendChild(span);
      ownText(this, span);
      return span;
    },
    set(this: TopicElement, span: HTMLSpanElement | undefined) {
      ownText(this, span);
    },
  };
}
const lazyWords = lazyText(false);
const lazyParagraph = lazyText(true);

/** Words that lay out the same with or without the span: a blank span still makes a line, bare blanks make none. */
function bareWords(text: string | null): text is string {
  return text !== null && /\S/.test(text);
}

/**
 * Fills a built-in topic of plain words, bare when the words allow it, else inside the text span.
 * `rendered` is what the Markdown hook already answered for the topic, so that it runs once.
 */
function fillPlainTopic(zt: Zentrove, tpc: TopicElement, node: NodeObj, rendered?: string): void {
  const topic = node.topic == null ? "" : String(node.topic);
  let html: string | null = rendered ?? null;
  if (bareWords(topic)) {
    if (!zt.markdown) {
      tpc.textContent = topic;
      Object.defineProperty(tpc, "text", lazyWords);
      return;
    }
    html ??= zt.markdown(topic, node);
    const words = plainParagraph(html);
    // The paragraph's words alone lay out as the paragraph does (a block of no margin, nothing of
    // its own to inherit): one element less per topic, which a large map's first layout pays for.
    if (bareWords(words)) {
      tpc.textContent = words;
      Object.defineProperty(tpc, "text", lazyParagraph);
      return;
    }
  }
  const text = skeleton().text.cloneNode(false) as HTMLSpanElement;
  if (zt.markdown) setTopicMarkup(text, html ?? zt.markdown(topic, node));
  else if (topic !== "") text.textContent = topic;
  tpc.appendChild(text);
  tpc.text = text;
}

/** A new expand/collapse button for a node whose `expanded` field has this value. */
export function makeExpandButton(expanded: boolean | undefined): ExpanderElement {
  const open = expanded !== false;
  const sk = skeleton();
  const epd = (open ? sk.epdOpen : sk.epdClosed).cloneNode(false) as unknown as ExpanderElement;
  epd.expanded = open;
  return epd;
}

/**
 * Puts an expand/collapse button into a parent box. The box is marked as holding one: only such
 * boxes are positioned (the button is placed absolutely), and a class is far cheaper for the
 * browser to match on every box of a large map than a look at the box's children.
 */
export function addExpander(top: HTMLElement, expanded: boolean | undefined): ExpanderElement {
  const epd = makeExpandButton(expanded);
  top.appendChild(epd);
  top.classList.add(WITH_EXPANDER);
  return epd;
}

/** Takes a parent box's expand/collapse button out, and the box's mark with it. */
export function removeExpander(top: Element | null | undefined): void {
  if (!top) return;
  top.querySelector(":scope > .zt-epd")?.remove();
  top.classList.remove(WITH_EXPANDER);
}

/** The class of a parent box that holds an expand/collapse button. */
export const WITH_EXPANDER = "with-epd";

/**
 * Takes a main wrapper's sub-branch layer out. It is the wrapper's last element, but any element
 * a host put after it (a mark of its own) must not leave an old layer's lines behind: every layer
 * goes, wherever it stands among the wrapper's few elements.
 */
export function removeSubLines(wrapper: Element): void {
  for (let el = wrapper.lastElementChild; el; ) {
    const before = el.previousElementSibling;
    if (el.tagName.toLowerCase() === "svg") el.remove();
    el = before;
  }
}

/** The side class of a main column. */
export function sideOfColumn(column: Element): SideClass {
  if (column.classList.contains("down")) return SideClass.DOWN;
  if (column.classList.contains("lhs")) return SideClass.LHS;
  return SideClass.RHS;
}

/** A new, empty topic element bound to `node`, entered in the engine's id index. */
export function createTopic(this: Zentrove, node: NodeObj): TopicElement {
  const tpc = skeleton().topic.cloneNode(false) as unknown as TopicElement;
  bindTopic(this, tpc, node);
  return tpc;
}

function bindTopic(zt: Zentrove, tpc: TopicElement, node: NodeObj): void {
  tpc.nodeObj = node;
  tpc.setAttribute("data-nodeid", "zt" + node.id);
  zt.nodeIndex.set(node.id, tpc);
}

/** Whether a node renders as its text alone, so that the cloned skeleton only needs the text. */
function plainTopic(node: NodeObj): boolean {
  if (node.style || node.image || node.hyperLink || node.dangerouslySetInnerHTML) return false;
  return !(Array.isArray(node.icons) && node.icons.length) && !(Array.isArray(node.tags) && node.tags.length);
}

/** A new parent box holding the node's rendered topic. */
export function createParent(this: Zentrove, node: NodeObj): { p: HTMLElement; tpc: TopicElement } {
  const p = document.createElement("div");
  p.className = "zt-parent";
  const tpc = this.createTopic(node);
  this.renderTopic(tpc, node);
  p.appendChild(tpc);
  return { p, tpc };
}

/** A new children box holding the given wrappers. */
export function createChildren(this: Zentrove, wrappers: HTMLElement[]): HTMLElement {
  const box = skeleton().children.cloneNode(false) as HTMLElement;
  for (const w of wrappers) box.appendChild(w);
  return box;
}

/** A new wrapper with the node's expanded subtree; `omitChildren` builds the node alone. */
export function createWrapper(
  this: Zentrove,
  node: NodeObj,
  omitChildren = false,
): { grp: HTMLElement; top: HTMLElement; tpc: TopicElement } {
  // The built-in parts build from one cloned skeleton; replaced ones are called one by one.
  if (this.createParent === createParent && this.createTopic === createTopic && this.renderTopic === renderTopic) {
    return buildWrapper(this, node, omitChildren, this.createWrapper === createWrapper);
  }
  const grp = document.createElement("div");
  grp.className = "zt-wrapper";
  const { p: top, tpc } = this.createParent(node);
  grp.appendChild(top);
  if (!omitChildren && node.children && node.children.length) {
    addExpander(top, node.expanded);
    if (isExpanded(node)) {
      const kids: HTMLElement[] = [];
      for (const child of node.children) kids.push(this.createWrapper(child).grp);
      grp.appendChild(this.createChildren(kids));
    }
  }
  return { grp, top, tpc };
}

/** `createWrapper` with the built-in parent, topic and rendering; `inline` builds children here too. */
function buildWrapper(zt: Zentrove, node: NodeObj, omitChildren: boolean, inline: boolean): { grp: HTMLElement; top: HTMLElement; tpc: TopicElement } {
  const grp = skeleton().wrapper.cloneNode(true) as HTMLElement;
  const top = grp.firstChild as HTMLElement;
  const tpc = top.firstChild as TopicElement;
  bindTopic(zt, tpc, node);
  if (plainTopic(node)) fillPlainTopic(zt, tpc, node);
  else renderTopic.call(zt, tpc, node);
  if (!omitChildren && node.children && node.children.length) {
    addExpander(top, node.expanded);
    if (isExpanded(node)) {
      const kids: HTMLElement[] = [];
      for (const child of node.children) kids.push(inline ? buildWrapper(zt, child, false, true).grp : zt.createWrapper(child).grp);
      grp.appendChild(zt.createChildren(kids));
    }
  }
  return { grp, top, tpc };
}

/** Rebuilds the elements of the whole tree; draws no lines. */
export function layout(this: Zentrove): void {
  const nodes = this.nodes;
  nodes.textContent = "";
  this.nodeIndex.clear();
  const down = this.direction === 3;
  nodes.classList.toggle("down", down);

  const rootTpc = this.createTopic(this.nodeData);
  this.renderTopic(rootTpc, this.nodeData);
  rootTpc.draggable = false;
  const root = document.createElement("div");
  root.className = "zt-root";
  root.appendChild(rootTpc);

  const mains = this.nodeData.children ?? [];
  if (this.direction === 2) {
    let l = 0;
    let r = 0;
    for (const node of mains) {
      if (node.direction === 0) l++;
      else if (node.direction === 1) r++;
      else if (l <= r) {
        node.direction = 0;
        l++;
      } else {
        node.direction = 1;
        r++;
      }
    }
  }

  if (down) {
    const column = document.createElement("div");
    column.className = "zt-main down";
    if (builtInBuilders(this)) buildColumn(this, column, mains);
    else for (const node of mains) column.appendChild(this.createWrapper(node).grp);
    nodes.append(root, column, this.lines, this.labelContainer);
    return;
  }

  const lhs = document.createElement("div");
  lhs.className = "zt-main lhs";
  const rhs = document.createElement("div");
  rhs.className = "zt-main rhs";
  const left = (node: NodeObj) => this.direction === 0 || (this.direction === 2 && node.direction === 0);
  if (builtInBuilders(this)) {
    buildColumn(this, lhs, mains.filter(left));
    buildColumn(this, rhs, mains.filter((node) => !left(node)));
  } else {
    for (const node of mains) {
      const { grp } = this.createWrapper(node);
      if (left(node)) lhs.appendChild(grp);
      else rhs.appendChild(grp);
    }
  }
  nodes.append(lhs, root, rhs, this.lines, this.labelContainer);
}

/** Whether the engine builds its elements with the built-in builders alone (none replaced). */
function builtInBuilders(zt: Zentrove): boolean {
  return zt.createWrapper === createWrapper && zt.createParent === createParent && zt.createTopic === createTopic && zt.renderTopic === renderTopic && zt.createChildren === createChildren;
}

// Characters the HTML parser does not keep as they are (line ends are normalised, NUL dropped), a
// byte-order mark and lone surrogates: a topic or id holding one is filled in by hand.
const UNPARSED = /[\0\r\uFEFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const MARKUP_CHARS = /[&<>"]/;
const MARKUP_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };

function escapeMarkup(text: string): string {
  return MARKUP_CHARS.test(text) ? text.replace(/[&<>"]/g, (c) => MARKUP_ESCAPES[c]) : text;
}

/**
 * How a topic built from markup is filled once parsed: its words are in the markup, bare (the lazy
 * text span holds them when asked), or its Markdown paragraph's words are; or it is filled as a
 * plain topic afterwards (with the hook's answer when the hook ran), or rendered afterwards.
 */
const Fill = { Words: 0, Paragraph: 1, Plain: 2, Render: 3 } as const;
type Fill = (typeof Fill)[keyof typeof Fill];

/** The markup of a column's wrappers, with its topics and expanders in page order. */
interface ColumnMarkup {
  html: string;
  topics: NodeObj[];
  fills: Fill[];
  /** The Markdown hook's answers for topics filled afterwards, by topic index. */
  rendered: Map<number, string>;
  /** Topics whose id the markup cannot carry. */
  idLater: number[];
  /** Each expander's `expanded`, in page order. */
  open: boolean[];
}

/**
 * Appends to `m` the markup of `node`'s wrapper with its expanded subtree: the elements the
 * built-in builders make (`buildWrapper`), the words of plain topics in it.
 */
function markupOf(zt: Zentrove, node: NodeObj, m: ColumnMarkup): void {
  const i = m.topics.length;
  m.topics.push(node);
  const id = String(node.id);
  let attr = "";
  if (UNPARSED.test(id)) m.idLater.push(i);
  else attr = ' data-nodeid="zt' + escapeMarkup(id) + '"';
  let words = "";
  let fill: Fill = Fill.Render;
  if (plainTopic(node)) {
    fill = Fill.Plain;
    const topic = node.topic == null ? "" : String(node.topic);
    if (bareWords(topic) && !UNPARSED.test(topic)) {
      if (!zt.markdown) {
        fill = Fill.Words;
        words = escapeMarkup(topic);
      } else {
        const html = zt.markdown(topic, node);
        const plain = plainParagraph(html);
        if (bareWords(plain) && !UNPARSED.test(plain)) {
          fill = Fill.Paragraph;
          words = plain;
        } else m.rendered.set(i, html);
      }
    }
  }
  m.fills.push(fill);
  const kids = node.children && node.children.length ? node.children : null;
  m.html += '<div class="zt-wrapper"><div class="' + (kids ? "zt-parent " + WITH_EXPANDER : "zt-parent") + '"><div class="zt-tpc"' + attr + ">" + words + "</div>";
  if (!kids) {
    m.html += "</div></div>";
    return;
  }
  const open = isExpanded(node);
  m.open.push(open);
  m.html += open ? '<div class="zt-epd minus"></div></div><div class="zt-children">' : '<div class="zt-epd"></div></div>';
  if (open) {
    for (const child of kids) markupOf(zt, child, m);
    m.html += "</div>";
  }
  m.html += "</div>";
}

/**
 * Builds the wrappers of `mains` into the empty main column `column` as the built-in builders do,
 * from one piece of markup: the parser makes a large map's tens of thousands of elements far
 * faster than as many clones, attributes and appends. The elements are then bound to their nodes
 * and the topics that are not plain words filled in, in page order.
 */
function buildColumn(zt: Zentrove, column: HTMLElement, mains: NodeObj[]): void {
  if (!mains.length) return;
  const m: ColumnMarkup = { html: "", topics: [], fills: [], rendered: new Map(), idLater: [], open: [] };
  for (const node of mains) markupOf(zt, node, m);
  column.innerHTML = m.html;
  // Bound before anything is filled in: the collections are live.
  const found = column.getElementsByClassName("zt-tpc");
  const later: TopicElement[] = [];
  for (let i = 0; i < m.topics.length; i++) {
    const tpc = found[i] as TopicElement;
    const node = m.topics[i];
    tpc.nodeObj = node;
    zt.nodeIndex.set(node.id, tpc);
    const fill = m.fills[i];
    if (fill === Fill.Words) Object.defineProperty(tpc, "text", lazyWords);
    else if (fill === Fill.Paragraph) Object.defineProperty(tpc, "text", lazyParagraph);
    else later.push(tpc);
  }
  const epds = column.getElementsByClassName("zt-epd");
  for (let k = 0; k < m.open.length; k++) (epds[k] as unknown as ExpanderElement).expanded = m.open[k];
  for (const i of m.idLater) found[i].setAttribute("data-nodeid", "zt" + m.topics[i].id);
  let next = 0;
  for (let i = 0; i < m.topics.length; i++) {
    const fill = m.fills[i];
    if (fill === Fill.Words || fill === Fill.Paragraph) continue;
    const tpc = later[next++];
    if (fill === Fill.Plain) fillPlainTopic(zt, tpc, m.topics[i], m.rendered.get(i));
    else renderTopic.call(zt, tpc, m.topics[i]);
  }
}

function notShown(id: string): Error {
  return new Error("Zentrove: no node " + id + " is shown, it may be inside a collapsed branch.");
}

function selectorFor(id: string): string {
  // Ids come from map data: never put one into a selector unescaped.
  return `[data-nodeid="zt${cssString(id)}"]`;
}

/** The topic element of a node id inside this engine, from the id index. */
export function findEle(this: Zentrove, id: string, root?: Element): TopicElement {
  if (root) return findEleIn(id, root);
  const hit = this.nodeIndex.get(id);
  // The index is a cache: an entry counts only while its element is in this engine's page.
  if (hit && hit.isConnected && hit.nodeObj && hit.nodeObj.id === id && this.el && this.el.contains(hit)) return hit;
  const found = this.el ? (this.el.querySelector(selectorFor(id)) as TopicElement | null) : null;
  if (!found) {
    if (hit) this.nodeIndex.delete(id);
    throw notShown(id);
  }
  this.nodeIndex.set(id, found);
  return found;
}

/** `findEle` without an engine: searches `root` or the whole document. */
export function findEleIn(id: string, root?: Element | Document): TopicElement {
  const scope = root ?? document;
  const found = scope.querySelector(selectorFor(id)) as TopicElement | null;
  if (!found) throw notShown(id);
  return found;
}
