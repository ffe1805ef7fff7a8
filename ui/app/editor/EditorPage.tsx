//! The page of "/edit": the map on screen with its menus, panels and dialogs.

import { useDeferredValue, useEffect, useRef, useState } from "react";
import { useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { ImageUp } from "lucide-react";
import { useEditorStateStore } from "@app/stores/editorState";
import { appEvents } from "@app/start/appEvents";
import { joinClasses } from "@app/kit/joinClasses";
import { openEditorSession } from "./session";
import { readAhead } from "./readAhead";
import { installCloseGuard } from "./closeGuard";
import { handleEditorKey, registerEditorActions } from "./editorActions";
import { closeContextMenu, openContextMenu, resetEditorPage, useEditorPage, setMode } from "./pageState";
import { useEditorSlot, type EditorSlots } from "./slots";
import { EditorTopMenu } from "./EditorTopMenu";
import { NodeContextMenu } from "./NodeContextMenu";
import { MiniMap } from "./MiniMap";
import { ToolButtonGroup } from "./ToolButtonGroup";
import { SearchBar } from "./SearchBar";
import { OutlineOverlay } from "./OutlineOverlay";
import { useImageDrop } from "./imageDrop";
import { getCurrentMapId } from "./currentMap";
import { useShownQuery } from "./followAddress";
import { noteMapChanged } from "./mapChanges";
import type { Zentrove } from "@engine/Zentrove";

declare global {
  interface Window {
    /** The editor state store, for tests of builds other than the production one. */
    __zentroveEditor?: typeof useEditorStateStore;
  }
}
if (import.meta.env.MODE !== "production" && typeof window !== "undefined") window.__zentroveEditor = useEditorStateStore;

/** The first visit opens the shortcuts dialog after this long. */
export const FIRST_VISIT_DIALOG_MS = 500;

/** Holds the map of the query's id (and template) in the map area; a new id sets the page up afresh. */
function useEditorSession(host: React.RefObject<HTMLDivElement | null>, id: string | null, template: string | null): void {
  // Bumped when a synchronisation replaced the map's file: the page opens the new copy as a fresh
  // visit, from the file (a template gave only its first copy).
  const [reopen, setReopen] = useState<{ id: string | null; template: string | null; count: number } | null>(null);
  const reopened = reopen && reopen.id === id && reopen.template === template ? reopen.count : 0;
  // The visit's file is asked for in the render that opens it, once per visit: the read runs beside
  // the rest of the page's first render and commit instead of starting after them.
  const readFor = useRef<string | null>(null);
  const visit = `${id}\n${template}\n${reopened}`;
  if (readFor.current !== visit) {
    readFor.current = visit;
    if (template === null || reopened > 0) readAhead(id);
  }
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    resetEditorPage();
    const session = openEditorSession(
      el,
      { id, template: reopened > 0 ? null : template },
      { onContextMenu: openContextMenu, onFileReplaced: () => setReopen({ id, template, count: reopened + 1 }) },
    );
    const removeGuard = installCloseGuard();
    return () => {
      removeGuard();
      session.close();
    };
  }, [host, id, template, reopened]);
}

/** The page's keys, actions and app events, for as long as the page is shown. */
function usePageWiring(): void {
  useEffect(() => {
    const removeActions = registerEditorActions();
    // Capture: the keys act anywhere, also where a text field or the outline keeps its keys to itself.
    document.addEventListener("keydown", handleEditorKey, true);
    const aiStart = () => useEditorPage.setState({ aiRunning: true });
    const aiEnd = () => useEditorPage.setState({ aiRunning: false });
    appEvents.on("ai-start", aiStart);
    appEvents.on("ai-end", aiEnd);
    return () => {
      document.removeEventListener("keydown", handleEditorKey, true);
      removeActions();
      appEvents.off("ai-start", aiStart);
      appEvents.off("ai-end", aiEnd);
    };
  }, []);
}

/** Opens the shortcuts dialog once, on the first visit of the editor. */
function useFirstVisit(available: boolean): void {
  useEffect(() => {
    if (!available || useEditorStateStore.getState().hasSeenShortcutsDialog) return;
    const timer = setTimeout(() => {
      const store = useEditorStateStore.getState();
      store.setShortcutsDialogOpen(true);
      store.setHasSeenShortcutsDialog(true);
    }, FIRST_VISIT_DIALOG_MS);
    return () => clearTimeout(timer);
  }, [available]);
}

function DropOverlay() {
  const { t } = useTranslation();
  return (
    <div
      className="pointer-events-none fixed inset-0 z-50 flex flex-col items-center justify-center gap-4 backdrop-blur-[4px]"
      style={{ background: "rgba(0,0,0,0.55)" }}
      data-testid="drop-overlay"
    >
      <ImageUp className="h-16 w-16 text-white/90" strokeWidth={1.5} />
      <p className="text-lg font-semibold text-white/90">{t("imageSelector.dropImageHere")}</p>
    </div>
  );
}

