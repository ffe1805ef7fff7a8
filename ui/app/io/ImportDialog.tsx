//! The import dialog: maps from files (JSON and XMind, several at once, with batch tags), from a
//! share link of the cloud, or from pasted text, each saved as a new map of the library.

import { useState } from "react";
import { create } from "zustand";
import { ExternalLink, Loader2 } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, Tabs, TabsContent, TabsList, TabsTrigger, Textarea } from "@app/kit";
import { t } from "@app/start/i18n";
import { toast } from "@app/start/toast";
import { withReason } from "@app/start/errors";
import { navigateTo } from "@app/start/navigation";
import { depthRefusalOf, fetchSharedMap, importMapList, parsePastedMap, readImportFiles, saveImportedMap, splitBatchTags } from "./importMaps";
import { cloudWebAddress } from "./cloudImport";

type ImportTab = "file" | "link" | "clipboard";

// A map refused for its depth says so in its own words, beneath whatever check it failed.
const reasonOf = (error: unknown): unknown => depthRefusalOf(error) ?? error;

// The texts outlive the dialog, as long as the page that opens it.
const useImportTexts = create<{ link: string; pasted: string; tags: string; set: (p: Partial<{ link: string; pasted: string; tags: string }>) => void }>((set) => ({
  link: "",
  pasted: "",
  tags: "",
  set: (p) => set(p),
}));

/** Properties of `ImportDialog`. */
export interface ImportDialogProps {
  open: boolean;
  /** Called with false when the dialog closes itself. */
  setOpen: (open: boolean) => void;
}

/** The import dialog; the library page (or any page) opens it with `open`. */
export function ImportDialog({ open, setOpen }: ImportDialogProps) {
  const texts = useImportTexts();
  const [tab, setTab] = useState<ImportTab>("file");
  const [files, setFiles] = useState<File[]>([]);
  const [busy, setBusy] = useState(false);

  const close = () => {
    setFiles([]);
    setTab("file");
    setOpen(false);
  };

  const importFiles = async () => {
    // The first reason a file was dropped or a map refused is named in the toast: the user would not guess it.
    let failure: unknown = undefined;
    const note = (error: unknown) => {
      failure ??= reasonOf(error);
    };
    const maps = files.length ? await readImportFiles(files, note) : [];
    if (maps.length === 0) {
      toast.error(withReason(t("mindmap.importFailed"), failure));
      return;
    }
    const { ids, failed } = await importMapList(maps, splitBatchTags(texts.tags), note);
    if (ids.length > 0) {
      if (failed === 0) toast.success(t("import.batchImportSuccess", { count: ids.length }));
      else toast.success(withReason(t("import.batchImportPartialSuccess", { success: ids.length, fail: failed }), failure));
      if (maps.length === 1) navigateTo(`/edit?id=${ids[0]}`);
    } else {
      toast.error(withReason(t("import.batchImportFailed"), failure));
    }
    close();
  };

  const importOne = async (read: () => Promise<unknown | null> | unknown) => {
    let map: unknown;
    try {
      map = await read();
    } catch (error) {
      console.error(error);
      toast.error(withReason(t("error.importFailed"), reasonOf(error)));
      return;
    }
    if (map === null || map === undefined) {
      toast.error(t("mindmap.importFailed"));
      return;
    }
    try {
      const id = await saveImportedMap(map);
      navigateTo(`/edit?id=${id}`);
      close();
    } catch (error) {
      console.error(error);
      toast.error(withReason(t("error.importFailed"), reasonOf(error)));
    }
  };

  const run = async () => {
    if (busy) return;
    setBusy(true);
    try {
      if (tab === "file") await importFiles();
      else if (tab === "link") await importOne(() => fetchSharedMap(texts.link));
      else if (!texts.pasted.trim()) toast.error(t("mindmap.importFailed"));
      else await importOne(() => parsePastedMap(texts.pasted));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? setOpen(true) : close())}>
      <DialogContent className="max-w-[425px]" data-testid="import-dialog">
        <DialogHeader>
          <DialogTitle>{t("mindmap.importMap")}</DialogTitle>
          <DialogDescription>{t("mindmap.importMapDescription")}</DialogDescription>
        </DialogHeader>
        <Tabs value={tab} onValueChange={(v) => setTab(v as ImportTab)}>
          <TabsList className="grid w-full grid-cols-3">
            <TabsTrigger value="file">{t("common.file")}</TabsTrigger>
            <TabsTrigger value="link">{t("common.link")}</TabsTrigger>
            <TabsTrigger value="clipboard">{t("common.clipboard")}</TabsTrigger>
          </TabsList>
          <div className="h-[18rem]">
            <TabsContent value="file" className="flex flex-col gap-2">
              <label className="text-sm font-medium" htmlFor="import-files">{t("common.selectFile")}</label>
              <Input id="import-files" type="file" accept=".json,.xmind" multiple onChange={(e) => setFiles(Array.from(e.currentTarget.files ?? []))} />
              <p className="text-muted-foreground text-xs">{t("import.fileDescriptionBatch")}</p>
              <label className="text-sm font-medium" htmlFor="import-tags">{t("import.batchTags")}</label>
              <Input id="import-tags" value={texts.tags} placeholder={t("import.batchTagsPlaceholder")} onChange={(e) => texts.set({ tags: e.currentTarget.value })} />
              <p className="text-muted-foreground text-xs">{t("import.batchTagsDescription")}</p>
            </TabsContent>
            <TabsContent value="link" className="flex flex-col gap-2">
              <label className="text-sm font-medium" htmlFor="import-link">{t("common.enterLink")}</label>
              <Input id="import-link" value={texts.link} placeholder={`${cloudWebAddress()}/share/65f1c0d2a3b4c5d6e7f80912`} onChange={(e) => texts.set({ link: e.currentTarget.value })} />
              <p className="text-muted-foreground flex items-center gap-1 text-xs">
                {t("import.linkDescription")}
                <a href={`${cloudWebAddress()}/#/list/public`} target="_blank" rel="noopener noreferrer" aria-label={t("import.linkDescription")}>
                  <ExternalLink size={16} />
                </a>
              </p>
            </TabsContent>
            <TabsContent value="clipboard" className="flex flex-col gap-2">
              <label className="text-sm font-medium" htmlFor="import-paste">{t("common.pasteJson")}</label>
              <Textarea
                id="import-paste"
                className="min-h-[150px] font-mono"
                value={texts.pasted}
                placeholder={'{"nodeData":{"id":"root","topic":"Zentrove",...}} or plaintext format (- Root\\n  - Child)'}
                onChange={(e) => texts.set({ pasted: e.currentTarget.value })}
              />
              <p className="text-muted-foreground text-xs">{t("import.clipboardDescription")}</p>
            </TabsContent>
          </div>
        </Tabs>
        <DialogFooter>
          <Button onClick={() => void run()} disabled={busy}>
            {busy && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}
            {t("common.import")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
