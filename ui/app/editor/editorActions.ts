//! The editor's commands in the shared action registry: the page's and the top menu's keys, the
//! node operations, undo and redo, and the map tools. The editor page registers them while it is
//! shown and runs the shortcuts of the registry from its document key handler.

import i18next from "i18next";
import { registerActions, runShortcut, type Action, type KeyInput } from "@app/actions/index";
import { useEditorStateStore, getEditorInstance } from "@app/stores/editorState";
import { isEditableTarget } from "@app/library/mapUtils";
import { toast } from "@app/start/toast";
import type { Zentrove } from "@engine/Zentrove";
import { nodeOperations } from "./nodeOperations";
import { toolButtons } from "./toolButtons";
import { saveCurrentMap } from "./save";
import { toggleMode, useEditorPage } from "./pageState";
import { getEditorSlot } from "./slots";

const mod = (e: KeyInput) => e.ctrlKey || e.metaKey;
const t = (key: string) => (i18next.isInitialized ? i18next.t(key) : key);

function engine(): Zentrove {
  const zt = getEditorInstance();
  if (!zt) throw new Error("No map is open");
  return zt;
}

const hasEngine = () => !!getEditorInstance();

/** Action name of a node operation: "operation.addChild" → "node.addChild". */
export const nodeActionName = (label: string) => `node.${label.replace(/^operation\./, "")}`;

/** Action name of a map tool: "zoomIn" → "map.zoomIn". */
export const toolActionName = (label: string) => `map.${label}`;

/** The editor's actions. */
export function editorActions(): Action<never, unknown>[] {
  const list: Action<never, unknown>[] = [
    {
      name: "editor.save",
      labelKey: "shortcuts.save",
      shortcutLabel: "Ctrl S",
      shortcut: (e) => mod(e) && e.key === "s",
      enabled: hasEngine,
      perform: () => saveCurrentMap(),
    },
    {
      name: "editor.toggleOutline",
      labelKey: "shortcuts.toggleOutlineMode",
      shortcutLabel: "Ctrl O",
      shortcut: (e) => mod(e) && e.key === "o",
      enabled: hasEngine,
      perform: () => toggleMode(),
    },
    {
      name: "editor.search",
      labelKey: "shortcuts.search",
      shortcutLabel: "Ctrl F",
      shortcut: (e) => mod(e) && e.key === "f",
      perform: () => useEditorStateStore.getState().setSearchOpen(true),
    },
    {
      name: "editor.toggleNodeMenu",
      labelKey: "shortcuts.toggleNodeMenu",
      shortcutLabel: "Ctrl M",
      shortcut: (e) => mod(e) && e.key === "m",
      perform: () => useEditorStateStore.getState().toggleNodeMenuCollapsed(),
    },
    {
      name: "editor.showShortcuts",
      labelKey: "shortcuts.showShortcutsDialog",
      shortcutLabel: "Shift /",
      // Typed into a text field, Shift+/ is a character.
      shortcut: (e) => e.shiftKey && e.code === "Slash" && !isEditableTarget(document.activeElement),
      enabled: () => !!getEditorSlot("shortcutsDialog"),
      perform: () => useEditorStateStore.getState().setShortcutsDialogOpen(true),
    },
    {
      name: "editor.insert",
      labelKey: "shortcuts.jsonInsert",
      shortcutLabel: "Ctrl J",
      shortcut: (e) => mod(e) && e.key === "j",
      enabled: () => !!getEditorSlot("insertDialog") && hasEngine(),
      perform: () => {
        if (!engine().currentNode) {
          toast.error(t("nodeMenu.selectNode"));
          return;
        }
        useEditorPage.setState({ insertDialogOpen: true });
      },
    },
    {
      name: "editor.undo",
      labelKey: "shortcuts.undo",
      shortcutLabel: "Ctrl Z",
      enabled: () => useEditorStateStore.getState().undoDepth > 0 && !!getEditorInstance()?.historyStack,
      perform: () => engine().undo?.(),
    },
    {
      name: "editor.redo",
      labelKey: "shortcuts.redo",
      shortcutLabel: "Ctrl Y",
      enabled: () => useEditorStateStore.getState().redoDepth > 0 && !!getEditorInstance()?.historyStack,
      perform: () => engine().redo?.(),
    },
  ];
  // Their keys belong to the engine's key map, so these carry a label and no shortcut test.
  for (const op of nodeOperations) {
    list.push({
      name: nodeActionName(op.label),
      labelKey: op.label,
      shortcutLabel: op.shortcut,
      enabled: hasEngine,
      perform: () => op.onClick(engine()),
    });
  }
  for (const tool of toolButtons) {
    list.push({
      name: toolActionName(tool.label),
      labelKey: `tools.${tool.label.toLowerCase()}`,
      enabled: hasEngine,
      perform: () => tool.onClick(engine()),
    });
  }
  return list;
}

/** Registers the editor's actions; the answer removes them. */
export function registerEditorActions(): () => void {
  return registerActions(editorActions());
}

/** The page's document key handler: runs the registry's shortcut for the key, if any. */
export function handleEditorKey(e: KeyboardEvent): void {
  if (runShortcut(e)) e.preventDefault();
}
