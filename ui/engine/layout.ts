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

/** Fills a built-in topic of plain words, bare when the words allow it, else inside the text span. */
function fillPlainTopic(zt: Zentrove, tpc: TopicElement, node: NodeObj): void {
  const topic = node.topic == null ? "" : String(node.topic);
  let html: string | null = null;
  if (bareWords(topic)) {
    if (!zt.markdown) {
      tpc.textContent = topic;
      Object.defineProperty(tpc, "text", lazyWords);
      return;
    }
    html = zt.markdown(topic, node);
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
    for (const node of mains) column.appendChild(this.createWrapper(node).grp);
    nodes.append(root, column, this.lines, this.labelContainer);
    return;
  }

  const lhs = document.createElement("div");
  lhs.className = "zt-main lhs";
  const rhs = document.createElement("div");
  rhs.className = "zt-main rhs";
  for (const node of mains) {
    const { grp } = this.createWrapper(node);
    if (this.direction === 0 || (this.direction === 2 && node.direction === 0)) lhs.appendChild(grp);
    else rhs.appendChild(grp);
  }
  nodes.append(lhs, root, rhs, this.lines, this.labelContainer);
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
