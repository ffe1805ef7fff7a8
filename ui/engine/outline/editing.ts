//! Editing in the outline view: rows' text, keys, the row menu, clicks and drag and drop.
//! Every change goes through an engine operation, so it is one history step like a map edit.
import type { Outliner } from "./Outliner";
import type { NodeObj } from "../types";
import { generateNodeId } from "../model";
import { keyOf } from "../keyboard/keyOf";

/** One structural change asked of the outline. */
export interface OutlineOperation {
  type: "addSibling" | "addSiblingBefore" | "indent" | "outdent" | "moveUp" | "moveDown" | "moveTo";
  id: string;
  targetId?: string;
  dropPosition?: "before" | "after" | "inside";
  newNodeContent?: string;
  shouldFocusCurrent?: boolean;
}

const MARKS = ["drag-over", "drag-over-bottom", "drag-over-inside"];
/** The data type an outline row's drag carries (its item's id); no drop target outside reads it. */
export const OUTLINE_DRAG_TYPE = "application/x-zentrove-outline-item";

function blank(text: string): boolean {
  return text.trim() === "";
}

/** Focuses a row now, and again once a deferred engine call has finished. */
function focusAfter(o: Outliner, done: unknown, id: string | null): void {
  if (!id) return;
  focusItem(o, id);
  if (done && typeof (done as Promise<void>).then === "function") {
    void (done as Promise<void>).then(() => {
      if (document.activeElement !== o.getTopicEl(id)) focusItem(o, id);
    });
  }
}

export function applyOperation(o: Outliner, op: OutlineOperation): void {
  if (o.readonly || o.isRoot(op.id)) return;
  flushEditingText(o);
  const el = o.ztiEle(op.id);
  if (!el) return;
  const zt = o.zti;
  let done: unknown = null;
  let focus: string | null = op.shouldFocusCurrent ? op.id : null;
  switch (op.type) {
    case "addSibling":
    case "addSiblingBefore": {
      const node: NodeObj = { id: generateNodeId(), topic: op.newNodeContent ?? "", children: [] };
      done = zt.insertSibling(op.type === "addSibling" ? "after" : "before", el, node);
      focus = node.id;
      break;
    }
    case "indent": {
      const prev = o.prevSiblingOf(op.id);
      const prevEl = prev ? o.ztiEle(prev.id) : null;
      if (prevEl) done = zt.moveNodesIn([el], prevEl);
      break;
    }
    case "outdent": {
      const parent = o.parentOf(op.id);
      const parentEl = parent && parent !== o.root ? o.ztiEle(parent.id) : null;
      if (parentEl) done = zt.moveNodesAfter([el], parentEl);
      break;
    }
    case "moveUp":
      done = zt.moveUpNode(el);
      break;
    case "moveDown":
      done = zt.moveDownNode(el);
      break;
    case "moveTo": {
      const target = op.targetId ? o.ztiEle(op.targetId) : null;
      if (!target) break;
      if (o.isRoot(op.targetId) && op.dropPosition !== "inside") break;
      if (op.dropPosition === "before") done = zt.moveNodesBefore([el], target);
      else if (op.dropPosition === "after") done = zt.moveNodesAfter([el], target);
      else if (op.dropPosition === "inside") done = zt.moveNodesIn([el], target);
      break;
    }
  }
  focusAfter(o, done, focus);
}

export function deleteItem(o: Outliner, id: string): void {
  if (o.readonly || o.isRoot(id)) return;
  const own = o.getTopicEl(id);
  let focus: string | null = null;
  if (own) {
    const all = Array.from(o.itemsEl.querySelectorAll("[data-outline-item]")) as HTMLElement[];
    const at = all.indexOf(own);
    if (at > 0) focus = all[at - 1].dataset.itemId ?? null;
    else focus = o.parentOf(id)?.id ?? null;
  }
  flushEditingText(o);
  const el = o.ztiEle(id);
  if (!el) return;
  const done = o.zti.removeNodes([el]);
  focusAfter(o, done, focus);
}

export function addChild(o: Outliner, id: string): void {
  flushEditingText(o);
  const el = o.ztiEle(id);
  if (!el) return;
  const node: NodeObj = { id: generateNodeId(), topic: "", children: [] };
  const done = o.zti.addChild(el, node);
  focusAfter(o, done, node.id);
}

