//! The prompt bar of "AI Create": optional instructions and one or two levels, then the selected
//! topic grows its new children while the model answers. The run goes on after the bar closes.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ArrowUp, X } from "lucide-react";
import { joinClasses } from "@app/kit/joinClasses";
import type { AiCreateDialogProps } from "@app/editor/slots";
import { expandNodeWithAi } from "./expandNodeWithAi";
import type { ExpandLevel } from "./expandPrompt";
import { keyOf } from "@engine/keyboard/keyOf";

/** The text field's focus follows the bar's opening by this long (after its entrance starts). */
export const FOCUS_DELAY_MS = 50;
const MIN_FIELD_PX = 36;
const MAX_FIELD_PX = 120;

/** The prompt bar; the editor page renders it with its selection and engine. */
export function AiCreateDialog({ open, onOpenChange, currentNode, zti }: AiCreateDialogProps) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [level, setLevel] = useState<ExpandLevel>(1);
  const field = useRef<HTMLTextAreaElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const lastRun = useRef<AbortController | null>(null);

  useEffect(() => {
    if (!open) return;
    setText("");
    setLevel(1);
    const timer = setTimeout(() => field.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  // Leaving the editor page stops a run still going.
  useEffect(() => () => lastRun.current?.abort(), []);

  // One line at first, growing with the text up to the cap.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(MAX_FIELD_PX, Math.max(MIN_FIELD_PX, el.scrollHeight))}px`;
  }, [text, open]);

  const canSend = !!currentNode && !!zti;

  // The keys go back to the map (undo, navigation) once the bar is gone, and the text caret goes
  // with the bar: left in the page where the field was, it made the browser look for its place back
  // across the whole map after each layout of the run that follows (about 10 ms a frame on a
  // 5,000-node map).
  const close = () => {
    const selection = document.getSelection();
    if (selection?.anchorNode && bar.current?.contains(selection.anchorNode)) selection.removeAllRanges();
    onOpenChange(false);
    zti?.container?.focus({ preventScroll: true });
  };

  const send = () => {
    if (!currentNode || !zti) return;
    lastRun.current?.abort();
    const controller = new AbortController();
    lastRun.current = controller;
    const instructions = text.trim() || undefined;
    void expandNodeWithAi(currentNode, zti, instructions, controller.signal, level);
    setText("");
    close();
  };

  if (!open) return null;

  const chip = (value: ExpandLevel, label: string) => (
    <button
      type="button"
      aria-pressed={level === value}
      data-testid={`ai-level-${value}`}
      onClick={() => setLevel(value)}
      className={joinClasses(
        "rounded-full border px-2.5 py-0.5 text-xs font-medium transition-colors",
        level === value ? "border-primary bg-primary text-primary-foreground" : "border-border text-muted-foreground hover:bg-accent hover:text-accent-foreground",
      )}
    >
      {label}
    </button>
  );

  return (
    <div
      ref={bar}
      role="dialog"
      aria-label={t("contextMenu.aiWithPrompt")}
      data-testid="ai-create-dialog"
      className="ai-prompt-bar fixed bottom-6 left-1/2 z-50 w-[calc(100%-32px)] max-w-[36rem] -translate-x-1/2 rounded-2xl border bg-background/85 p-3 shadow-xl backdrop-blur-md"
    >
      <div className="flex items-end gap-2">
        <div className="flex min-w-0 flex-1 flex-col gap-2">
          <textarea
            ref={field}
            rows={1}
            value={text}
            data-testid="ai-prompt"
            placeholder={t("aiDialog.promptPlaceholder")}
            onChange={(e) => setText(e.currentTarget.value)}
            onKeyDown={(e) => {
              const key = keyOf(e);
              if (key === "Escape") {
                e.preventDefault();
                close();
              } else if (key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                if (canSend) send();
              }
            }}
            className="w-full resize-none bg-transparent px-1 py-2 text-sm leading-5 outline-none placeholder:text-muted-foreground"
            style={{ minHeight: MIN_FIELD_PX, maxHeight: MAX_FIELD_PX }}
          />
          <div className="flex flex-wrap items-center gap-1.5">
            {chip(1, t("aiDialog.levelOne"))}
            {chip(2, t("aiDialog.levelTwo"))}
            {!currentNode && <span className="ml-1 text-xs text-muted-foreground">{t("nodeMenu.selectNode")}</span>}
          </div>
        </div>
        <button
          type="button"
          data-testid="ai-send"
          disabled={!canSend}
          title={canSend ? t("aiDialog.generate") : t("nodeMenu.selectNode")}
          aria-label={canSend ? t("aiDialog.generate") : t("nodeMenu.selectNode")}
          onClick={send}
          className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-primary text-primary-foreground shadow transition-opacity hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40"
        >
          <ArrowUp className="h-4 w-4" />
        </button>
        <button
          type="button"
          data-testid="ai-close"
          title={t("common.cancel")}
          aria-label={t("common.cancel")}
          onClick={close}
          className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full border text-muted-foreground transition-colors hover:bg-accent hover:text-accent-foreground"
        >
          <X className="h-4 w-4" />
        </button>
      </div>
    </div>
  );
}
