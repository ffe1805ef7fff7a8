//! The insert dialog: pasted JSON or indented plaintext put into the map at the selected node.

import { useState } from "react";
import { Loader2 } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Textarea } from "@app/kit";
import { t } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { getEditorInstance } from "@app/stores";
import { noteMapChanged } from "./mapChanges";
import { insertContent, looksLikeJson, type InsertFailure, type InsertTarget } from "./insertContent";
import { focusMapOnClose } from "./mapFocus";

const failureKeys: Record<InsertFailure, string> = {
  emptyContent: "error.emptyContent",
  invalidJson: "error.invalidJson",
  invalidJsonFormat: "error.invalidJsonFormat",
  invalidPlaintext: "error.invalidPlaintext",
  selectNode: "nodeMenu.selectNode",
  tooDeep: "error.general",
};

/** Inputs of `InsertDialog`, held by the editor page. */
export interface InsertDialogProps {
  open: boolean;
  setOpen: (open: boolean) => void;
}

/** The insert dialog; a failed insert keeps it open with its text. */
export function InsertDialog({ open, setOpen }: InsertDialogProps) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);

  const close = (next: boolean) => {
    if (next) return setOpen(true);
    setText("");
    setOpen(false);
  };

  const insert = () => {
    setBusy(true);
    try {
      const zt = getEditorInstance() as unknown as InsertTarget | null;
      const result = insertContent(zt, text);
      if (!result.ok) {
        if (result.error) toast.error(t(failureKeys[result.reason]), { description: result.error.message });
        else toast.error(t(failureKeys[result.reason]));
        return;
      }
      noteMapChanged();
      toast.success(t(result.path === "json" ? "success.jsonInserted" : "success.plaintextInserted"));
      close(false);
    } finally {
      setBusy(false);
    }
  };

  const blank = !text.trim();
  const hint = blank ? "" : looksLikeJson(text) ? t("mindmap.jsonInsertHint") : t("mindmap.plaintextInsertHint");

  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent className="sm:max-w-[600px]" onCloseAutoFocus={focusMapOnClose}>
        <DialogHeader>
          <DialogTitle>{t("mindmap.insertJson")}</DialogTitle>
          <DialogDescription>{t("mindmap.insertJsonDescription")}</DialogDescription>
        </DialogHeader>
        <Textarea
          id="insert-content"
          className="min-h-[200px] font-mono text-sm"
          placeholder={t("mindmap.insertPlaceholder")}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        {/* The hint's place stays reserved, so the dialog keeps its height. */}
        <p className="min-h-[3rem] text-xs text-muted-foreground">{hint}</p>
        <DialogFooter>
          <Button variant="outline" onClick={() => close(false)}>
            {t("common.cancel")}
          </Button>
          <Button disabled={busy} onClick={insert}>
            {busy && <Loader2 className="h-4 w-4 animate-spin" />}
            {t("common.insert")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
