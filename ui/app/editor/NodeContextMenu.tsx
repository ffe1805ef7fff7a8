//! The map's right-click menu: the AI entry and the node operations, at the pointer.

import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { run } from "@app/actions/index";
import { useEditorStateStore } from "@app/stores/editorState";
import { currentIsRoot, nodeOperations } from "./nodeOperations";
import { nodeActionName } from "./editorActions";
import { keyOf } from "@engine/keyboard/keyOf";

/** The menu's width in pixels, and the allowance for its height (the real height is not measured). */
export const MENU_WIDTH = 256;
export const MENU_HEIGHT_ALLOWANCE = 400;
const MARGIN = 8;

/** Where the menu goes for a pointer at (x, y) in a window of the given size. */
export function contextMenuPlacement(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.min(x, width - MENU_WIDTH - MARGIN), top: Math.min(y, height - MENU_HEIGHT_ALLOWANCE - MARGIN) };
}

/** Props of the context menu. */
export interface NodeContextMenuProps {
  open: boolean;
  x: number;
  y: number;
  onClose: () => void;
  /** The AI entry's action; without one the entry is not offered. */
  onAiWithPrompt?: () => void;
}

const entry =
  "flex w-full cursor-default select-none items-center justify-between gap-3 rounded-sm px-2 py-1.5 text-left text-sm outline-none hover:bg-accent hover:text-accent-foreground focus-visible:bg-accent";

/** The node context menu. */
export function NodeContextMenu({ open, x, y, onClose, onAiWithPrompt }: NodeContextMenuProps) {
  const { t } = useTranslation();
  const zt = useEditorStateStore((s) => s.zti);
  const currentNodes = useEditorStateStore((s) => s.currentNodes);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: MouseEvent) => {
      if (box.current && e.target instanceof Node && box.current.contains(e.target)) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (keyOf(e) === "Escape") onClose();
    };
    document.addEventListener("mousedown", onPointer, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPointer, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, onClose]);

  if (!open || !zt) return null;
  const { left, top } = contextMenuPlacement(x, y, window.innerWidth, window.innerHeight);
  const onRoot = currentIsRoot(zt);
  const operations = nodeOperations.filter((op) => !(op.hideIfRoot && onRoot));
  const choose = (label: string) => {
    onClose();
    // The menu goes first, so the operation's editing box gets the focus.
    setTimeout(() => {
      run(nodeActionName(label), undefined, "contextMenu").catch((error) => console.error(`${label} failed`, error));
    }, 50);
  };

  return (
    <div
      ref={box}
      role="menu"
      className="slim-scrollbar fixed z-[100] w-64 rounded-[calc(var(--radius)-2px)] border bg-popover p-1 text-popover-foreground shadow-md"
      // Placed by an allowance for its height: a language whose labels wrap makes it taller, and the
      // entries below the window's edge are reached by scrolling the menu.
      style={{ left, top, maxHeight: window.innerHeight - top, overflowY: "auto" }}
      onContextMenu={(e) => e.preventDefault()}
      // A press on an entry takes no focus: the map keeps its keys for what follows the entry.
      onMouseDown={(e) => e.preventDefault()}
      data-testid="node-context-menu"
    >
      {currentNodes.length === 1 && onAiWithPrompt && (
        <>
          <button
            type="button"
            role="menuitem"
            className={entry}
            onClick={() => {
              onAiWithPrompt();
              onClose();
            }}
          >
            {t("contextMenu.aiWithPrompt")}
          </button>
          <div className="my-1 h-px bg-muted" role="separator" />
        </>
      )}
      {operations.map((op) => (
        <button key={op.label} type="button" role="menuitem" className={entry} onClick={() => choose(op.label)} data-label={op.label}>
          <span>{t(op.label)}</span>
          {op.shortcut && <span className="shrink-0 whitespace-nowrap text-xs tracking-[0.1em] text-muted-foreground">{op.shortcut}</span>}
        </button>
      ))}
    </div>
  );
}
