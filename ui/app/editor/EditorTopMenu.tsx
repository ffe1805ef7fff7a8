//! The row of controls at the top left of the editor: Back, the application menu, the outline
//! toggle, Save, Undo and Redo.

import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { BrainCircuit, Check, ChevronLeft, LoaderCircle, Redo2, Save, TableOfContents, Undo2 } from "lucide-react";
import { Button } from "@app/kit/Button";
import {
  Menubar,
  MenubarContent,
  MenubarItem,
  MenubarMenu,
  MenubarRadioGroup,
  MenubarRadioItem,
  MenubarSeparator,
  MenubarSub,
  MenubarSubContent,
  MenubarSubTrigger,
  MenubarTrigger,
} from "@app/kit/Menu";
import { joinClasses } from "@app/kit/joinClasses";
import { run } from "@app/actions/index";
import { useEditorStateStore } from "@app/stores/editorState";
import { useStoreAfterFrame } from "@app/stores/afterFrame";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { useExportRunStore } from "@app/stores/exportRun";
import { useTheme } from "@app/start/theme";
import { toast } from "@app/start/toast";
import { setFullscreen } from "@app/shell/window";
import { mapToPlaintext } from "@engine/plaintext/plaintext";
import type { Zentrove } from "@engine/Zentrove";
import logoUrl from "@assets/icon.png";
import { confirmDiscardChanges } from "./closeGuard";
import { agreeToDropChanges } from "./mapSwitch";
import { copyText } from "./nodeOperations";
import { useSaveStatus } from "./save";
import { useEditorSlot, type FontChoice } from "./slots";
import type { EditorMode } from "./pageState";

/** Props of the top menu. */
export interface EditorTopMenuProps {
  mode: EditorMode;
  setMode: (mode: EditorMode) => void;
  /** The page's fading class while an AI generation runs. */
  className?: string;
}

const runAction = (name: string) => run(name, undefined, "menu").catch((error) => console.error(`${name} failed`, error));

/** Copies the whole map, arrows and summaries included, as indented plaintext. */
async function copyMapAsPlaintext(zt: Zentrove, success: string): Promise<void> {
  let text: string;
  try {
    const data = zt.getData();
    if (!data.nodeData) return;
    text = mapToPlaintext(data);
  } catch (error) {
    console.error("Failed to parse node data: ", error);
    return;
  }
  if (await copyText(text)) toast.success(success);
}

function ExportMenu({ zt }: { zt: Zentrove }) {
  const { t } = useTranslation();
  const exporter = useEditorSlot("exporter");
  const watermarkEnabled = useUserSettingsStore((s) => s.watermarkEnabled);
  // Kept by the exporter, not here: this submenu is made anew at each opening of the menu.
  const exporting = useExportRunStore((s) => s.running);
  if (!exporter) return null;
  const choose = async (format: string) => {
    // The exporter shows the export's toast, from its first moment to its end, and names the file.
    try {
      const fileName = zt.getData().nodeData?.topic ?? "";
      await exporter.exportMap(format, { zti: zt, fileName, t: (key) => t(key), watermarkEnabled });
    } catch (error) {
      console.error("Download failed:", error);
    }
  };
  return (
    <MenubarSub>
      <MenubarSubTrigger>{t("menu.export")}</MenubarSubTrigger>
      <MenubarSubContent>
        {[...exporter.formats, "PDF"].map((format) => (
          <MenubarItem key={format} disabled={exporting !== null} onSelect={() => void choose(format)}>
            {exporting === format && <LoaderCircle className="animate-spin" />}
            {format}
          </MenubarItem>
        ))}
      </MenubarSubContent>
    </MenubarSub>
  );
}

