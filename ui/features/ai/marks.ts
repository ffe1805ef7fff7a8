//! The marks a generation puts into the engine's page while it runs: the sparkle on the topic being
//! worked on, and the boxes where the model's reasoning scrolls by. None of them is map data; a full
//! render of the map removes the boxes, and the run removes its sparkle.

import type { Zentrove } from "@engine/Zentrove";
import type { TopicElement } from "@engine/types";

/** The sparkle with its pulsing copy (drawn by the style sheet's `.loader`). */
export function createLoader(): HTMLElement {
  const loader = document.createElement("span");
  loader.className = "loader";
  loader.setAttribute("aria-hidden", "true");
  return loader;
}

/** The topic element of a node id, or null when the node is not drawn. */
export function topicOf(zti: Zentrove, id: string): TopicElement | null {
  try {
    return zti.findEle(id);
  } catch {
    return null;
  }
}

/**
 * Puts the loader on the top right corner of the node's topic. It is drawn as the last child of the
 * map canvas, over every topic, rather than inside the topic: the browser cannot tell how far a
 * running transform animation reaches, so each topic painted after one inside the tree was lifted
 * into a layer of its own, a second copy of the whole map among them, and redrawn at every frame.
 * Called again whenever the map's layout may have moved the topic.
 */
export function keepLoaderOn(zti: Zentrove, id: string, loader: HTMLElement): void {
  const box = topicOf(zti, id)?.parentElement;
  if (!box) return;
  if (loader.parentElement !== zti.map || loader.nextSibling) zti.map.appendChild(loader);
  loader.dataset.on = id;
  const canvas = zti.map.getBoundingClientRect();
  const at = box.getBoundingClientRect();
  const scale = zti.scaleVal || 1;
  // Moved by a transform rather than by its offsets: a new left or top lays the map canvas out
  // again in the frame, after the frame's own layout.
  const transform = `translate(${(at.right - canvas.left) / scale}px, ${(at.top - canvas.top) / scale}px)`;
  if (loader.style.transform !== transform) loader.style.transform = transform;
}

/** The box where an expansion's reasoning shows, placed like the children it makes room for. */
export function createThinkingBox(): HTMLElement {
  const box = document.createElement("div");
  box.className = "zt-children thinking";
  box.textContent = "Thinking...\n";
  return box;
}

/**
 * Inserts the thinking box where the node's children are drawn: at the end of its children box (for
 * the root, the main-branch column after it), else at the end of its wrapper (for the root, the node
 * layer), ahead of a main branch's line layer, which the engine keeps last.
 */
export function placeThinkingBox(zti: Zentrove, tpc: TopicElement, box: HTMLElement): void {
  const holder = tpc.parentElement;
  if (!holder) return;
  const isRoot = holder.classList.contains("zt-root");
  const node = tpc.nodeObj;
  const childrenShown = !!node?.children?.length && node.expanded !== false;
  const next = holder.nextElementSibling;
  if (childrenShown && next && (next.classList.contains("zt-children") || next.classList.contains("zt-main"))) {
    next.appendChild(box);
  } else if (isRoot) {
    zti.nodes.appendChild(box);
  } else {
    const wrapper = holder.parentElement;
    const last = wrapper?.lastElementChild;
    if (last && last !== holder && last.tagName.toLowerCase() === "svg") last.before(box);
    else wrapper?.appendChild(box);
  }
}

/** The panel over the map where a document generation's reasoning shows. */
export function createThinkingPanel(): { panel: HTMLElement; content: HTMLElement } {
  const panel = document.createElement("div");
  panel.className = "thinking-container";
  const heading = document.createElement("div");
  heading.className = "thinking-heading";
  const dot = document.createElement("span");
  dot.className = "thinking-dot";
  const word = document.createElement("span");
  word.textContent = "Thinking";
  heading.append(dot, word);
  const content = document.createElement("div");
  content.className = "thinking-content";
  panel.append(heading, content);
  return { panel, content };
}

/** Redraws the branch lines; a failure (a mark in the way) only costs the lines. */
export function redrawLines(zti: Zentrove): void {
  try {
    zti.linkDiv();
  } catch (error) {
    console.warn("Redrawing the branch lines failed", error);
  }
}
