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
import { useStoreAfterFrame } from "@app/stores/afterFrame";
import { toast } from "@app/start/toast";
import { navigateTo } from "@app/start/navigation";
import { ask } from "@app/shell/dialog";
import { formatMapTime } from "@app/library/ids";
import { cloudWebAddress } from "@app/io/cloudImport";
import { useEditorSlot, type FontChoice } from "@app/editor/slots";
import { usePendingEdit } from "@app/editor/pendingEdits";
import { ColorPicker } from "./ColorPicker";
import { Field } from "./GeneralNodeSettings";
import { BranchStylePreview } from "./BranchStylePreview";
import { branchStyleKeys, branchStyleLabelKey } from "./branchStyleList";
import { debounce } from "./debounce";

/** The global text colour waits this long after its last change. */
export const TEXT_COLOR_DEBOUNCE_MS = 100;

/** The panel's form: the map's values as the controls show them. */
export interface MapSettingsForm {
  theme: string;
  branchStyle: string;
  textColor: string;
  fontId: string;
  source: string;
  compact: boolean;
}

/** The form as the open map has it now. */
export function readMapSettings(zti: Zentrove, source: string | undefined): MapSettingsForm {
  return {
    theme: zti.theme?.name ?? "",
    branchStyle: zti.meta?.branchStyle || "default",
    textColor: zti.meta?.textColor ?? "",
    fontId: zti.meta?.fontFamily || "default",
    source: source ?? "",
    compact: !!zti.compact,
  };
}

function sameSettings(a: MapSettingsForm, b: MapSettingsForm): boolean {
  return (Object.keys(a) as (keyof MapSettingsForm)[]).every((key) => Object.is(a[key], b[key]));
}

const markUnsaved = () => useEditorStateStore.getState().setIsUnsaved(true);

function isInstalled(id: string, installed: readonly string[]): boolean {
  return !id || id === "default" || installed.includes(id);
}

