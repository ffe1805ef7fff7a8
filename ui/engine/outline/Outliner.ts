//! The outline view: the map's topic tree as an indented list, bound to one engine.
//! It reads the engine's live tree in place and changes it only through engine operations.
import type { Zentrove } from "../Zentrove";
import type { NodeObj, TopicElement } from "../types";
import type { HistoryStack } from "../history/HistoryStack";
import { sanitizeTopicHtml } from "../sanitize";
import { cssString } from "../dom";
import { outlineIcon } from "./icons";
import * as editing from "./editing";

/** The texts of the view. */
export interface OutlinerTexts {
  menuTitle: string;
  outdent: string;
  indent: string;
  delete: string;
  untitled: string;
  zoomInAndDrag: string;
}

/** The built-in texts, used where the options give none. */
export const BUILT_IN_TEXTS: OutlinerTexts = {
  menuTitle: "操作菜单",
  outdent: "取消缩进",
  indent: "缩进",
  delete: "删除",
  untitled: "(无标题)",
  zoomInAndDrag: "点击进入 / 拖拽移动",
};

/** Options of an outline view. */
export interface OutlinerOptions {
  el: HTMLElement | string;
  zti: Zentrove;
  readonly?: boolean;
  markdown?: (text: string, node: NodeObj) => string;
  i18n?: Partial<OutlinerTexts>;
  fileName?: string;
  onChange?: (tree: NodeObj) => void;
}

/** One shown item's elements and what was last rendered into them. */
export interface ItemView {
  container: HTMLDivElement;
  wrapper: HTMLDivElement;
  line: HTMLDivElement | null;
  dot: HTMLDivElement;
  topic: HTMLDivElement;
  btnGroup: HTMLDivElement;
  menuWrapper: HTMLDivElement | null;
  menuBtn: HTMLButtonElement | null;
  dropdown: HTMLDivElement | null;
  menuOpen: boolean;
  collapse: HTMLButtonElement;
  topicText: string;
  topicDirty: boolean;
  /** The raw topic the editing row started from (or last committed). */
  editBase: string;
  item: NodeObj;
  level: number;
  parentId: string | null;
  siblingCount: number;
}

/** The text as HTML, escaped the way the document serialises a text node. */
export function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\u00a0/g, "&nbsp;");
}

/** The outline view of one engine. */
export class Outliner {
  el: HTMLElement;
  breadcrumbEl!: HTMLDivElement;
  itemsEl!: HTMLDivElement;
  root!: NodeObj;
  history: HistoryStack;
  zti: Zentrove;
  readonly: boolean;
  markdown?: (text: string, node: NodeObj) => string;
  i18n: OutlinerTexts;
  fileName: string;
  onChange?: (tree: NodeObj) => void;
  suppressSync = false;
  syncDirty = false;
  syncQueued = false;
  zoomedId: string | null = null;
  editingId: string | null = null;
  openMenuId: string | null = null;
  compositionJustEnded = false;
  draggedId: string | null = null;
  draggedContainer: HTMLElement | null = null;
  dropIndicator: { row: HTMLElement; position: "before" | "after" | "inside" } | null = null;
  views = new Map<string, ItemView>();
  seen = new Set<string>();
  breadcrumbSig = "";
  disposers: (() => void)[] = [];
  private elListeners: [string, EventListener][] = [];
  private destroyed = false;

