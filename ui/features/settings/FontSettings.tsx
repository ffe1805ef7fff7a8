//! The "fonts" section: the user's own font files and the recommended presets, with import,
//! download (with progress), deletion and the fonts folder. The font manager does the file work;
//! this section only keeps the lists in step with the folder.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Check, Download, FolderOpen, Loader2, RefreshCw, Trash2, Type, Upload } from "lucide-react";
import { Badge, Button, joinClasses } from "@app/kit";
import { toast } from "@app/start/toast";
import {
  downloadPresetFont,
  FontSourceUnreachable,
  importFontFile,
  NotAFontFile,
  listInstalledFontIds,
  openFontsFolder,
  presetFonts,
  removeFont,
  scanCustomFonts,
  type FontConfig,
  type FontDownloadProgress,
} from "@app/fonts/localFonts";
import { fontMatchesLanguage } from "@app/fonts/cjkFonts";

/** The message a failure carries, or null when it carries none. */
function carriedMessage(error: unknown): string | null {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return null;
}

/** The presets the list shows: those of the language, and every installed one. */
export function listedPresets(language: string, installed: ReadonlySet<string>): FontConfig[] {
  return presetFonts.filter((p) => fontMatchesLanguage(p, language) || installed.has(p.id));
}

/** What a preset's row offers, the first that applies. */
export type PresetRowState = "downloading" | "installed" | "download" | "onlineOnly";

export function presetRowState(preset: FontConfig, installed: ReadonlySet<string>, downloads: ReadonlyMap<string, FontDownloadProgress>): PresetRowState {
  if (downloads.has(preset.id)) return "downloading";
  if (installed.has(preset.id)) return "installed";
  if (preset.downloadUrl) return "download";
  return "onlineOnly";
}

/** The custom font's second line: the file name, and the family when it says something more. */
export function customFontDetail(font: FontConfig, familyLabel: string): string {
  if (font.family && font.family !== font.label) return `${font.fileName} · ${familyLabel}: ${font.family}`;
  return font.fileName;
}

function ReadyBadge({ text }: { text: string }) {
  return (
    <Badge variant="outline" className="gap-1 border-green-600/30 bg-green-500/10 font-medium text-green-700 dark:text-green-400">
      <Check className="h-3 w-3" aria-hidden />
      {text}
    </Badge>
  );
}

function DeleteButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <Button
      variant="ghost"
      size="icon"
      className="h-8 w-8 text-muted-foreground hover:text-destructive"
      title={label}
      aria-label={label}
      onClick={onClick}
    >
      <Trash2 className="h-4 w-4" aria-hidden />
    </Button>
  );
}

