//! The note tab of the side panel: edits the Markdown note of the selected node, or shows it
//! rendered.

import { useMemo, useRef, useState } from "react";
import { Code, Eye, Maximize2, Minimize2 } from "lucide-react";
import { Button, Textarea, joinClasses } from "@app/kit";
import { t } from "@app/start/i18n";
import { useEditorStateStore } from "@app/stores";
import type { NodeObj } from "@app/library/types";
import type { Zentrove } from "@engine/Zentrove";
import { debounce } from "@app/panels/debounce";
import { useHistoryPosition } from "@app/panels/historyPosition";
import { TypingSession, reshapeSelectedNode } from "@app/panels/nodeReshape";
import { md2html } from "./md2html";
import { usePendingEdit } from "./pendingEdits";
import { noteMapChanged } from "./mapChanges";
import { keyOf } from "@engine/keyboard/keyOf";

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

  // An undo or redo puts the node's note back in place (the same node stays selected): the box
  // shows it, unless a write of the box is still held back.
  const position = useHistoryPosition();
  const [shownAt, setShownAt] = useState(position);
  const typing = useRef(new TypingSession("note"));
  // The write goes to the node the text belongs to, even when another node is selected meanwhile.
  // It is an engine reshape, so a note is a step of the history (one per typing session) and
  // marks the map unsaved like any other change.
  const write = useRef(
    debounce((zt: Zentrove, node: NodeObj, note: string, join: string) => {
      if (node.note === note || (note === "" && node.note === undefined)) return;
      if (reshapeSelectedNode(zt, node, { note: note === "" ? undefined : note }, join)) return;
      // A node no longer drawn (its branch was collapsed meanwhile) still takes its note, as a step
      // of its own: nothing shown changes.
      zt.changeRecords(
        [node],
        () => {
          if (note === "") delete node.note;
          else node.note = note;
        },
        { redraw: false },
      );
      noteMapChanged();
    }, NOTE_DEBOUNCE_MS),
  );
  usePendingEdit(write.current);

  if (currentNode !== shown) {
    setShown(currentNode);
    setText(currentNode?.note ?? "");
    typing.current.end();
  } else if (position !== shownAt) {
    setShownAt(position);
    if (!write.current.pending()) setText(currentNode?.note ?? "");
  }

  const change = (value: string) => {
    setText(value);
    if (shown && zti) write.current(zti, shown, value, typing.current.key(shown.id));
  };

  const html = useMemo(() => (mode === "preview" ? md2html(text) : ""), [mode, text]);
  const modeLabel = mode === "edit" ? t("nodeMenu.notePreview") : t("nodeMenu.noteEdit");

  return (
    <div
      className={joinClasses("flex h-full flex-col gap-2", fullscreen && "fixed inset-0 z-50 bg-background p-4")}
      onKeyDown={(e) => {
        if (keyOf(e) === "Escape" && fullscreen) {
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
          onBlur={() => {
            write.current.flush();
            typing.current.end();
          }}
        />
      ) : (
        <div className="min-h-0 flex-1 overflow-auto rounded-md border" data-testid="note-preview-box">
          <div className="map-container note-preview break-words px-3 py-2 text-sm" dangerouslySetInnerHTML={{ __html: html }} />
        </div>
      )}
    </div>
  );
}