export function placeCaretAtEnd(element: HTMLElement): void {
  const sel = window.getSelection();
  if (!sel) return;
  const range = document.createRange();
  range.selectNodeContents(element);
  range.collapse(false);
  sel.removeAllRanges();
  sel.addRange(range);
}

export function focusItem(o: Outliner, id: string): void {
  const el = o.getTopicEl(id);
  if (!el) return;
  el.focus();
  placeCaretAtEnd(el);
}

export function liveEditingText(o: Outliner): { id: string; text: string } | null {
  if (!o.editingId) return null;
  const el = o.getTopicEl(o.editingId);
  if (!el) return null;
  return { id: o.editingId, text: el.textContent ?? "" };
}

export function flushEditingText(o: Outliner): void {
  const live = liveEditingText(o);
  if (!live) return;
  const node = o.byId(live.id);
  if (!node || node.topic === live.text) return;
  o.setNodeTopicBound(live.id, live.text);
  const view = o.views.get(live.id);
  if (view) view.editBase = live.text;
}

function topicTarget(e: Event): HTMLElement | null {
  const t = e.target;
  if (!(t instanceof Element)) return null;
  return t.closest("[data-outline-item]") as HTMLElement | null;
}

export function handleFocusIn(o: Outliner, e: FocusEvent): void {
  const el = topicTarget(e);
  if (!el || el !== e.target) return;
  const id = el.dataset.itemId;
  const node = id ? o.byId(id) : null;
  if (!id || !node) return;
  if (o.editingId === id) return;
  o.editingId = id;
  el.textContent = node.topic;
  const view = o.views.get(id);
  if (view) {
    view.topicDirty = true;
    view.editBase = node.topic;
  }
  placeCaretAtEnd(el);
}

export function handleFocusOut(o: Outliner, e: FocusEvent): void {
  const el = topicTarget(e);
  if (!el || el !== e.target) return;
  const id = el.dataset.itemId;
  if (!id || id !== o.editingId) return;
  o.editingId = null;
  const text = el.textContent ?? "";
  const node = o.byId(id);
  if (node && node.topic !== text) o.setNodeTopicBound(id, text);
  const now = o.byId(id);
  if (now) o.writeTopicHtml(el, now.topic, now);
  o.markTopicClean(id, now ? now.topic : text);
}

export function handleCompositionEnd(o: Outliner): void {
  o.compositionJustEnded = true;
  setTimeout(() => {
    o.compositionJustEnded = false;
  }, 0);
}

function caretOffset(el: HTMLElement): number {
  const text = el.textContent ?? "";
  const sel = window.getSelection();
  if (!sel || !sel.rangeCount) return text.length;
  const range = sel.getRangeAt(0);
  if (!el.contains(range.endContainer)) return text.length;
  const pre = document.createRange();
  pre.selectNodeContents(el);
  pre.setEnd(range.endContainer, range.endOffset);
  return pre.toString().length;
}

function splitItem(o: Outliner, id: string, el: HTMLElement, before: string, after: string): void {
  const mapEl = o.ztiEle(id);
  if (!mapEl) return;
  const newId = generateNodeId();
  const node = o.byId(id);
  // The row keeps only the first part; writing it now keeps a later commit from restoring the rest.
  el.textContent = before;
  const view = o.views.get(id);
  if (node && node.topic !== before) o.setNodeTopicBound(id, before);
  if (view) view.editBase = before;
  const done = o.zti.insertSibling("after", mapEl, { id: newId, topic: after, children: [] });
  focusAfter(o, done, newId);
}

