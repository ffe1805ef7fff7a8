//! The image tab of the side panel: one picture per node, from a local file or an online address,
//! with its size, aspect ratio and fit.

import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Info, Link, LinkBroken, Loader2, Upload } from "lucide-react";
import { Button, Input, Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@app/kit";
import { toast } from "@app/start/toast";
import { useEditorStateStore } from "@app/stores";
import { isLocalImage, resolveLocalImageUrl } from "@app/library/paths";
import type { NodeObj } from "@app/library/types";
import type { NodeImage } from "@engine/types";
import type { Zentrove } from "@engine/Zentrove";
import { readStored, storageKeys, writeStored } from "@app/storageKeys";
import { getCurrentMapId } from "@app/editor/currentMap";
import { usePendingEdit } from "@app/editor/pendingEdits";
import { initialImageSize, MAX_IMAGE_SIDE, OBJECT_FIT_OPTIONS, resizeKeepingRatio, type ObjectFit } from "./imageSizing";
import { downloadImage, loadPicture, pickLocalImage } from "./imageSources";
import { reshapeSelectedNode } from "./nodeReshape";
import { useHistoryPosition } from "./historyPosition";

/** Online address or local file. */
export type ImageType = "online" | "local";

function storedImageType(): ImageType {
  return readStored(storageKeys.lastImageType) === "local" ? "local" : "online";
}

/** A node of one map: a node id alone may name a node of another map opened since. */
interface Owner {
  id: string;
  engine: Zentrove | null;
}

const sameOwner = (a: Owner | null, b: Owner | null) => !!a && !!b && a.id === b.id && a.engine === b.engine;

interface PanelImage {
  /** The node these values belong to: a change is applied to it alone. */
  owner: Owner | null;
  url: string;
  width: number;
  height: number;
  fit: ObjectFit | "";
}

const empty = (owner: Owner | null): PanelImage => ({ owner, url: "", width: 0, height: 0, fit: "" });

const ownerOf = (node: NodeObj | null, engine: Zentrove | null): Owner | null => (node ? { id: node.id, engine } : null);

function fromNode(node: NodeObj | null, engine: Zentrove | null): PanelImage {
  const image = node?.image;
  if (!node || !image) return empty(ownerOf(node, engine));
  return { owner: ownerOf(node, engine), url: image.url ?? "", width: image.width || 0, height: image.height || 0, fit: (image.fit as ObjectFit | undefined) ?? "" };
}

/** A size field's text while it is typed in: an emptied field stays empty, and keeps the size it had. */
interface SizeDraft {
  side: "width" | "height";
  text: string;
}

function record(image: PanelImage, withFit: boolean): NodeImage {
  const out: NodeImage = { url: image.url, width: image.width, height: image.height };
  if (withFit && image.fit) out.fit = image.fit;
  return out;
}

/** The image tab; applies nothing without a selected node and an engine. */
export function ImageSelector() {
  const { t } = useTranslation();
  const zti = useEditorStateStore((s) => s.zti);
  const node = useEditorStateStore((s) => s.currentNode);
  const [image, setImage] = useState<PanelImage>(() => empty(null));
  const [draft, setDraft] = useState<SizeDraft | null>(null);
  const [keepRatio, setKeepRatio] = useState(true);
  const [busy, setBusy] = useState(false);
  const [type, setType] = useState<ImageType>("online");
  const alive = useRef(true);
  // The picture's size when a size field was entered: every keystroke takes the ratio from it.
  const sizeBase = useRef<{ width: number; height: number } | null>(null);
  useEffect(() => () => void (alive.current = false), []);
  // A size is applied when its field is left: a save or a close first leaves it.
  const sizeFields = useRef<HTMLDivElement>(null);
  usePendingEdit(
    useMemo(
      () => ({
        flush: () => {
          const active = document.activeElement;
          if (active instanceof HTMLElement && sizeFields.current?.contains(active)) active.blur();
        },
      }),
      [],
    ),
  );

  // Follow the selected node, and its picture when that changes under the panel (an undo or redo,
  // which draws the panel through the history's position).
  useHistoryPosition();
  const [shown, setShown] = useState<{ node: NodeObj | null; image: NodeObj["image"]; zti: Zentrove | null } | undefined>(undefined);
  if (!shown || shown.node !== node || shown.image !== node?.image || shown.zti !== zti) {
    setShown({ node, image: node?.image, zti });
    const next = fromNode(node, zti);
    // A field being typed in takes the ratio of the picture now shown (another node's, or this one
    // after an undo); the size just applied when a field was left is the one shown already.
    if (sizeBase.current) sizeBase.current = { width: next.width, height: next.height };
    setImage(next);
    setDraft(null);
    if (node?.image) {
      const nextType: ImageType = isLocalImage(next.url) ? "local" : "online";
      setType(nextType);
      writeStored(storageKeys.lastImageType, nextType);
    } else {
      setType(storedImageType());
    }
  }

  const apply = (target: NodeObj | null, engine: Zentrove | null, value: NodeImage | undefined) => {
    reshapeSelectedNode(engine, target, { image: value });
  };

  // Shows a stored picture: its size from the picture itself, at most 200 px wide. It belongs to the
  // node it was asked for, which the panel may have left meanwhile (another node selected).
  const show = async (target: NodeObj | null, engine: Zentrove | null, url: string, src: string, failure: string) => {
    try {
      const natural = await loadPicture(src);
      const size = initialImageSize(natural.naturalWidth, natural.naturalHeight);
      if (alive.current) {
        setBusy(false);
        setImage((now) => (sameOwner(now.owner, ownerOf(target, engine)) ? { ...now, url, ...size } : now));
      }
      apply(target, engine, { url, ...size });
    } catch {
      if (alive.current) setBusy(false);
      console.error(failure);
      toast.error(t("imageSelector.failedToLoadImage"));
    }
  };

  const selectLocal = async () => {
    const target = node;
    const engine = zti;
    setBusy(true);
    let url: string | null;
    try {
      url = await pickLocalImage(getCurrentMapId(), t("imageSelector.imagesFilter"), t("imageSelector.selectLocalImage"));
    } catch (error) {
      if (alive.current) setBusy(false);
      console.error("Failed to select local image:", error);
      toast.error(t("imageSelector.failedToSelectImage"));
      return;
    }
    if (!url) {
      if (alive.current) setBusy(false);
      return;
    }
    await show(target, engine, url, resolveLocalImageUrl(url), `Failed to load image: ${url}`);
  };

  const fetchOnline = async () => {
    const target = node;
    const engine = zti;
    const address = image.url.trim();
    setBusy(true);
    let local: string;
    try {
      local = await downloadImage(getCurrentMapId(), address);
    } catch (error) {
      if (alive.current) setBusy(false);
      console.error("Failed to download and save image:", error);
      toast.error(t("imageSelector.failedToDownloadImage"));
      return;
    }
    // The node keeps the address; the image proxy shows the local copy.
    await show(target, engine, address, resolveLocalImageUrl(local), `Failed to load downloaded image: ${local}`);
  };

  const changeType = (next: string) => {
    const value: ImageType = next === "local" ? "local" : "online";
    writeStored(storageKeys.lastImageType, value);
    if (value !== type) {
      setImage((now) => ({ ...empty(now.owner), fit: now.fit }));
      apply(node, zti, undefined);
    }
    setType(value);
  };

  const enterSize = () => {
    sizeBase.current = { width: image.width, height: image.height };
  };
  // The field shows what is typed; the size changes with each number typed. An emptied field keeps
  // the size it had (at 0 the field would disable itself mid-edit) and shows it again when left.
  const typeSize = (side: "width" | "height", text: string) => {
    const value = text.trim() === "" ? NaN : Number(text);
    if (!Number.isFinite(value)) {
      setDraft({ side, text });
      return;
    }
    const next = resizeKeepingRatio(sizeBase.current ?? image, side, value, keepRatio);
    // A number past what the map draws shows the size it was held to.
    setDraft({ side, text: next[side] === Math.max(1, Math.round(value)) ? text : String(next[side]) });
    setImage((now) => ({ ...now, ...next }));
  };
  const belongs = (value: PanelImage) => sameOwner(value.owner, ownerOf(node, zti));
  const commitSize = () => {
    sizeBase.current = null;
    setDraft(null);
    if (belongs(image) && image.url && image.width > 0 && image.height > 0) apply(node, zti, record(image, true));
  };
  // The width's field and the height's: alike but for the side they edit.
  const sizeField = (side: "width" | "height", label: string) => (
    <Input
      type="number"
      min={0}
      placeholder={label}
      aria-label={label}
      disabled={image[side] === 0}
      max={MAX_IMAGE_SIDE}
      value={draft?.side === side ? draft.text : image[side] || ""}
      onFocus={enterSize}
      onChange={(e) => typeSize(side, e.target.value)}
      onBlur={commitSize}
      data-testid={`image-${side}`}
    />
  );
  const changeFit = (fit: string) => {
    const next = { ...image, fit: fit as ObjectFit };
    setImage(next);
    if (belongs(next) && next.url) apply(node, zti, record(next, true));
  };
  const clear = () => {
    setImage(empty(ownerOf(node, zti)));
    setDraft(null);
    apply(node, zti, undefined);
  };

  return (
    <div className="flex flex-col gap-5 pb-2" data-testid="image-selector">
      <div className="flex flex-col gap-2">
        <div className="flex items-center gap-1.5">
          <Label className="text-sm font-medium">{t("imageSelector.imageType")}</Label>
          <span title={t("imageSelector.localImageExportWarning")} className="text-muted-foreground">
            <Info className="h-3.5 w-3.5" />
          </span>
        </div>
        <Select value={type} onValueChange={changeType}>
          <SelectTrigger data-testid="image-type">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="online">{t("imageSelector.onlineImage")}</SelectItem>
            <SelectItem value="local">{t("imageSelector.localImage")}</SelectItem>
          </SelectContent>
        </Select>
      </div>

      {type === "online" ? (
        <div className="flex flex-col gap-2">
          <Label className="text-sm font-medium">{t("imageSelector.imageUrl")}</Label>
          <Input
            placeholder={t("imageSelector.imageUrl")}
            value={image.url}
            onChange={(e) => setImage((now) => ({ ...now, url: e.target.value }))}
            data-testid="image-url"
          />
          <Button className="w-full" disabled={busy} onClick={() => void fetchOnline()}>
            {busy && <Loader2 className="animate-spin" />}
            {t("imageSelector.fetchImage")}
          </Button>
        </div>
      ) : (
        <Button variant="outline" className="w-full" disabled={busy} onClick={() => void selectLocal()} data-testid="select-local-image">
          {busy ? <Loader2 className="animate-spin" /> : <Upload />}
          {t("imageSelector.selectLocalImage")}
        </Button>
      )}

      <div className="flex flex-col gap-2">
        <Label className="text-sm font-medium">{t("imageSelector.widthHeight")}</Label>
        <div className="flex items-center gap-1" ref={sizeFields}>
          {sizeField("width", t("imageSelector.width"))}
          <Button
            variant="ghost"
            size="icon"
            className="shrink-0"
            aria-pressed={keepRatio}
            title={keepRatio ? "Keep aspect ratio" : "Free aspect ratio"}
            onClick={() => setKeepRatio(!keepRatio)}
          >
            {keepRatio ? <Link /> : <LinkBroken />}
          </Button>
          {sizeField("height", t("imageSelector.height"))}
        </div>
      </div>

      <div className="flex flex-col gap-2">
        <Label className="text-sm font-medium">{t("imageSelector.objectFit")}</Label>
        <Select value={image.fit || undefined} onValueChange={changeFit} key={image.fit || "none"}>
          <SelectTrigger data-testid="image-fit">
            <SelectValue placeholder={t("imageSelector.objectFitPlaceholder")} />
          </SelectTrigger>
          <SelectContent>
            {OBJECT_FIT_OPTIONS.map((fit) => (
              <SelectItem key={fit} value={fit}>
                {fit}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>

      <Button variant="outline" onClick={clear} data-testid="clear-image">
        {t("imageSelector.clearImage")}
      </Button>
    </div>
  );
}
