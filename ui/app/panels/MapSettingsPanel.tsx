//! The map settings tab of the side panel: theme, branch style, text colour, font and compact mode
//! of the whole map, and the open file's source, share link and times.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import * as SelectPrimitive from "@radix-ui/react-select";
import { Check, Copy } from "lucide-react";
import { applyMapStyle, themeList } from "@engine/styles";
import type { Zentrove } from "@engine/Zentrove";
import {
  Button,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectSeparator,
  SelectTrigger,
  SelectValue,
  Switch,
} from "@app/kit";
import { useEditorStateStore } from "@app/stores";
import { toast } from "@app/start/toast";
import { writeText } from "@app/shell/clipboard";
import { navigateTo } from "@app/start/navigation";
import { formatMapTime } from "@app/library/ids";
import { cloudWebAddress } from "@app/io/cloudImport";
import { useEditorSlot, type FontChoice } from "@app/editor/slots";
import { usePendingEdit } from "@app/editor/pendingEdits";
import { confirmDiscardChanges } from "@app/editor/closeGuard";
import { readMapStyle } from "@app/editor/mapStyle";
import { ColorField, Field } from "./GeneralNodeSettings";
import { BranchStylePreview } from "./BranchStylePreview";
import { branchStyleKeys, branchStyleLabelKey } from "./branchStyleList";
import { debounce } from "./debounce";
import { noteMapChanged } from "@app/editor/mapChanges";

/** The global text colour waits this long after its last change. */
export const TEXT_COLOR_DEBOUNCE_MS = 100;

const markUnsaved = noteMapChanged;

function isInstalled(id: string, installed: readonly string[]): boolean {
  return !id || id === "default" || installed.includes(id);
}

// Each change takes the map's other settings from the engine at the moment it is applied, so that
// it writes back only what the user changed.
const themeOf = (zti: Zentrove) => zti.theme?.name || "default";
const branchStyleOf = (zti: Zentrove) => zti.meta?.branchStyle || "default";

/** The map settings tab; nothing while no engine is open. */
export function MapSettingsPanel() {
  const zti = useEditorStateStore((s) => s.zti);
  if (!zti) return null;
  return <MapSettingsFields zti={zti} />;
}