type AiDialogComponent = EditorSlots["aiCreateDialog"];

/**
 * The AI run's glowing frame: one piece per edge of the window (see the style sheet). Armed, it is
 * already drawn while the prompt bar is open, all but transparent, so the send only raises its
 * opacity.
 */
function AiScreenGlow({ armed }: { armed: boolean }) {
  return (
    <div className="ai-screen-glow" data-armed={armed || undefined} aria-hidden>
      <div />
      <div />
      <div />
      <div />
    </div>
  );
}

// The selection is read here rather than by the page: a new selection redraws the dialog alone.
function AiDialog({ Dialog, open, zti }: { Dialog: AiDialogComponent; open: boolean; zti: Zentrove | null }) {
  const currentNode = useEditorStateStore((s) => s.currentNode);
  return <Dialog open={open} onOpenChange={(next) => useEditorPage.setState({ aiDialogOpen: next })} currentNode={currentNode} zti={zti} />;
}

const markDirty = noteMapChanged;

/** The editor page. */
export function EditorPage() {
  const [params] = useSearchParams();
  const shown = useShownQuery(params.get("id"), params.get("template"));
  const host = useRef<HTMLDivElement>(null);
  useEditorSession(host, shown.id, shown.template);
  usePageWiring();

  const zti = useEditorStateStore((s) => s.zti);
  const isZtiReady = useEditorStateStore((s) => s.isZtiReady);
  const searchOpen = useEditorStateStore((s) => s.searchOpen);
  const setSearchOpen = useEditorStateStore((s) => s.setSearchOpen);
  const searchFocusRequest = useEditorStateStore((s) => s.searchFocusRequest);
  const shortcutsOpen = useEditorStateStore((s) => s.shortcutsDialogOpen);
  const setShortcutsOpen = useEditorStateStore((s) => s.setShortcutsDialogOpen);
  const mode = useEditorPage((s) => s.mode);
  const contextMenu = useEditorPage((s) => s.contextMenu);
  const aiRunning = useEditorPage((s) => s.aiRunning);
  // The side panel goes with the run's start at once, and comes back after its end in a render of
  // its own that yields to the frames: built again in the render that takes the glow away, its
  // fields held the frame that shows the run's end for about a tenth of a second.
  const idleSettled = useDeferredValue(!aiRunning);
  const insertOpen = useEditorPage((s) => s.insertDialogOpen);
  const aiDialogOpen = useEditorPage((s) => s.aiDialogOpen);

  const SidePanel = useEditorSlot("sidePanel");
  const ShortcutsDialog = useEditorSlot("shortcutsDialog");
  const InsertDialog = useEditorSlot("insertDialog");
  const Tutorial = useEditorSlot("tutorial");
  const AiCreateDialog = useEditorSlot("aiCreateDialog");
  useFirstVisit(!!ShortcutsDialog);
  const isDragOver = useImageDrop(mode, getCurrentMapId);

  const fading = joinClasses("transition-opacity duration-300", aiRunning && "pointer-events-none opacity-0");

  return (
    <div className="editor-page relative flex h-full min-h-0 w-full flex-1 overflow-hidden" data-testid="editor-page">
      {(aiRunning || aiDialogOpen) && <AiScreenGlow armed={!aiRunning} />}
      {isDragOver && <DropOverlay />}
      <EditorTopMenu mode={mode} setMode={setMode} className={fading} />
      <div className="relative flex min-w-0 flex-1">
        <div id="map" ref={host} className="h-full w-full" />
        {mode === "outline" && <OutlineOverlay zti={zti} ready={isZtiReady} onDirty={markDirty} />}
      </div>
      <NodeContextMenu
        open={contextMenu.open}
        x={contextMenu.x}
        y={contextMenu.y}
        onClose={closeContextMenu}
        onAiWithPrompt={AiCreateDialog ? () => useEditorPage.setState({ aiDialogOpen: true }) : undefined}
      />
      <div className={fading}>
        <MiniMap zti={zti} />
        <ToolButtonGroup zti={zti} />
      </div>
      {SidePanel && !aiRunning && idleSettled && <SidePanel />}
      <SearchBar zti={zti} open={searchOpen} setOpen={setSearchOpen} focusRequest={searchFocusRequest} />
      {ShortcutsDialog && <ShortcutsDialog open={shortcutsOpen} onOpenChange={setShortcutsOpen} />}
      {InsertDialog && <InsertDialog open={insertOpen} onOpenChange={(open) => useEditorPage.setState({ insertDialogOpen: open })} />}
      {Tutorial && mode === "map" && <Tutorial zti={zti} />}
      {AiCreateDialog && <AiDialog Dialog={AiCreateDialog} open={aiDialogOpen} zti={zti} />}
    </div>
  );
}
