//! Sharing a map to the cloud: publish or overwrite it, then copy its public link.

import { useEffect, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { Copy, ExternalLink, LoaderCircle } from "lucide-react";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@app/kit/AlertDialog";
import { Button } from "@app/kit/Button";
import { writeText } from "@app/shell/clipboard";
import type { MapFile } from "@app/library/types";
import { toast } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import { openUrl } from "@features/cloud/login";
import { cloudWebAppBaseUrl } from "@features/cloud/endpoints";
import { publicMapLink, publishMap } from "./shareLink";

/** Properties of `ShareDialog`. */
export interface ShareDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The map record as the caller's list holds it (the stored file). */
  map: MapFile;
  /** Called after each successful publish or update. */
  onDone?: () => void;
}

/** The record passed while no card has been chosen. */
export const emptyShareRecord: MapFile = {
  id: "",
  content: { nodeData: { id: "", topic: "" }, arrows: [], summaries: [] },
  createdAt: 0,
  updatedAt: 0,
};

const stop = (e: MouseEvent) => e.stopPropagation();

/** The share dialog. */
export function ShareDialog({ open, onOpenChange, map, onDone }: ShareDialogProps) {
  const { t } = useTranslation();
  const [uploading, setUploading] = useState(false);
  const [done, setDone] = useState(false);
  const [linkId, setLinkId] = useState("");
  // Redrawn after a first publish, so the open dialog shows the update text.
  const [, setVersion] = useState(0);

  useEffect(() => {
    if (open) setDone(false);
  }, [open]);

  const share = async () => {
    setUploading(true);
    try {
      const result = await publishMap(map);
      setLinkId(result.cloudId);
      setDone(true);
      setVersion((v) => v + 1);
      toast.success(t(result.kind === "updated" ? "mindmap.mindMapUpdated" : "mindmap.mindMapUploaded"));
      if (result.saveError !== undefined) {
        // The map is public now, but its file does not know it: say so instead of hiding it.
        toast.error(t("error.general"), { description: errorMessage(result.saveError) });
      }
      onDone?.();
    } catch (error) {
      // The cloud client has shown its own toast already.
      console.error("Sharing failed", error);
    } finally {
      setUploading(false);
    }
  };

  const copyLink = () => {
    const link = publicMapLink(linkId);
    writeText(link).catch((error) => console.error("Failed to copy the link", error));
    toast.success(t("mindmap.uploadConfirm.linkCopied"));
    onOpenChange(false);
  };

  const openCloud = () => {
    openUrl(cloudWebAppBaseUrl()).catch((error) => {
      console.error("Failed to open URL:", error);
      toast.error("Failed to open link");
    });
  };

  return (
    <AlertDialog open={open} onOpenChange={onOpenChange}>
      <AlertDialogContent onClick={stop} data-testid="share-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>{t("mindmap.uploadConfirm.title")}</AlertDialogTitle>
          <AlertDialogDescription asChild>
            <div className="flex flex-col gap-2">
              <p data-testid="share-description">
                {map.cloudId ? (
                  t("mindmap.uploadConfirm.updateDescription")
                ) : (
                  <>
                    {t("mindmap.uploadConfirm.beforeLink")}
                    <button
                      type="button"
                      className="mx-0.5 inline-flex items-center gap-1 rounded-md bg-blue-500/10 px-1.5 py-0.5 text-xs font-medium text-blue-500 hover:bg-blue-500/20"
                      onClick={openCloud}
                    >
                      Zentrove Cloud
                      <ExternalLink className="h-3 w-3" />
                    </button>
                    {t("mindmap.uploadConfirm.afterLink")}
                  </>
                )}
              </p>
              <p className="font-medium text-amber-500">{t("mindmap.uploadConfirm.localImageWarning")}</p>
            </div>
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter className="gap-2">
          <Button variant="outline" disabled={uploading} onClick={() => onOpenChange(false)}>
            {t("common.cancel")}
          </Button>
          {done ? (
            <Button className="bg-green-600 text-white hover:bg-green-700" onClick={copyLink} data-testid="share-copy-link">
              <Copy />
              {t("mindmap.uploadConfirm.copyLink")}
            </Button>
          ) : (
            <Button disabled={uploading} onClick={() => void share()} data-testid="share-confirm">
              {uploading ? (
                <>
                  <LoaderCircle className="animate-spin" />
                  {t("mindmap.uploadConfirm.uploading")}
                </>
              ) : (
                t("mindmap.uploadConfirm.confirm")
              )}
            </Button>
          )}
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
