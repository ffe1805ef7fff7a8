//! The history's position as the editor state publishes it, for the panels that show the selected node.

import { useEditorStateStore } from "@app/stores";

/**
 * A key that changes with every step recorded, undone or redone. An undo or redo puts the selected
 * node's fields back in place and keeps the selection, so the store's `currentNode` stays the same
 * object: a panel that shows the node's fields draws again when this key changes.
 */
export function useHistoryPosition(): string {
  return useEditorStateStore((s) => `${s.undoDepth}:${s.redoDepth}`);
}