export function handleTopicKeydown(o: Outliner, e: KeyboardEvent): void {
  if (e.isComposing || e.keyCode === 229) return;
  const key = keyOf(e);
  if (o.compositionJustEnded && (key === "Enter" || key === "Escape")) return;
  const el = topicTarget(e);
  if (!el || o.readonly) return;
  const id = el.dataset.itemId!;
  const prevent = () => e.preventDefault();
  if (e.altKey && key === "ArrowUp") {
    prevent();
    applyOperation(o, { type: "moveUp", id, shouldFocusCurrent: true });
  } else if (e.altKey && key === "ArrowDown") {
    prevent();
    applyOperation(o, { type: "moveDown", id, shouldFocusCurrent: true });
  } else if (key === "ArrowUp" || key === "ArrowDown") {
    prevent();
    const all = Array.from(o.itemsEl.querySelectorAll("[data-outline-item]")) as HTMLElement[];
    const next = all[all.indexOf(el) + (key === "ArrowUp" ? -1 : 1)];
    if (next) {
      el.blur();
      next.focus();
      placeCaretAtEnd(next);
    }
  } else if (key === "Enter" && e.shiftKey) {
    prevent();
    applyOperation(o, { type: "addSiblingBefore", id });
  } else if (key === "Enter") {
    prevent();
    if (o.isRoot(id)) return;
    const text = el.textContent ?? "";
    const pos = caretOffset(el);
    const before = text.slice(0, pos);
    const after = text.slice(pos);
    if (blank(before) && blank(after)) applyOperation(o, { type: "outdent", id, shouldFocusCurrent: true });
    else if (!blank(after)) splitItem(o, id, el, before, after);
    else applyOperation(o, { type: "addSibling", id });
  } else if (key === "Tab" && e.shiftKey) {
    prevent();
    applyOperation(o, { type: "outdent", id, shouldFocusCurrent: true });
  } else if (key === "Tab") {
    prevent();
    applyOperation(o, { type: "indent", id, shouldFocusCurrent: true });
  } else if (key === "Backspace" && blank(el.textContent ?? "") && !o.isRoot(id)) {
    prevent();
    deleteItem(o, id);
  }
}

export function handleGlobalKeydown(o: Outliner, e: KeyboardEvent): void {
  const target = e.target;
  if (target instanceof Node && o.zti.container && o.zti.container.contains(target)) return;
  const active = document.activeElement as HTMLElement | null;
  const editable = !!active && (active.getAttribute("contenteditable") === "true" || active.isContentEditable);
  const textField = !!active && (active.tagName === "INPUT" || active.tagName === "TEXTAREA");
  const mod = e.ctrlKey || e.metaKey;
  if (!mod) return;
  const key = keyOf(e).toLowerCase();
  if (editable && key === "z" && !e.shiftKey) {
    // The explicit command is this key's undo. Left to run, the key's default undoes one more
    // typing step right after it where the web view binds Ctrl+Z to undo itself (Chromium does).
    e.preventDefault();
    const el = active!;
    const text = el.textContent;
    let ok = false;
    try {
      ok = document.execCommand("undo");
    } catch {
      ok = false;
    }
    setTimeout(() => {
      if (ok && el.textContent !== text) return;
      el.blur();
      o.zti.undo?.();
    }, 0);
    return;
  }
  if (editable || textField) return;
  if (key === "z" && !e.shiftKey) {
    e.preventDefault();
    o.zti.undo?.();
  } else if (key === "y" || (key === "z" && e.shiftKey)) {
    e.preventDefault();
    o.zti.redo?.();
  }
}

function itemOf(el: Element): string | null {
  const c = el.closest(".outline-item-container") as HTMLElement | null;
  return c ? c.dataset.itemId ?? null : null;
}

export function handleClick(o: Outliner, e: MouseEvent): void {
  const t = e.target;
  if (!(t instanceof Element) || t.closest(".breadcrumb-item")) return;
  const id = itemOf(t);
  const entry = t.closest(".outline-item-menu-item") as HTMLElement | null;
  if (entry) {
    e.stopPropagation();
    runMenuAction(o, entry.dataset.action ?? "");
    return;
  }
  if (t.closest(".outline-item-menu-btn")) {
    e.stopPropagation();
    if (id) o.toggleMenu(id);
    return;
  }
  if (t.closest(".outline-item-collapse-btn")) {
    e.stopPropagation();
    const node = id ? o.byId(id) : null;
    if (id && node && o.views.get(id)) o.expandBound(id, node.expanded === false);
    return;
  }
  if (t.closest(".outline-item-dot")) {
    e.stopPropagation();
    if (id) o.zoomTo(id);
    return;
  }
  o.setOpenMenu(null);
}