function FontMenu({ zt }: { zt: Zentrove }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const fonts = useEditorSlot("fonts");
  const currentFont = useEditorStateStore((s) => s.currentFont);
  const [installed, setInstalled] = useState<string[]>([]);
  const [all, setAll] = useState<FontChoice[]>([]);
  // Shown with the manager's cached lists; opening the submenu reads the fonts folder again, so
  // that fonts added while the editor is open appear.
  const reload = (force: boolean) => {
    if (!fonts) return;
    Promise.all([fonts.listInstalledFontIds(force), fonts.listAllFonts(force)])
      .then(([ids, list]) => {
        setInstalled(ids);
        setAll(list);
      })
      .catch((error) => console.error("Failed to list fonts", error));
  };
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => reload(false), [fonts]);
  if (!fonts) return null;
  const value = currentFont || "default";
  const shown = all.filter((f) => installed.includes(f.id));
  const missing = value !== "default" && !installed.includes(value);
  const choose = (id: string) => void fonts.switchMapFont(zt, id).catch((error) => console.error("Failed to switch font", error));
  return (
    <MenubarSub onOpenChange={(open) => open && reload(true)}>
      <MenubarSubTrigger>{t("menu.font")}</MenubarSubTrigger>
      <MenubarSubContent className="max-h-[18rem] overflow-y-auto">
        <MenubarRadioGroup value={value} onValueChange={choose}>
          <MenubarRadioItem value="default">{t("menu.defaultFont")}</MenubarRadioItem>
          {shown.map((f) => (
            <MenubarRadioItem key={f.id} value={f.id}>
              {f.label}
            </MenubarRadioItem>
          ))}
          {missing && (
            <MenubarRadioItem value={value} disabled>
              {value} ({t("settings.fonts.notInstalled")})
            </MenubarRadioItem>
          )}
        </MenubarRadioGroup>
        <MenubarSeparator />
        <MenubarItem
          onSelect={() => {
            void confirmDiscardChanges().then((ok) => ok && navigate("/settings"));
          }}
        >
          {t("settings.fonts.manageFonts")}
        </MenubarItem>
      </MenubarSubContent>
    </MenubarSub>
  );
}

function AppMenu({ zt }: { zt: Zentrove }) {
  const { t } = useTranslation();
  const { setTheme } = useTheme();
  const pictures = useEditorSlot("pictures");
  const shortcutsDialog = useEditorSlot("shortcutsDialog");
  const watermarkEnabled = useUserSettingsStore((s) => s.watermarkEnabled);
  const copyScreenshot = async () => {
    if (!pictures) return;
    zt.clearSelection();
    try {
      const png = pictures.renderMapPng(zt, { scale: 2, watermark: watermarkEnabled });
      // The item goes to the clipboard at once; the clipboard waits for the picture.
      await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
      toast.success(t("operation.copyImageSuccess"));
    } catch (error) {
      console.error("Failed to copy image: ", error);
      toast.error(t("operation.copyImageFailed"));
    }
  };
  return (
    <Menubar className="h-auto border-none bg-transparent p-0 shadow-none">
      <MenubarMenu>
        <MenubarTrigger className="h-9 w-9 overflow-hidden rounded-md border p-0 shadow-sm" aria-label={t("menu.zentrove")}>
          <img src={logoUrl} alt={t("menu.zentrove")} className="h-full w-full object-cover" />
        </MenubarTrigger>
        <MenubarContent>
          <ExportMenu zt={zt} />
          <MenubarItem onSelect={() => void copyMapAsPlaintext(zt, t("operation.copyPlaintextSuccess"))}>{t("operation.copyPlaintext")}</MenubarItem>
          {pictures && <MenubarItem onSelect={() => void copyScreenshot()}>{t("operation.copyImage")}</MenubarItem>}
          <MenubarSeparator />
          <MenubarSub>
            <MenubarSubTrigger>{t("menu.appearance")}</MenubarSubTrigger>
            <MenubarSubContent>
              <MenubarItem onSelect={() => setTheme("system")}>{t("menu.system")}</MenubarItem>
              <MenubarItem onSelect={() => setTheme("light")}>{t("menu.light")}</MenubarItem>
              <MenubarItem onSelect={() => setTheme("dark")}>{t("menu.dark")}</MenubarItem>
            </MenubarSubContent>
          </MenubarSub>
          <FontMenu zt={zt} />
          {shortcutsDialog && (
            <>
              <MenubarSeparator />
              <MenubarItem onSelect={() => useEditorStateStore.getState().setShortcutsDialogOpen(true)}>{t("menu.shortcuts")}</MenubarItem>
            </>
          )}
        </MenubarContent>
      </MenubarMenu>
    </Menubar>
  );
}