function themeChoice(form: MapSettingsForm, zti: Zentrove): string {
  return form.theme || zti.theme?.name || "default";
}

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
  const isUnsaved = useStoreAfterFrame(useEditorStateStore, (s) => s.isUnsaved);
  const currentFont = useEditorStateStore((s) => s.currentFont);
  const fonts = useEditorSlot("fonts");

  const [renders, setRenders] = useState(0);
  const [form, setForm] = useState<MapSettingsForm>(() => readMapSettings(zti, fileSource));
  // The map's values win whenever they change (a theme applied, a font restored, a source saved);
  // the same values keep the form as it is.
  useEffect(() => {
    const next = readMapSettings(zti, fileSource);
    setForm((shown) => (sameSettings(shown, next) ? shown : next));
  }, [zti, fileSource, isUnsaved, currentFont, renders]);
  const refresh = () => setRenders((n) => n + 1);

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
    debounce((engine: Zentrove, theme: string, style: string, color: string) => {
      applyMapStyle(engine, theme, style, false, color);
      markUnsaved();
      refresh();
    }, TEXT_COLOR_DEBOUNCE_MS),
  );
  usePendingEdit(textColorLater.current);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const chooseTheme = (name: string) => {
    setForm((f) => ({ ...f, theme: name }));
    applyMapStyle(zti, name, form.branchStyle || zti.meta?.branchStyle || "default");
    markUnsaved();
    refresh();
  };
  const chooseStyle = (style: string) => {
    setForm((f) => ({ ...f, branchStyle: style }));
    applyMapStyle(zti, themeChoice(form, zti), style);
    markUnsaved();
    refresh();
  };
  const chooseTextColor = (color: string) => {
    setForm((f) => ({ ...f, textColor: color }));
    textColorLater.current(zti, themeChoice(form, zti), form.branchStyle || zti.meta?.branchStyle || "default", color);
  };
  const chooseFont = async (id: string) => {
    if (!fonts || !fontListOpen) return;
    setForm((f) => ({ ...f, fontId: id }));
    setSwitching(true);
    try {
      await fonts.switchMapFont(zti, id);
    } finally {
      setSwitching(false);
      refresh();
    }
  };
  const manageFonts = async () => {
    setFontListOpen(false);
    if (useEditorStateStore.getState().isUnsaved) {
      const ok = await ask(t("dialog.unsavedChangesAlert"), { title: "Zentrove App", kind: "warning" });
      if (!ok) return;
    }
    navigateTo("/settings");
  };
  const toggleCompact = (on: boolean) => {
    setForm((f) => ({ ...f, compact: on }));
    zti.changeCompact(on);
    markUnsaved();
    refresh();
  };
  const editSource = (source: string) => {
    setForm((f) => ({ ...f, source }));
    const current = useEditorStateStore.getState().file;
    if (!current) return;
    // The next save writes the file record with its new source.
    useEditorStateStore.getState().setFile({ ...current, source });
    markUnsaved();
  };

  const shareLink = cloudId ? `${cloudWebAddress().replace(/\/+$/, "")}/share/${cloudId}` : "";
  const copyLink = async () => {
    try {
      await navigator.clipboard.writeText(shareLink);
      setCopied(true);
      toast.success(t("nodeMenu.linkCopied"));
    } catch (error) {
      console.error("Failed to copy the share link", error);
    }
  };

  const themeLabel = (name: string) => (i18n.exists(`nodeMenu.themes.${name}`) ? t(`nodeMenu.themes.${name}`) : name);
  const fontName = (id: string) => fontList.find((f) => f.id === id)?.label ?? id;
  const fontInstalled = isInstalled(form.fontId, installed);
  const notInstalled = ` (${t("settings.fonts.notInstalled")})`;
  const fontShown = switching
    ? t("nodeMenu.fontLoading")
    : (form.fontId !== "default" ? fontName(form.fontId) : t("nodeMenu.defaultFont")) + (fontInstalled ? "" : notInstalled);
  const installedFonts = fontList.filter((f) => installed.includes(f.id));
  const styleLabel = t(branchStyleLabelKey(form.branchStyle || "default"));
  const previewTheme = themeChoice(form, zti);

  return (
    <div className="flex flex-col gap-5 pb-2" data-testid="map-settings">
      <Field label={t("nodeMenu.theme")}>
        <Select value={form.theme || undefined} onValueChange={chooseTheme}>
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
        <Select value={form.branchStyle || undefined} onValueChange={chooseStyle}>
          <SelectTrigger data-testid="map-branch-style">
            <SelectValue placeholder={t("nodeMenu.selectBranchStyle")}>{styleLabel}</SelectValue>
          </SelectTrigger>
          <SelectContent className="w-[var(--radix-select-trigger-width)]" data-testid="branch-style-list">
            {branchStyleKeys.map((style) => (
              <SelectPrimitive.Item
                key={style}
                value={style}
                data-testid="branch-style-option"
                className="relative flex cursor-default select-none flex-col gap-1.5 rounded-sm p-1.5 text-sm outline-none focus:bg-accent focus:text-accent-foreground"
              >
                <BranchStylePreview branchStyle={style} themeName={previewTheme} selected={form.branchStyle === style} />
                <div className="flex items-center justify-between px-0.5">
                  <SelectPrimitive.ItemText>{t(branchStyleLabelKey(style))}</SelectPrimitive.ItemText>
                  {form.branchStyle === style && <Check className="h-4 w-4" />}
                </div>
              </SelectPrimitive.Item>
            ))}
          </SelectContent>
        </Select>
      </Field>

      <Field label={t("nodeMenu.textColor")}>
        <div className="flex items-center gap-2">
          <ColorPicker value={form.textColor || undefined} onChange={chooseTextColor} data-testid="map-text-color" />
          <Button variant="ghost" size="sm" onClick={() => chooseTextColor("")}>
            {t("generalNodeSettings.clear")}
          </Button>
        </div>
      </Field>

      <Field label={t("nodeMenu.fontFamily")}>
        <Select
          value={form.fontId || "default"}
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
              <SelectItem value={form.fontId} disabled>
                {fontName(form.fontId) + notInstalled}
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
        <Switch checked={form.compact} onCheckedChange={toggleCompact} aria-label={t("nodeMenu.compact")} data-testid="map-compact" />
      </div>

      <Field label={t("nodeMenu.source")}>
        <Input
          placeholder={t("nodeMenu.enterSource")}
          value={form.source}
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