export function handleDocumentMousedown(o: Outliner, e: MouseEvent): void {
  if (o.openMenuId === null) return;
  const t = e.target;
  if (t instanceof Element && t.closest(".outline-item-menu-wrapper")) return;
  o.setOpenMenu(null);
}

export function runMenuAction(o: Outliner, action: string): void {
  const id = o.openMenuId;
  const view = id ? o.views.get(id) : undefined;
  if (!id || !view) return;
  o.setOpenMenu(null);
  if (action === "outdent") applyOperation(o, { type: "outdent", id, shouldFocusCurrent: true });
  else if (action === "indent") applyOperation(o, { type: "indent", id, shouldFocusCurrent: true });
  else if (action === "delete" && (view.level > 0 || view.siblingCount > 1)) deleteItem(o, id);
}

function rowOf(e: Event): HTMLElement | null {
  const t = e.target;
  if (!(t instanceof Element)) return null;
  return t.closest(".outline-item-wrapper") as HTMLElement | null;
}

export function clearDropIndicator(o: Outliner): void {
  if (o.dropIndicator) o.dropIndicator.row.classList.remove(...MARKS);
  o.dropIndicator = null;
}

export function handleDragStart(o: Outliner, e: DragEvent): void {
  const t = e.target;
  if (!(t instanceof Element) || !t.closest(".outline-item-dot")) return;
  const block = t.closest(".outline-item-container") as HTMLElement | null;
  const id = block?.dataset.itemId;
  if (!block || !id) return;
  e.stopPropagation();
  o.draggedId = id;
  o.draggedContainer = block;
  if (e.dataTransfer) {
    e.dataTransfer.effectAllowed = "move";
    // WebKitGTK runs no drag whose data is empty: the row's id gives it some. The drop itself
    // reads `draggedId`, never this.
    e.dataTransfer.setData(OUTLINE_DRAG_TYPE, id);
  }
  block.style.opacity = "0.4";
}

export function handleDragOver(o: Outliner, e: DragEvent): void {
  const row = rowOf(e);
  if (!row) return;
  e.stopPropagation();
  e.preventDefault();
  const id = row.dataset.itemId ?? "";
  if (!o.views.get(id) || !o.draggedId || id === o.draggedId) {
    row.classList.remove(...MARKS);
    return;
  }
  const block = row.parentElement;
  if (o.draggedContainer && block && o.draggedContainer.contains(block)) {
    row.classList.remove(...MARKS);
    if (e.dataTransfer) e.dataTransfer.dropEffect = "none";
    return;
  }
  if (e.dataTransfer) e.dataTransfer.dropEffect = "move";
  const rect = row.getBoundingClientRect();
  const y = e.clientY - rect.top;
  const position = y < rect.height * 0.25 ? "before" : y > rect.height * 0.75 ? "after" : "inside";
  if (o.dropIndicator && o.dropIndicator.row === row && o.dropIndicator.position === position) return;
  clearDropIndicator(o);
  row.classList.add(position === "before" ? "drag-over" : position === "after" ? "drag-over-bottom" : "drag-over-inside");
  o.dropIndicator = { row, position };
}

export function handleDragLeave(o: Outliner, e: DragEvent): void {
  const row = rowOf(e);
  if (!row) return;
  e.stopPropagation();
  const to = e.relatedTarget;
  if (to instanceof Node && row.contains(to)) return;
  row.classList.remove(...MARKS);
  if (o.dropIndicator && o.dropIndicator.row === row) o.dropIndicator = null;
}

export function handleDrop(o: Outliner, e: DragEvent): void {
  const row = rowOf(e);
  if (!row) return;
  e.preventDefault();
  e.stopPropagation();
  const position = o.dropIndicator && o.dropIndicator.row === row ? o.dropIndicator.position : null;
  clearDropIndicator(o);
  const id = row.dataset.itemId ?? "";
  if (!o.views.get(id) || !o.draggedId || o.draggedId === id || !position) return;
  applyOperation(o, { type: "moveTo", id: o.draggedId, targetId: id, dropPosition: position, shouldFocusCurrent: true });
}

export function handleDragEnd(o: Outliner): void {
  clearDropIndicator(o);
  o.draggedId = null;
  if (o.draggedContainer) o.draggedContainer.style.opacity = "";
  o.draggedContainer = null;
}
