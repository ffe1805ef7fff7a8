//! The editor's node operations (the context menu and the shortcuts dialog read them) and the
//! display-only table of the other editor shortcuts. Neither binds a key: the engine's key map, the
//! editor page and the top menu match the keys; the tables say which key does what.

import i18next from "i18next";
import type { Zentrove } from "@engine/Zentrove";
import type { TopicElement } from "@engine/types";
import { mapToPlaintext } from "@engine/plaintext/plaintext";
import { isTopic } from "@engine/dom";
import { createTipsElement } from "@app/library/mapUtils";
import { sleep } from "@app/library/ids";
import { toast } from "@app/start/toast";
import { writeText } from "@app/shell/clipboard";

/** One entry of `nodeOperations`. */
export interface NodeOperation {
  /** Translation key of the label; also the entry's identity. */
  label: string;
  /** Display text of the key that does the same in the map ("Ctrl Enter"). */
  shortcut?: string;
  /** Left out when the current node is the root (or there is none). */
  hideIfRoot?: boolean;
  onClick: (zt: Zentrove) => void | Promise<void>;
}

/** One entry of `editorShortcuts`. */
export interface EditorShortcut {
  label: string;
  shortcut: string;
}

/** The style of an arrow drawn by the link pick. */
export const LINK_ARROW_STYLE = { stroke: "rgb(227, 125, 116)", labelColor: "rgb(235, 95, 82)" } as const;

const t = (key: string) => (i18next.isInitialized ? i18next.t(key) : key);

function topicAt(target: EventTarget | null): TopicElement | null {
  let el = target instanceof Element ? target : null;
  // A click on a topic's text or picture lands on an element inside the topic.
  while (el && !isTopic(el)) el = el.parentElement;
  return el && (el as TopicElement).nodeObj ? (el as TopicElement) : null;
}

/**
 * Lets the user pick the end of a new arrow from the current topic: the next click anywhere ends the
 * pick, on a topic with an arrow, elsewhere with nothing.
 */
export async function startLinkPick(zt: Zentrove): Promise<void> {
  const from = zt.currentNode;
  if (!from || !zt.container) return;
  const tips = createTipsElement(t("operation.linkTips"));
  zt.container.appendChild(tips);
  // The click that chose the entry must not end the pick.
  await sleep(100);
  document.addEventListener(
    "click",
    (e) => {
      e.preventDefault();
      tips.remove();
      const target = topicAt(e.target);
      if (target && zt.container?.contains(target)) {
        zt.createArrow(from, target, { style: { ...LINK_ARROW_STYLE } });
      } else {
        console.log("link cancel");
      }
    },
    { once: true, capture: true },
  );
}

/**
 * Writes text to the clipboard through the shell, which hands other programs the text's own line
 * ends (the web view's clipboard gives "text/plain" readers CR LF). A refusal is only logged.
 * Answers whether it was written.
 */
export async function copyText(text: string): Promise<boolean> {
  try {
    await writeText(text);
    return true;
  } catch (error) {
    console.error("Failed to copy text: ", error);
    return false;
  }
}

/** Copies the current node's subtree as indented plaintext. */
export async function copyNodeAsPlaintext(zt: Zentrove): Promise<void> {
  const node = zt.currentNode?.nodeObj;
  if (!node) return;
  let text: string;
  try {
    text = mapToPlaintext({ nodeData: JSON.parse(zt.stringifyData(node)) });
  } catch (error) {
    console.error("Failed to parse node data: ", error);
    return;
  }
  if (await copyText(text)) toast.success(t("operation.copyPlaintextSuccess"));
}

/** The node operations in menu order. */
export const nodeOperations: readonly NodeOperation[] = [
  { label: "operation.addChild", shortcut: "Tab", onClick: (zt) => zt.addChild() },
  { label: "operation.addParent", shortcut: "Ctrl Enter", hideIfRoot: true, onClick: (zt) => zt.insertParent() },
  { label: "operation.addSibling", shortcut: "Enter", hideIfRoot: true, onClick: (zt) => zt.insertSibling("after") },
  { label: "operation.remove", shortcut: "Delete", hideIfRoot: true, onClick: (zt) => zt.removeNodes([...zt.currentNodes]) },
  {
    label: "operation.focus",
    onClick: (zt) => {
      if (zt.currentNode) zt.focusNode(zt.currentNode);
    },
  },
  { label: "operation.unfocus", onClick: (zt) => zt.cancelFocus() },
  { label: "operation.moveUp", shortcut: "Alt ↑", hideIfRoot: true, onClick: (zt) => zt.moveUpNode() },
  { label: "operation.moveDown", shortcut: "Alt ↓", hideIfRoot: true, onClick: (zt) => zt.moveDownNode() },
  { label: "operation.link", onClick: (zt) => startLinkPick(zt) },
  {
    label: "operation.summary",
    hideIfRoot: true,
    onClick: (zt) => {
      const selected = [...zt.currentNodes];
      zt.createSummary();
      zt.unselectNodes(selected);
    },
  },
  { label: "operation.copyPlaintext", onClick: (zt) => copyNodeAsPlaintext(zt) },
];

/** The other shortcuts of the editor, for display. */
export const editorShortcuts: readonly EditorShortcut[] = [
  { label: "shortcuts.displaySide", shortcut: "Ctrl ↑" },
  { label: "shortcuts.displayLeft", shortcut: "Ctrl ←" },
  { label: "shortcuts.displayRight", shortcut: "Ctrl →" },
  { label: "shortcuts.save", shortcut: "Ctrl S" },
  { label: "shortcuts.undo", shortcut: "Ctrl Z" },
  { label: "shortcuts.redo", shortcut: "Ctrl Y" },
  { label: "shortcuts.copy", shortcut: "Ctrl C" },
  { label: "shortcuts.paste", shortcut: "Ctrl V" },
  { label: "shortcuts.cut", shortcut: "Ctrl X" },
  { label: "shortcuts.moveToCenter", shortcut: "F1" },
  { label: "shortcuts.editTopic", shortcut: "F2" },
  { label: "shortcuts.search", shortcut: "Ctrl F" },
  { label: "shortcuts.zoomIn", shortcut: "Ctrl +" },
  { label: "shortcuts.zoomOut", shortcut: "Ctrl -" },
  { label: "shortcuts.resetZoom", shortcut: "Ctrl 0" },
  { label: "shortcuts.toggleNodeMenu", shortcut: "Ctrl M" },
  { label: "shortcuts.toggleOutlineMode", shortcut: "Ctrl O" },
  { label: "shortcuts.collapseAll", shortcut: "Ctrl K,Ctrl 0" },
  { label: "shortcuts.expandToLevel", shortcut: "Ctrl K,Ctrl 1-9" },
  { label: "shortcuts.jsonInsert", shortcut: "Ctrl J" },
  { label: "shortcuts.showShortcutsDialog", shortcut: "Shift /" },
];

/** Whether the engine's current node is the root (or there is none): the menu hides `hideIfRoot` entries then. */
export function currentIsRoot(zt: Zentrove | null): boolean {
  const node = zt?.currentNode?.nodeObj;
  return !node || !node.parent;
}