export function FontSettings() {
  const { t, i18n } = useTranslation();
  const [installed, setInstalled] = useState<ReadonlySet<string>>(new Set());
  const [custom, setCustom] = useState<FontConfig[]>([]);
  const [downloads, setDownloads] = useState<ReadonlyMap<string, FontDownloadProgress>>(new Map());
  const [refreshing, setRefreshing] = useState(false);
  const mounted = useRef(true);

  const refresh = useCallback(async () => {
    setRefreshing(true);
    try {
      const [ids, fonts] = await Promise.all([listInstalledFontIds(true), scanCustomFonts(true)]);
      if (!mounted.current) return;
      setInstalled(new Set(ids));
      setCustom(fonts);
    } catch (error) {
      console.error("[FontSettings] Failed to refresh status:", error);
    } finally {
      if (mounted.current) setRefreshing(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    // Files put into the folder with the file browser appear when the user comes back.
    const onFocus = () => void refresh();
    window.addEventListener("focus", onFocus);
    return () => {
      mounted.current = false;
      window.removeEventListener("focus", onFocus);
    };
  }, [refresh]);

  const setProgress = (id: string, progress: FontDownloadProgress | null) =>
    setDownloads((old) => {
      const next = new Map(old);
      if (progress) next.set(id, progress);
      else next.delete(id);
      return next;
    });

  const onImport = async () => {
    try {
      const font = await importFontFile();
      if (!font) return;
      toast.success(t("settings.fonts.importSuccess", { name: font.label }));
      await refresh();
    } catch (error) {
      console.error("[FontSettings] Import failed:", error);
      if (error instanceof NotAFontFile) toast.error(t("settings.fonts.importNotAFont", { name: error.fileName }));
      else toast.error(carriedMessage(error) ?? t("settings.fonts.importFailed"));
    }
  };

  const onDownload = async (preset: FontConfig) => {
    setProgress(preset.id, { percent: 0, loaded: 0, total: 0 });
    try {
      await downloadPresetFont(preset, (p) => {
        if (mounted.current) setProgress(preset.id, p);
      });
      toast.success(t("settings.fonts.downloadSuccess"));
      await refresh();
    } catch (error) {
      console.error("[FontSettings] Download failed:", error);
      // The transport's words (which the log keeps) mean nothing to the user, in any language.
      if (error instanceof FontSourceUnreachable) toast.error(t("settings.fonts.downloadNetworkFailed"));
      else if (error instanceof NotAFontFile) toast.error(t("settings.fonts.downloadNotAFont"));
      else toast.error(carriedMessage(error) ?? t("settings.fonts.downloadFailed"));
    } finally {
      if (mounted.current) setProgress(preset.id, null);
    }
  };

  const onDelete = async (font: FontConfig) => {
    try {
      await removeFont(font);
      toast.success(t("settings.fonts.deleteSuccess"));
      await refresh();
    } catch (error) {
      console.error("[FontSettings] Delete failed:", error);
      toast.error(t("settings.fonts.deleteFailed"));
    }
  };

  const onOpenFolder = async () => {
    try {
      await openFontsFolder();
    } catch (error) {
      console.error("[FontSettings] Failed to open folder:", error);
      toast.error(t("settings.fonts.openFolderFailed"));
    }
  };

  const presets = listedPresets(i18n.language || "en", installed);
  const row = "flex items-center justify-between gap-3 px-4 py-3";

  return (
    <div className="flex flex-col gap-6" data-testid="font-settings">
      <div className="flex flex-col gap-3">
        <div className="flex items-center justify-between gap-2">
          <div className="flex min-w-0 items-center gap-2">
            <h4 className="truncate text-sm font-semibold">{t("settings.fonts.customSection")}</h4>
            <Badge variant="secondary" data-testid="custom-font-count">
              {custom.length}
            </Badge>
          </div>
          <div className="flex shrink-0 items-center gap-1">
            <Button variant="outline" size="sm" onClick={() => void onImport()}>
              <Upload aria-hidden />
              {t("settings.fonts.importFont")}
            </Button>
            <Button
              variant="ghost"
              size="icon"
              className="h-8 w-8"
              title={t("common.refresh")}
              aria-label={t("common.refresh")}
              disabled={refreshing}
              data-testid="font-refresh"
              onClick={() => void refresh()}
            >
              <RefreshCw className={joinClasses("h-4 w-4", refreshing && "animate-spin")} aria-hidden />
            </Button>
          </div>
        </div>
        {custom.length === 0 ? (
          <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed px-6 py-8 text-center" data-testid="no-custom-fonts">
            <Type className="h-8 w-8 text-muted-foreground/60" aria-hidden />
            <p className="text-sm font-medium">{t("settings.fonts.noCustomTitle")}</p>
            <p className="max-w-md text-xs text-muted-foreground">{t("settings.fonts.noCustomDesc")}</p>
          </div>
        ) : (
          <ul className="rounded-lg border [&>li:not(:last-child)]:border-b" data-testid="custom-fonts">
            {custom.map((font) => (
              <li key={font.id} className={row} data-font-id={font.id}>
                <div className="min-w-0">
                  <p className="truncate text-sm font-medium" style={{ fontFamily: `"${font.family}", inherit` }}>
                    {font.label}
                  </p>
                  <p className="truncate font-mono text-xs text-muted-foreground">{customFontDetail(font, t("settings.fonts.family"))}</p>
                </div>
                <div className="flex shrink-0 items-center gap-1">
                  <ReadyBadge text={t("settings.fonts.ready")} />
                  <DeleteButton label={t("common.delete")} onClick={() => void onDelete(font)} />
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>

      <div className="flex flex-col gap-3">
        <div className="flex items-center justify-between gap-2">
          <h4 className="truncate text-sm font-semibold">{t("settings.fonts.presetSection")}</h4>
          <Button variant="outline" size="sm" className="shrink-0" onClick={() => void onOpenFolder()}>
            <FolderOpen aria-hidden />
            {t("settings.fonts.openFolder")}
          </Button>
        </div>
        <ul className="rounded-lg border [&>li:not(:last-child)]:border-b" data-testid="preset-fonts">
          {presets.map((preset) => {
            const state = presetRowState(preset, installed, downloads);
            return (
              <li key={preset.id} className={row} data-font-id={preset.id} data-state={state}>
                <div className="min-w-0">
                  <p className="truncate text-sm font-medium">{preset.label}</p>
                  <p className="truncate font-mono text-xs text-muted-foreground">{preset.family}</p>
                </div>
                <div className="flex shrink-0 items-center gap-1">
                  {state === "downloading" && (
                    <Button variant="outline" size="sm" disabled className="min-w-[76px] tabular-nums">
                      <Loader2 className="animate-spin" aria-hidden />
                      {`${downloads.get(preset.id)?.percent ?? 0}%`}
                    </Button>
                  )}
                  {state === "installed" && (
                    <>
                      <ReadyBadge text={t("settings.fonts.installed")} />
                      <DeleteButton label={t("common.delete")} onClick={() => void onDelete(preset)} />
                    </>
                  )}
                  {state === "download" && (
                    <Button variant="outline" size="sm" onClick={() => void onDownload(preset)}>
                      <Download aria-hidden />
                      {t("common.download")}
                    </Button>
                  )}
                  {state === "onlineOnly" && <span className="text-xs italic text-muted-foreground">{t("settings.fonts.onlineOnly")}</span>}
                </div>
              </li>
            );
          })}
        </ul>
      </div>
    </div>
  );
}