  constructor(options: OutlinerOptions) {
    const el = typeof options.el === "string" ? document.querySelector(options.el) : options.el;
    if (!(el instanceof HTMLElement)) throw new Error("Outliner: el is not a valid element");
    el.textContent = "";
    this.el = el;
    this.zti = options.zti;
    if (!this.zti || !this.zti.historyStack) {
      throw new Error("Outliner: zti.historyStack is missing — create the Zentrove instance with `allowUndo: true` and await `init`");
    }
    this.history = this.zti.historyStack as HistoryStack;
    this.readonly = options.readonly ?? false;
    this.markdown = options.markdown;
    this.i18n = { ...BUILT_IN_TEXTS, ...(options.i18n ?? {}) };
    this.fileName = options.fileName ?? "";
    this.onChange = options.onChange;
    this.bindRoot();
    const frame = document.createElement("div");
    frame.className = "outliner-container";
    this.breadcrumbEl = document.createElement("div");
    this.breadcrumbEl.className = "outliner-breadcrumb";
    this.itemsEl = document.createElement("div");
    this.itemsEl.className = "outliner-items";
    frame.append(this.breadcrumbEl, this.itemsEl);
    el.appendChild(frame);

    this.disposers.push(this.history.subscribe(() => this.requestSync()));
    const onOperation = (e: { silent?: boolean }) => {
      if (e && e.silent) this.scheduleSync();
    };
    // New data loaded into the engine replaces its tree: follow it too.
    const onRefresh = () => this.scheduleSync();
    const bus = this.zti.bus;
    bus.addListener("operation", onOperation);
    bus.addListener("refresh", onRefresh);
    this.disposers.push(() => {
      bus.removeListener("operation", onOperation);
      bus.removeListener("refresh", onRefresh);
    });
    const onDocKey = (e: Event) => editing.handleGlobalKeydown(this, e as KeyboardEvent);
    const onDocDown = (e: Event) => editing.handleDocumentMousedown(this, e as MouseEvent);
    document.addEventListener("keydown", onDocKey);
    document.addEventListener("mousedown", onDocDown);
    this.disposers.push(() => {
      document.removeEventListener("keydown", onDocKey);
      document.removeEventListener("mousedown", onDocDown);
    });
    const onComposition = () => editing.handleCompositionEnd(this);
    el.addEventListener("compositionend", onComposition);
    this.disposers.push(() => el.removeEventListener("compositionend", onComposition));
    const on = (type: string, fn: (o: Outliner, e: any) => void) => {
      const l = (e: Event) => fn(this, e);
      this.elListeners.push([type, l]);
      el.addEventListener(type, l);
    };
    on("keydown", editing.handleTopicKeydown);
    on("click", editing.handleClick);
    on("focusin", editing.handleFocusIn);
    on("focusout", editing.handleFocusOut);
    on("dragstart", editing.handleDragStart);
    on("dragend", editing.handleDragEnd);
    on("dragover", editing.handleDragOver);
    on("dragleave", editing.handleDragLeave);
    on("drop", editing.handleDrop);
    this.render();
  }

  // ---- tree helpers ----

  /** The node with this id in the bound tree, or null. */
  byId(id: string | null | undefined): NodeObj | null {
    if (id == null || !this.root) return null;
    const stack = [this.root];
    while (stack.length) {
      const n = stack.pop()!;
      if (n.id === id) return n;
      if (n.children) for (let i = n.children.length - 1; i >= 0; i--) stack.push(n.children[i]);
    }
    return null;
  }

  isRoot(id: string | null | undefined): boolean {
    return !!this.root && this.root.id === id;
  }

  parentOf(id: string): NodeObj | null {
    return this.byId(id)?.parent ?? null;
  }

  prevSiblingOf(id: string): NodeObj | null {
    const node = this.byId(id);
    const parent = node?.parent;
    if (!node || !parent || !parent.children || node === this.root) return null;
    const at = parent.children.indexOf(node);
    return at > 0 ? parent.children[at - 1] : null;
  }

  pathTo(id: string): { id: string; topic: string }[] {
    const node = this.byId(id);
    if (!node) return [];
    const path: { id: string; topic: string }[] = [];
    for (let n: NodeObj | undefined = node; n; n = n === this.root ? undefined : n.parent) path.unshift({ id: n.id, topic: n.topic });
    return path;
  }

  // ---- engine binding ----

  bindRoot(): void {
    this.root = this.zti.nodeData;
    if (!this.root) return;
    const stack = [this.root];
    while (stack.length) {
      const n = stack.pop()!;
      if (!n.children) n.children = [];
      stack.push(...n.children);
    }
  }

  ztiEle(id: string): TopicElement | null {
    try {
      return this.zti.findEle(id);
    } catch {
      return null;
    }
  }

  setNodeTopicBound(id: string, text: string): void {
    const el = this.ztiEle(id);
    if (!el) return;
    this.suppressSync = true;
    try {
      void this.zti.reshapeNode(el, { topic: text });
    } finally {
      this.suppressSync = false;
    }
  }

  expandBound(id: string, expanded: boolean): void {
    // The map has no expander for its root: toggling it must not touch the model.
    if (this.isRoot(id)) return;
    const el = this.ztiEle(id);
    if (el) this.zti.expandNode(el, expanded);
  }

  getData(): NodeObj {
    return JSON.parse(this.zti.stringifyData(this.root));
  }

