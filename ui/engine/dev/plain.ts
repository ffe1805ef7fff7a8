//! The benchmarks' floor: a map's tree as plain nested elements with no engine, changed the same
//! ways the engine's map is, so that each figure can stand next to the browser's own cost.
import type { NodeObj } from "../types";

/** The element of one node: a wrapper ("p-wrap") with its topic ("p-topic") and its children box ("p-kids"). */
export function plainTree(node: Pick<NodeObj, "topic"> & Partial<Pick<NodeObj, "id" | "children">>, byId?: Map<string, HTMLElement>): HTMLElement {
  const w = document.createElement("div");
  w.className = "p-wrap";
  const t = document.createElement("div");
  t.className = "p-topic";
  t.textContent = node.topic;
  w.appendChild(t);
  if (byId && node.id !== undefined) byId.set(node.id, w);
  if (node.children && node.children.length) {
    const box = document.createElement("div");
    box.className = "p-kids";
    for (const c of node.children) box.appendChild(plainTree(c, byId));
    w.appendChild(box);
  }
  return w;
}

/** A wrapper's children box, made when it has none yet. */
export function plainKids(wrapper: HTMLElement): HTMLElement {
  let box = wrapper.querySelector<HTMLElement>(":scope > .p-kids");
  if (!box) {
    box = document.createElement("div");
    box.className = "p-kids";
    wrapper.appendChild(box);
  }
  return box;
}

/** Puts the floor's style sheet into the page once. */
export function plainStyle(): void {
  if (document.getElementById("plain-style")) return;
  const st = document.createElement("style");
  st.id = "plain-style";
  st.textContent = ".p-kids{margin-left:30px}.p-topic{padding:3px;display:inline-block}";
  document.head.appendChild(st);
}
