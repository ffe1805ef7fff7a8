//! The note tab of the side panel: edits the Markdown note of the selected node, or shows it
//! rendered.

import { useMemo, useRef, useState } from "react";
import { Code, Eye, Maximize2, Minimize2 } from "lucide-react";
import { Button, Textarea, joinClasses } from "@app/kit";
import { t } from "@app/start/i18n";
import { useEditorStateStore } from "@app/stores";
import type { NodeObj } from "@app/library/types";
import { debounce } from "@app/panels/debounce";
import { md2html } from "./md2html";
import { usePendingEdit } from "./pendingEdits";

/** How long typing must pause before the note is written into the node. */
export const NOTE_DEBOUNCE_MS = 200;

/** The note editor; reads the selected node and the engine from the editor state. */
export function NoteEditor() {
  const currentNode = useEditorStateStore((s) => s.currentNode);
  const zti = useEditorStateStore((s) => s.zti);
  const [shown, setShown] = useState<NodeObj | null>(null);
  const [text, setText] = useState("");
  const [mode, setMode] = useState<"edit" | "preview">("edit");
  const [fullscreen, setFullscreen] = useState(false);

  if (currentNode !== shown) {
    setShown(currentNode);
    setText(currentNode?.note ?? "");
  }

  // The write goes to the node the text belongs to, even when another node is selected meanwhile.
  const write = useRef(
    debounce((node: NodeObj, note: string) => {
      if (node.note === note || (note === "" && node.note === undefined)) return;
      node.note = note;
      // A note is part of the map: without this mark closing would not ask and the note be lost.
      useEditorStateStore.getState().setIsUnsaved(true);
    }, NOTE_DEBOUNCE_MS),
  );
  usePendingEdit(write.current);

  const change = (value: string) => {
    setText(value);
    if (shown && zti) write.current(shown, value);
  };

  const html = useMemo(() => (mode === "preview" ? md2html(text) : ""), [mode, text]);
  const modeLabel = mode === "edit" ? t("nodeMenu.notePreview") : t("nodeMenu.noteEdit");

  return (
    <div
      className={joinClasses("flex h-full flex-col gap-2", fullscreen && "fixed inset-0 z-50 bg-background p-4")}
      onKeyDown={(e) => {
        if (e.key === "Escape" && fullscreen) {
          e.stopPropagation();
          setFullscreen(false);
        }
      }}
    >
      <div className="flex gap-2">
        <Button variant="outline" size="sm" aria-label={modeLabel} onClick={() => setMode(mode === "edit" ? "preview" : "edit")}>
          {mode === "edit" ? <Eye /> : <Code />}
          {modeLabel}
        </Button>
        <Button
          variant="outline"
          size="sm"
          title={t("nodeMenu.noteFullscreen")}
          aria-label={t("nodeMenu.noteFullscreen")}
          onClick={() => setFullscreen(!fullscreen)}
        >
          {fullscreen ? <Minimize2 /> : <Maximize2 />}
        </Button>
      </div>
      {mode === "edit" ? (
        <Textarea
          className="slim-scrollbar min-h-0 flex-1 resize-none"
          value={text}
          aria-label={t("nodeMenu.note")}
          onChange={(e) => change(e.target.value)}
        />
      ) : (
        <div className="min-h-0 flex-1 overflow-auto rounded-md border">
          <div className="map-container note-preview break-words px-3 py-2 text-sm" dangerouslySetInnerHTML={{ __html: html }} />
        </div>
      )}
    </div>
  );
}