  emitChange(): void {
    if (this.onChange) this.onChange(this.getData());
  }

  // ---- synchronisation ----

  requestSync(): void {
    if (this.suppressSync || this.destroyed) return;
    this.syncDirty = false;
    this.rerenderFromZti();
  }

  scheduleSync(): void {
    if (this.suppressSync || this.destroyed) return;
    this.syncDirty = true;
    if (this.syncQueued) return;
    this.syncQueued = true;
    queueMicrotask(() => {
      this.syncQueued = false;
      if (!this.syncDirty || this.destroyed) return;
      this.syncDirty = false;
      this.rerenderFromZti();
    });
  }

  rerenderFromZti(): void {
    if (this.suppressSync || this.destroyed) return;
    this.bindRoot();
    if (this.zoomedId && !this.byId(this.zoomedId)) this.zoomedId = null;
    // A row that keeps the focus stays the editing row, so typing not yet committed survives.
    if (this.editingId && !(this.byId(this.editingId) && this.getTopicEl(this.editingId) === document.activeElement)) this.editingId = null;
    this.openMenuId = null;
    this.render();
    this.emitChange();
  }

  // ---- view ----

  render(): void {
    if (this.zoomedId && !this.byId(this.zoomedId)) this.zoomedId = null;
    this.renderBreadcrumb();
    if (!this.root) return;
    const zoomed = this.zoomedId ? this.byId(this.zoomedId) : null;
    const top = zoomed ? zoomed.children ?? [] : [this.root];
    this.seen = new Set();
    let previous: HTMLElement | null = null;
    for (const item of top) previous = this.syncItem(item, 0, zoomed ? zoomed.id : null, top.length, this.itemsEl, previous);
    this.unmountUnseen();
  }

  private collapseState(node: NodeObj): "hidden" | "collapsed" | "expanded" {
    if (!node.children || !node.children.length) return "hidden";
    // The root is never collapsed: the map always shows its main topics.
    if (node.expanded === false && node !== this.root) return "collapsed";
    return "expanded";
  }

  syncItem(node: NodeObj, level: number, parentId: string | null, siblingCount: number, parentElement: HTMLElement, previous: HTMLElement | null): HTMLElement {
    let view = this.views.get(node.id);
    if (view) this.patchItemView(view, node, level, parentId, siblingCount);
    else {
      view = this.createItemView(node, level, parentId, siblingCount);
      this.views.set(node.id, view);
    }
    const slot = previous ? previous.nextElementSibling : parentElement.firstElementChild;
    if (slot !== view.container) parentElement.insertBefore(view.container, slot);
    this.seen.add(node.id);
    if (this.collapseState(node) !== "collapsed") {
      let prev: HTMLElement = view.wrapper;
      const kids = node.children ?? [];
      for (const child of kids) prev = this.syncItem(child, level + 1, node.id, kids.length, view.container, prev);
    }
    return view.container;
  }

  unmountUnseen(): void {
    for (const [id, view] of this.views) {
      if (this.seen.has(id)) continue;
      view.container.remove();
      this.views.delete(id);
      if (this.openMenuId === id) this.openMenuId = null;
    }
  }

  writeTopicHtml(element: HTMLElement, text: string, node: NodeObj): void {
    if (this.markdown) element.innerHTML = sanitizeTopicHtml(this.markdown(text, node));
    else element.textContent = text;
  }

  private setLine(view: ItemView, level: number): void {
    if (level > 0) {
      if (!view.line) {
        view.line = document.createElement("div");
        view.line.className = "outline-item-vertical-line";
        view.line.style.height = "100%";
        view.container.insertBefore(view.line, view.container.firstChild);
      }
      view.line.style.left = level * 24 - 13 + "px";
    } else if (view.line) {
      view.line.remove();
      view.line = null;
    }
  }

  private setCollapse(view: ItemView, node: NodeObj): void {
    const state = this.collapseState(node);
    if (view.collapse.dataset.state === state) return;
    view.collapse.dataset.state = state;
    view.collapse.innerHTML = outlineIcon(state === "collapsed" ? "chevronRight" : "chevronDown", 16);
  }