function MapSettingsFields({ zti }: { zti: Zentrove }) {
  const { t, i18n } = useTranslation();
  // The fields read the record's parts they show: a save, which changes only its times, redraws the
  // file information alone.
  const hasFile = useEditorStateStore((s) => s.file !== null);
  const fileSource = useEditorStateStore((s) => s.file?.source);
  const cloudId = useEditorStateStore((s) => s.file?.cloudId);
  const fonts = useEditorSlot("fonts");

  // The map's own values, as its engine has them now (a load, an undo, another map opened).
  const published = useEditorStateStore((st) => st.mapStyle);
  const style = published ?? readMapStyle(zti);
  // A colour being dragged shows at once; the map takes it after the pause.
  const [pendingColor, setPendingColor] = useState<string | null>(null);
  const textColor = pendingColor ?? style.textColor;
  const [source, setSource] = useState(fileSource ?? "");
  useEffect(() => setSource(fileSource ?? ""), [fileSource]);

  const [installed, setInstalled] = useState<string[]>([]);
  const [fontList, setFontList] = useState<FontChoice[]>([]);
  const [switching, setSwitching] = useState(false);
  const [fontListOpen, setFontListOpen] = useState(false);
  const [copied, setCopied] = useState(false);

  // The panel's first look takes the manager's cached lists; opening the font list reads the
  // folder again, so that fonts added meanwhile appear.
  const loadFonts = useCallback(async (force: boolean) => {
    if (!fonts) return;
    try {
      const [ids, list] = await Promise.all([fonts.listInstalledFontIds(force), fonts.listAllFonts(force)]);
      setInstalled(ids);
      setFontList(list);
    } catch (error) {
      console.error("Failed to list fonts", error);
    }
  }, [fonts]);
  useEffect(() => void loadFonts(false), [loadFonts]);

  const textColorLater = useRef(
    debounce((engine: Zentrove, color: string) => {
      setPendingColor(null);
      if (!engine.container) return;
      applyMapStyle(engine, themeOf(engine), branchStyleOf(engine), false, color);
      markUnsaved();
    }, TEXT_COLOR_DEBOUNCE_MS),
  );
  usePendingEdit(textColorLater.current);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const chooseTheme = (name: string) => {
    applyMapStyle(zti, name, branchStyleOf(zti));
    markUnsaved();
  };
  const chooseStyle = (branchStyle: string) => {
    applyMapStyle(zti, themeOf(zti), branchStyle);
    markUnsaved();
  };
  const chooseTextColor = (color: string) => {
    setPendingColor(color);
    textColorLater.current(zti, color);
  };
  const chooseFont = async (id: string) => {
    if (!fonts || !fontListOpen) return;
    setSwitching(true);
    try {
      await fonts.switchMapFont(zti, id);
    } finally {
      setSwitching(false);
    }
  };
  const manageFonts = async () => {
    setFontListOpen(false);
    if (await confirmDiscardChanges()) navigateTo("/settings");
  };
  const toggleCompact = (on: boolean) => {
    zti.changeCompact(on);
    markUnsaved();
  };
  const editSource = (next: string) => {
    setSource(next);
    const current = useEditorStateStore.getState().file;
    if (!current) return;
    // The next save writes the file record with its new source.
    useEditorStateStore.getState().setFile({ ...current, source: next });
    markUnsaved();
  };

  const shareLink = cloudId ? `${cloudWebAddress().replace(/\/+$/, "")}/share/${cloudId}` : "";
  const copyLink = async () => {
    try {
      await writeText(shareLink);
      setCopied(true);
      toast.success(t("nodeMenu.linkCopied"));
    } catch (error) {
      console.error("Failed to copy the share link", error);
    }
  };

  const themeLabel = (name: string) => (i18n.exists(`nodeMenu.themes.${name}`) ? t(`nodeMenu.themes.${name}`) : name);
  const fontName = (id: string) => fontList.find((f) => f.id === id)?.label ?? id;
  const fontInstalled = isInstalled(style.fontId, installed);
  const notInstalled = ` (${t("settings.fonts.notInstalled")})`;
  const fontShown = switching
    ? t("nodeMenu.fontLoading")
    : (style.fontId !== "default" ? fontName(style.fontId) : t("nodeMenu.defaultFont")) + (fontInstalled ? "" : notInstalled);
  const installedFonts = fontList.filter((f) => installed.includes(f.id));
  const styleLabel = t(branchStyleLabelKey(style.branchStyle));
  const previewTheme = style.theme || "default";

  return (
    <div className="flex flex-col gap-5 pb-2" data-testid="map-settings">
      <Field label={t("nodeMenu.theme")}>
        <Select value={style.theme || undefined} onValueChange={chooseTheme}>
          <SelectTrigger data-testid="map-theme">
            <SelectValue placeholder={t("settings.appearance.selectTheme")} />
          </SelectTrigger>
          <SelectContent>
            {themeList.map((theme) => (
              <SelectItem key={theme.name} value={theme.name}>
                {themeLabel(theme.name)}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </Field>

      <Field label={t("nodeMenu.branchStyle")}>
        <Select value={style.branchStyle} onValueChange={chooseStyle}>
          <SelectTrigger data-testid="map-branch-style">
            <SelectValue placeholder={t("nodeMenu.selectBranchStyle")}>{styleLabel}</SelectValue>
          </SelectTrigger>
          <SelectContent className="w-[var(--radix-select-trigger-width)]" data-testid="branch-style-list">
            {branchStyleKeys.map((key) => (
              <SelectPrimitive.Item
                key={key}
                value={key}
                data-testid="branch-style-option"
                className="relative flex cursor-default select-none flex-col gap-1.5 rounded-sm p-1.5 text-sm outline-none focus:bg-accent focus:text-accent-foreground"
              >
                <BranchStylePreview branchStyle={key} themeName={previewTheme} selected={style.branchStyle === key} />
                <div className="flex items-center justify-between px-0.5">
                  <SelectPrimitive.ItemText>{t(branchStyleLabelKey(key))}</SelectPrimitive.ItemText>
                  {style.branchStyle === key && <Check className="h-4 w-4" />}
                </div>
              </SelectPrimitive.Item>
            ))}
          </SelectContent>
        </Select>
      </Field>

      <ColorField label={t("nodeMenu.textColor")} value={textColor || undefined} onChange={chooseTextColor} onClear={() => chooseTextColor("")} testId="map-text-color" />

      <Field label={t("nodeMenu.fontFamily")}>
        <Select
          value={style.fontId}
          onValueChange={(id) => void chooseFont(id)}
          disabled={switching}
          open={fontListOpen}
          onOpenChange={(open) => {
            setFontListOpen(open);
            if (open) void loadFonts(true);
          }}
        >
          <SelectTrigger title={fontShown} data-testid="map-font">
            <SelectValue placeholder={t("nodeMenu.selectFont")}>{fontShown}</SelectValue>
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="default">{t("nodeMenu.defaultFont")}</SelectItem>
            {installedFonts.map((font) => (
              <SelectItem key={font.id} value={font.id} title={font.label}>
                {font.label}
              </SelectItem>
            ))}
            {!fontInstalled && (
              <SelectItem value={style.fontId} disabled>
                {fontName(style.fontId) + notInstalled}
              </SelectItem>
            )}
            {fonts && (
              <>
                <SelectSeparator />
                <Button variant="ghost" size="sm" className="w-full justify-start" onClick={() => void manageFonts()}>
                  {t("settings.fonts.manageFonts")}
                </Button>
              </>
            )}
          </SelectContent>
        </Select>
      </Field>

      <div className="flex items-center justify-between">
        <span className="text-sm font-medium">{t("nodeMenu.compact")}</span>
        <Switch checked={style.compact} onCheckedChange={toggleCompact} aria-label={t("nodeMenu.compact")} data-testid="map-compact" />
      </div>

      <Field label={t("nodeMenu.source")}>
        <Input
          placeholder={t("nodeMenu.enterSource")}
          value={source}
          disabled={!hasFile}
          onChange={(e) => editSource(e.target.value)}
          data-testid="map-source"
        />
      </Field>

      {cloudId && (
        <Field label={t("nodeMenu.shareLink")}>
          <div className="flex items-center gap-2">
            <Input readOnly value={shareLink} data-testid="map-share-link" />
            <Button variant="outline" size="icon" className="shrink-0" title={t("nodeMenu.copyLink")} aria-label={t("nodeMenu.copyLink")} onClick={() => void copyLink()}>
              {copied ? <Check className="text-green-600" /> : <Copy />}
            </Button>
          </div>
        </Field>
      )}

      <MapFileInfo />
    </div>
  );
}

function MapFileInfo() {
  const { t } = useTranslation();
  const createdAt = useEditorStateStore((s) => s.file?.createdAt);
  const updatedAt = useEditorStateStore((s) => s.file?.updatedAt);
  const hasFile = useEditorStateStore((s) => s.file !== null);
  if (!hasFile) return null;
  return (
    <div className="flex flex-col gap-2" data-testid="map-file-info">
      <span className="text-sm font-medium">{t("nodeMenu.fileInfo")}</span>
      <div className="flex justify-between text-xs text-muted-foreground">
        <span>{t("nodeMenu.createdAt")}:</span>
        <span>{formatMapTime(createdAt ?? NaN)}</span>
      </div>
      <div className="flex justify-between text-xs text-muted-foreground">
        <span>{t("nodeMenu.updatedAt")}:</span>
        <span>{formatMapTime(updatedAt ?? NaN)}</span>
      </div>
    </div>
  );
}
