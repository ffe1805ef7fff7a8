//! "AI from Doc": a Word, PowerPoint or HTML document, or a web page, converted to Markdown by the
//! core and handed to the editor, which opens a new map and lets the model build it.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { FileUp, Link2, Loader2, Sparkles } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, Tabs, TabsContent, TabsList, TabsTrigger } from "@app/kit";
import { openDialog } from "@app/shell/dialog";
import { convertDocToMarkdown, convertUrlToMarkdown } from "@app/shell/convert";
import { sessionStorageKeys } from "@app/storageKeys";
import { newMapId } from "@app/library/ids";
import { navigateTo } from "@app/start/navigation";
import { t as translate } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { withReason } from "@app/start/errors";
import { resetDocToMapInputs, setDocToMapOpen, useDocToMap } from "./docToMapState";

/** How long the warning about a script-built page stays. */
export const SPARSE_WARNING_MS = 10_000;
/** The document types the chooser offers. */
export const documentExtensions = ["docx", "pptx", "html", "htm"] as const;

/** The last component of a path, Windows or POSIX. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/** Properties of `DocToMapDialog`. */
export interface DocToMapDialogProps {
  open: boolean;
  setOpen: (open: boolean) => void;
}

/**
 * Converts the address (which wins over a chosen file) or the file, parks the Markdown for a new
 * map id and opens the editor on it. Failures keep the dialog open with its inputs.
 */
export async function convertAndOpen(setOpen: (open: boolean) => void): Promise<void> {
  const { status, filePath, url } = useDocToMap.getState();
  const address = url.trim();
  if (status === "converting" || (!address && !filePath)) return;
  useDocToMap.setState({ status: "converting" });
  try {
    let markdown: string;
    let sparse = false;
    if (address) {
      const answer = await convertUrlToMarkdown(address);
      markdown = answer?.markdown ?? "";
      sparse = answer?.sparse === true;
    } else {
      markdown = await convertDocToMarkdown(filePath!);
    }
    if (typeof markdown !== "string" || !markdown.trim()) {
      toast.error(translate("mindmap.docConvertEmpty"));
      useDocToMap.setState({ status: "idle" });
      return;
    }
    if (sparse) toast.warning(translate("mindmap.docUrlSparse"), { duration: SPARSE_WARNING_MS });
    const id = newMapId();
    // A document larger than session storage admits fails here, before anything navigates.
    sessionStorage.setItem(sessionStorageKeys.docAiMarkdown(id), markdown);
    resetDocToMapInputs();
    setOpen(false);
    navigateTo(`/edit?id=${id}`);
  } catch (error) {
    console.error("doc ai convert error:", error);
    // The core's own words say which limit a document met, or why it could not be read.
    toast.error(withReason(translate("mindmap.docConvertFailed"), error));
    useDocToMap.setState({ status: "idle" });
  }
}

/** The dialog; the "ai.openDocToMap" action opens it. */
export function DocToMapDialog({ open, setOpen }: DocToMapDialogProps) {
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        // Escape and the close control start afresh next time; neither stops a conversion.
        if (!next) resetDocToMapInputs();
        setOpen(next);
      }}
    >
      <DialogContent
        className="max-w-[440px]"
        data-testid="doc-to-map-dialog"
        onPointerDownOutside={(e) => e.preventDefault()}
        onInteractOutside={(e) => e.preventDefault()}
      >
        <DocToMapContent setOpen={setOpen} />
      </DialogContent>
    </Dialog>
  );
}

/**
 * What the dialog shows. The dialog's content is made anew at every opening, and with it the tab
 * shown: each opening starts on the first tab, however the last one ended (a run, Cancel or Escape).
 */
function DocToMapContent({ setOpen }: { setOpen: (open: boolean) => void }) {
  const { t } = useTranslation();
  const { status, filePath, url } = useDocToMap();
  const [tab, setTab] = useState<"file" | "url">("file");
  const converting = status === "converting";
  const canGenerate = !converting && (!!filePath || url.trim() !== "");

  const chooseFile = async () => {
    try {
      const picked = await openDialog({ multiple: false, filters: [{ name: t("mindmap.docAiMap"), extensions: [...documentExtensions] }] });
      if (typeof picked === "string" && picked) useDocToMap.setState({ filePath: picked });
    } catch (error) {
      console.error("Failed to open the file chooser", error);
    }
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle className="flex items-center gap-2">
          <Sparkles className="h-5 w-5 text-primary" />
          {t("mindmap.docAiMap")}
        </DialogTitle>
        <DialogDescription>{t("mindmap.docAiMapDescription")}</DialogDescription>
      </DialogHeader>
      <Tabs value={tab} onValueChange={(v) => setTab(v as "file" | "url")}>
        <TabsList className="grid w-full grid-cols-2">
          <TabsTrigger value="file" disabled={converting} data-testid="doc-tab-file">
            {t("mindmap.docAiTabFile")}
          </TabsTrigger>
          <TabsTrigger value="url" disabled={converting} data-testid="doc-tab-url">
            {t("mindmap.docAiTabUrl")}
          </TabsTrigger>
        </TabsList>
        <div className="mt-3 h-[12rem]">
          <TabsContent value="file" className="mt-0 h-full">
            <button
              type="button"
              data-testid="doc-file-button"
              disabled={converting}
              onClick={() => void chooseFile()}
              className="flex h-full w-full flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-border px-4 text-center transition-colors hover:border-primary/60 hover:bg-accent/40 disabled:pointer-events-none disabled:opacity-50"
            >
              <FileUp className="h-8 w-8 text-muted-foreground" />
              {filePath ? (
                <span className="block max-w-full truncate text-sm font-medium" title={filePath} data-testid="doc-file-name">
                  {fileNameOf(filePath)}
                </span>
              ) : (
                <>
                  <span className="text-sm font-medium">{t("mindmap.selectDocFile")}</span>
                  <span className="text-xs text-muted-foreground">.docx / .pptx / .html</span>
                </>
              )}
            </button>
          </TabsContent>
          <TabsContent value="url" className="mt-0">
            <div className="relative">
              <Link2 className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground" />
              <Input
                data-testid="doc-url"
                className="pl-9"
                type="url"
                value={url}
                disabled={converting}
                placeholder="https://..."
                onChange={(e) => useDocToMap.setState({ url: e.currentTarget.value })}
              />
            </div>
          </TabsContent>
        </div>
      </Tabs>
      {converting && (
        <div className="flex items-center justify-center gap-2 text-sm text-muted-foreground" data-testid="doc-converting">
          <Loader2 className="h-4 w-4 animate-spin" />
          {t("mindmap.docConverting")}
        </div>
      )}
      <DialogFooter>
        <Button variant="outline" disabled={converting} onClick={() => setOpen(false)} data-testid="doc-cancel">
          {t("common.cancel")}
        </Button>
        <Button disabled={!canGenerate} onClick={() => void convertAndOpen(setOpen)} data-testid="doc-generate">
          {converting && <Loader2 className="h-4 w-4 animate-spin" />}
          {t("settings.ai.generate")}
        </Button>
      </DialogFooter>
    </>
  );
}

/** The dialog on every page, opened through its store. */
export function DocToMapOverlay() {
  const open = useDocToMap((s) => s.open);
  // Made on its first opening, not in the first screen's render; kept then, so that it can fade out.
  const [made, setMade] = useState(open);
  if (open && !made) setMade(true);
  if (!made && !open) return null;
  return <DocToMapDialog open={open} setOpen={setDocToMapOpen} />;
}