  createItemView(node: NodeObj, level: number, parentId: string | null, siblingCount: number): ItemView {
    const container = document.createElement("div");
    container.className = "outline-item-container";
    container.dataset.itemId = node.id;
    if (this.readonly) container.style.pointerEvents = "none";
    const wrapper = document.createElement("div");
    wrapper.className = "outline-item-wrapper";
    wrapper.dataset.itemId = node.id;
    wrapper.style.marginLeft = level * 24 + "px";
    const front = document.createElement("div");
    front.className = "outline-item-front";
    const dot = document.createElement("div");
    dot.className = this.readonly ? "outline-item-dot" : "outline-item-dot outline-item-dot-zoomable";
    dot.title = this.i18n.zoomInAndDrag;
    if (!this.readonly) dot.draggable = true;
    front.appendChild(dot);
    const topic = document.createElement("div");
    topic.className = "outline-item-topic";
    topic.setAttribute("data-outline-item", "");
    topic.dataset.itemId = node.id;
    if (!this.readonly) {
      try {
        topic.contentEditable = "plaintext-only";
      } catch {
        topic.contentEditable = "true";
      }
    }
    const btnGroup = document.createElement("div");
    btnGroup.className = "outline-item-btn-group";
    let menuWrapper: HTMLDivElement | null = null;
    let menuBtn: HTMLButtonElement | null = null;
    if (!this.readonly) {
      menuWrapper = document.createElement("div");
      menuWrapper.className = "outline-item-menu-wrapper";
      menuBtn = document.createElement("button");
      menuBtn.className = "outline-item-menu-btn";
      menuBtn.type = "button";
      menuBtn.title = this.i18n.menuTitle;
      menuBtn.draggable = false;
      menuBtn.innerHTML = outlineIcon("ellipsis", 12);
      menuWrapper.appendChild(menuBtn);
      btnGroup.appendChild(menuWrapper);
    }
    const collapse = document.createElement("button");
    collapse.className = "outline-item-collapse-btn";
    collapse.type = "button";
    btnGroup.appendChild(collapse);
    wrapper.append(front, topic, btnGroup);
    container.appendChild(wrapper);
    const view: ItemView = {
      container,
      wrapper,
      line: null,
      dot,
      topic,
      btnGroup,
      menuWrapper,
      menuBtn,
      dropdown: null,
      menuOpen: false,
      collapse,
      topicText: node.topic,
      topicDirty: false,
      editBase: node.topic,
      item: node,
      level,
      parentId,
      siblingCount,
    };
    this.setLine(view, level);
    this.writeTopicHtml(topic, node.topic, node);
    this.setCollapse(view, node);
    return view;
  }

  patchItemView(view: ItemView, node: NodeObj, level: number, parentId: string | null, siblingCount: number): void {
    if (view.level !== level) {
      view.wrapper.style.marginLeft = level * 24 + "px";
      this.setLine(view, level);
    }
    view.item = node;
    view.level = level;
    view.parentId = parentId;
    view.siblingCount = siblingCount;
    if (node.id === this.editingId) {
      // Text typed since editing began is kept; an untouched row shows the new raw topic.
      if ((view.topic.textContent ?? "") === view.editBase && node.topic !== view.editBase) {
        view.topic.textContent = node.topic;
        view.editBase = node.topic;
        editing.placeCaretAtEnd(view.topic);
      }
    } else if (view.topicDirty || view.topicText !== node.topic) {
      this.writeTopicHtml(view.topic, node.topic, node);
      view.topicText = node.topic;
      view.topicDirty = false;
    }
    this.setCollapse(view, node);
    this.syncDropdown(view);
  }

  syncDropdown(view: ItemView): void {
    const open = !!view.menuWrapper && view.item.id === this.openMenuId;
    if (open && !view.dropdown) {
      view.dropdown = this.createDropdown(view);
      view.menuWrapper!.appendChild(view.dropdown);
    } else if (!open && view.dropdown) {
      view.dropdown.remove();
      view.dropdown = null;
    }
    if (view.menuOpen !== open) {
      view.wrapper.classList.toggle("menu-open", open);
      view.menuOpen = open;
    }
  }