// The unsaved mark follows an edit a frame late: the edit's own frame draws no render of it.
function SaveIcon() {
  const { saving, saved } = useSaveStatus();
  const isUnsaved = useStoreAfterFrame(useEditorStateStore, (s) => s.isUnsaved);
  // The check confirms the save only while nothing has changed since: an edit made during its
  // moment on screen is unsaved at once.
  const changedSince = useEditorStateStore((s) => s.isUnsaved);
  if (saving) return <LoaderCircle className="animate-spin text-muted-foreground" data-state="saving" />;
  if (saved && !changedSince) return <Check className="text-green-500" data-state="saved" />;
  return <Save className={isUnsaved ? "text-red-500" : "text-foreground"} data-state={isUnsaved ? "unsaved" : "clean"} />;
}

/** The editor's top menu; draws nothing until the store holds an engine. */
export function EditorTopMenu({ mode, setMode, className }: EditorTopMenuProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const zt = useEditorStateStore((s) => s.zti);
  if (!zt) return null;

  const back = async () => {
    if (!(await confirmDiscardChanges())) return;
    // The user has just agreed to drop the changes: going back to another map does not ask again.
    agreeToDropChanges(zt);
    navigate(-1);
    setFullscreen(false).catch((error) => console.error("Failed to leave full screen", error));
  };

  return (
    <div className={joinClasses("top-menu fixed left-3 top-3 z-50 flex items-center gap-2", className)} data-testid="top-menu">
      <Button variant="outline" size="icon" onClick={() => void back()} aria-label={t("common.back")} title={t("common.back")}>
        <ChevronLeft />
      </Button>
      <AppMenu zt={zt} />
      <Button
        variant="outline"
        size="icon"
        onClick={() => setMode(mode === "map" ? "outline" : "map")}
        aria-label={t("shortcuts.toggleOutlineMode")}
        title={t("shortcuts.toggleOutlineMode")}
        data-mode={mode}
      >
        {mode === "map" ? <BrainCircuit /> : <TableOfContents />}
      </Button>
      <SaveButton />
      <HistoryButtons />
    </div>
  );
}

// Save, Undo and Redo read their states themselves: a save or an edit redraws them, not the menu.
// A press on them leaves the keyboard with the map, as the tool column's.
function SaveButton() {
  const { t } = useTranslation();
  const saving = useSaveStatus((s) => s.saving);
  return (
    <Button
      variant="outline"
      size="icon"
      disabled={saving}
      onClick={() => void runAction("editor.save")}
      aria-label={t("shortcuts.save")}
      title={t("shortcuts.save")}
      data-testid="save-button"
      pressKeepsFocus
    >
      <SaveIcon />
    </Button>
  );
}

function HistoryButtons() {
  const { t } = useTranslation();
  const historyReady = useEditorStateStore((s) => s.historyReady);
  // Whether there is a step, not how many, and a frame late, as the unsaved mark.
  const canUndo = useStoreAfterFrame(useEditorStateStore, (s) => s.undoDepth > 0);
  const canRedo = useStoreAfterFrame(useEditorStateStore, (s) => s.redoDepth > 0);
  if (!historyReady) return null;
  return (
    <>
      <Button variant="outline" size="icon" disabled={!canUndo} onClick={() => void runAction("editor.undo")} title={t("shortcuts.undo")} aria-label={t("shortcuts.undo")} pressKeepsFocus>
        <Undo2 />
      </Button>
      <Button variant="outline" size="icon" disabled={!canRedo} onClick={() => void runAction("editor.redo")} title={t("shortcuts.redo")} aria-label={t("shortcuts.redo")} pressKeepsFocus>
        <Redo2 />
      </Button>
    </>
  );
}
