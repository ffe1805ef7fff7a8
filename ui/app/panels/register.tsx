//! Plugs the side panel, the dialogs, the tutorial and the topic renderer into the editor page.

import { registerEditorSlot } from "@app/editor/slots";
import { md2html } from "@app/editor/md2html";
import { InsertDialog } from "@app/editor/InsertDialog";
import { ShortcutsDialog } from "@app/editor/ShortcutsDialog";
import { FirstUseTutorial } from "@app/editor/FirstUseTutorial";
import type { EditorDialogProps } from "@app/editor/slots";
import { NodeMenu } from "./NodeMenu";

function InsertDialogSlot({ open, onOpenChange }: EditorDialogProps) {
  return <InsertDialog open={open} setOpen={onOpenChange} />;
}

/** Fills the editor's slots for topic Markdown, the side panel, both dialogs and the tutorial. */
export function registerEditorPanels(): () => void {
  const removals = [
    registerEditorSlot("markdown", md2html),
    registerEditorSlot("sidePanel", NodeMenu),
    registerEditorSlot("insertDialog", InsertDialogSlot),
    registerEditorSlot("shortcutsDialog", ShortcutsDialog),
    registerEditorSlot("tutorial", FirstUseTutorial),
  ];
  return () => removals.forEach((remove) => remove());
}