  createDropdown(view: ItemView): HTMLDivElement {
    const menu = document.createElement("div");
    menu.className = "outline-item-menu-dropdown";
    const entry = (label: string, icon: string, action: string, danger = false) => {
      const b = document.createElement("button");
      b.type = "button";
      b.className = danger ? "outline-item-menu-item outline-item-menu-item-danger" : "outline-item-menu-item";
      b.dataset.action = action;
      b.innerHTML = outlineIcon(icon, 12) + "<span>" + escapeText(label) + "</span>";
      menu.appendChild(b);
    };
    entry(this.i18n.outdent, "arrowLeft", "outdent");
    entry(this.i18n.indent, "arrowRight", "indent");
    if (view.level > 0 || view.siblingCount > 1) entry(this.i18n.delete, "trash", "delete", true);
    return menu;
  }

  renderBreadcrumb(): void {
    const path = this.zoomedId ? this.pathTo(this.zoomedId) : [];
    const sig = (this.fileName ?? "") + "\u0000" + path.map((p) => p.id + ":" + p.topic).join("\u0000");
    if (sig === this.breadcrumbSig) return;
    this.breadcrumbSig = sig;
    this.breadcrumbEl.textContent = "";
    const home = document.createElement("button");
    home.type = "button";
    home.className = "breadcrumb-item breadcrumb-root";
    home.innerHTML = outlineIcon("home", 16) + '<span class="breadcrumb-text">' + escapeText(this.fileName ?? "") + "</span>";
    home.addEventListener("click", () => this.zoomTo(null));
    this.breadcrumbEl.appendChild(home);
    path.forEach((p, i) => {
      const seg = document.createElement("span");
      seg.className = "breadcrumb-segment";
      const sep = document.createElement("span");
      sep.className = "breadcrumb-separator";
      sep.textContent = "/";
      seg.appendChild(sep);
      const last = i === path.length - 1;
      const item = document.createElement(last ? "span" : "button");
      item.className = last ? "breadcrumb-item breadcrumb-current" : "breadcrumb-item";
      if (!last) {
        (item as HTMLButtonElement).type = "button";
        item.addEventListener("click", () => this.zoomTo(p.id));
      }
      item.innerHTML = p.topic ? escapeText(p.topic) : escapeText(this.i18n.untitled);
      seg.appendChild(item);
      this.breadcrumbEl.appendChild(seg);
    });
  }

  zoomTo(id: string | null): void {
    this.setOpenMenu(null);
    this.zoomedId = id;
    this.syncDirty = false;
    this.render();
  }

  getTopicEl(id: string): HTMLElement | null {
    return this.itemsEl.querySelector(`[data-outline-item][data-item-id="${cssString(id)}"]`) as HTMLElement | null;
  }

  toggleMenu(id: string): void {
    this.setOpenMenu(this.openMenuId === id ? null : id);
  }

  setOpenMenu(id: string | null): void {
    if (id === this.openMenuId) return;
    const old = this.openMenuId;
    this.openMenuId = id;
    if (old !== null) {
      const v = this.views.get(old);
      if (v) this.syncDropdown(v);
    }
    if (id !== null) {
      const v = this.views.get(id);
      if (v) this.syncDropdown(v);
    }
  }

  // ---- editing (see editing.ts) ----

  applyOperation(op: editing.OutlineOperation): void {
    editing.applyOperation(this, op);
  }
  deleteItem(id: string): void {
    editing.deleteItem(this, id);
  }
  addChild(id: string): void {
    editing.addChild(this, id);
  }
  focusItem(id: string): void {
    editing.focusItem(this, id);
  }
  liveEditingText(): { id: string; text: string } | null {
    return editing.liveEditingText(this);
  }
  flushEditingText(): void {
    editing.flushEditingText(this);
  }
  markTopicClean(id: string, text: string): void {
    const view = this.views.get(id);
    if (!view) return;
    view.topicText = text;
    view.topicDirty = false;
  }
  runMenuAction(action: string): void {
    editing.runMenuAction(this, action);
  }
  clearDropIndicator(): void {
    editing.clearDropIndicator(this);
  }

  /** Closes the view; text typed into a row and not yet committed is committed first. */
  destroy(): void {
    if (this.destroyed) return;
    try {
      if (!this.readonly) this.flushEditingText();
    } catch (e) {
      console.error(e);
    }
    this.destroyed = true;
    for (const d of this.disposers) d();
    this.disposers = [];
    for (const [type, l] of this.elListeners) this.el.removeEventListener(type, l);
    this.elListeners = [];
    this.views.clear();
    this.seen.clear();
    this.dropIndicator = null;
    this.draggedContainer = null;
    this.syncDirty = false;
    this.el.textContent = "";
  }
}
