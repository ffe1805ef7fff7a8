//! The first-use tutorial's steps and how each one is passed. Pure, so the rules test without a page.

import { readStored, storageKeys, writeStored } from "@app/storageKeys";
import { keyOf } from "@engine/keyboard/keyOf";

/** A step's id. */
export type TutorialStepId = "drag" | "tab" | "enter" | "contextMenu" | "nodeMenu" | "shortcuts";

/** One step of the card. Its texts are shown as written (they are not translated). */
export interface TutorialStep {
  id: TutorialStepId;
  title: string;
  description: string;
}

/** The six steps in order. */
export const tutorialSteps: readonly TutorialStep[] = [
  { id: "drag", title: "移动画布", description: "按住 鼠标右键 拖拽，可以自由移动画布。" },
  { id: "tab", title: "创建子节点", description: "选中节点，按下 Tab 键 即可创建子节点。" },
  { id: "enter", title: "创建兄弟节点", description: "选中节点，按下 Enter 键 即可创建兄弟节点。" },
  { id: "contextMenu", title: "节点右键菜单", description: "在任意节点上点击 右键，可进行新增节点、AI 创作等高级操作。" },
  { id: "nodeMenu", title: "节点详细设置", description: "选中节点，按下 Ctrl/Cmd + M 打开节点菜单。添加标签后可在首页分类检索文件！" },
  { id: "shortcuts", title: "快捷键大全", description: "按下 Shift + / (即 ? 键) 可以随时查看所有快捷键。" },
];

/** The node-menu step names this platform's key instead of the stored "Ctrl/Cmd + M". */
export function shownDescription(step: TutorialStep): string {
  if (step.id === "nodeMenu") return "选中节点，按下 " + "Ctrl + M" + " 打开节点菜单。添加标签后可在首页分类检索文件！";
  return step.description;
}

/** Whether a key press passes the step (`drag` and `contextMenu` pass by pointer and engine events). */
export function keyPassesStep(step: TutorialStepId, e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey">): boolean {
  switch (step) {
    case "tab":
      return keyOf(e) === "Tab";
    case "enter":
      return keyOf(e) === "Enter";
    case "nodeMenu":
      return (e.ctrlKey || e.metaKey) && keyOf(e).toLowerCase() === "m";
    case "shortcuts":
      return e.shiftKey && e.code === "Slash";
    default:
      return false;
  }
}

/** Whether the tutorial was finished (or dismissed) once. */
export function hasSeenTutorial(): boolean {
  return readStored(storageKeys.hasSeenTutorial) === "true";
}

/** Remembers that the tutorial is finished. */
export function markTutorialSeen(): void {
  writeStored(storageKeys.hasSeenTutorial, "true");
}
