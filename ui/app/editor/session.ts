//! One visit of the editor to one map: creates the engine, loads the map the query names, publishes
//! engine, readiness and selection in the editor state, tracks unsaved changes, auto-saves, and
//! takes everything down again. Framework-free, so the page only opens and closes it.

import i18next from "i18next";
import { Zentrove } from "@engine/index";
import { applyMapStyle } from "@engine/styles";
import { installHistoryBridge } from "@engine/history/bridge";
import { provideEditorServices } from "@engine/host";
import type { MapData, NodeObj } from "@engine/types";
import { isTooDeep, type MapTooDeepError } from "@engine/depth";
import { createFromTemplate } from "@app/library/mapLibrary";
import { isValidMapId } from "@app/library/ids";
import { isMapError, type MapFile } from "@app/library/types";
import { useEditorStateStore } from "@app/stores/editorState";
import { sessionStorageKeys } from "@app/storageKeys";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { toast } from "@app/start/toast";
import { appEvents } from "@app/start/appEvents";
import { getEditorSlot } from "./slots";
import { setCurrentQueryId, getCurrentMapId } from "./currentMap";
import { hasUnsavedWork, isSaving, saveCurrentMap, setSaveTarget, useSaveStatus } from "./save";
import { MAPS_SYNCED_EVENT, noteDownloadAnnounced, noteFileStamp, noteSyncEnded, readFileStamp, type FileStamp } from "./syncedFile";
import { listen } from "@app/shell/index";
import { createImageProxy } from "./imageProxy";
import { readForVisit } from "./readAhead";
import { followMapStyle } from "./mapStyle";
import { watchEngineChanges } from "./mapChanges";

/** The query parameters the page reads. */
export interface EditorQuery {
  id: string | null;
  template: string | null;
}

/** What the page learns from the engine and hands to its own components. */
export interface SessionCallbacks {
  /** A right click on the map with at least one node selected, at window coordinates. */
  onContextMenu?: (x: number, y: number) => void;
  /**
   * The page opens the map's file afresh: a synchronisation replaced it while nothing was unsaved,
   * or the user chose the file's version over unsaved changes.
   */
  onFileReplaced?: () => void;
}

/** An open visit; `close` ends it. */
export interface EditorSession {
  readonly engine: Zentrove;
  readonly mapId: string | null;
  /** Settles when loading has ended, whatever the outcome. */
  readonly loaded: Promise<void>;
  close(): void;
}

/** Delay of the selection publisher: a burst of selection events changes the store once. */
export const SELECTION_DELAY_MS = 200;
/** Auto-save waits this long after the map becomes unsaved. */
export const AUTO_SAVE_DELAY_MS = 1000;
/** A pending document starts generating this long after its placeholder map is shown. */
export const GENERATION_DELAY_MS = 300;

const t = (key: string) => (i18next.isInitialized ? i18next.t(key) : key);
const generalError = () => (i18next.isInitialized ? i18next.t("error.general") : "An error occurred");

function engineTheme() {
  const dark = typeof document !== "undefined" && document.documentElement.classList.contains("dark");
  return dark ? Zentrove.DARK_THEME : Zentrove.THEME;
}

async function restoreFont(engine: Zentrove, fontId: string | undefined): Promise<void> {
  const fonts = getEditorSlot("fonts");
  if (fonts) {
    await fonts.restoreMapFont(engine, fontId);
    return;
  }
  // Without the font manager the map shows in the default font; its font id is kept.
  useEditorStateStore.getState().setCurrentFont(fontId || "default");
}

// A pending document is read when its map opens and removed only once its generation has started:
// a run that cannot start (no model, not signed in) leaves it for the next opening of the map.
function peekPendingDocument(id: string): string | null {
  try {
    return sessionStorage.getItem(sessionStorageKeys.docAiMarkdown(id));
  } catch {
    return null;
  }
}

function forgetPendingDocument(id: string): void {
  try {
    sessionStorage.removeItem(sessionStorageKeys.docAiMarkdown(id));
  } catch {
    // Storage unavailable: nothing was kept there either.
  }
}

/** The map a visit without a file opens. */
const newMap = () => Zentrove.new(t("mindmap.newMindMap"));

/** Opens the editor on `host` for the map the query names. */
export function openEditorSession(host: HTMLElement, query: EditorQuery, callbacks: SessionCallbacks = {}): EditorSession {
  const store = useEditorStateStore.getState;
  const abort = new AbortController();
  const signal = abort.signal;
  const disposers: (() => void)[] = [];
  const mapId = query.id;
  const idOk = isValidMapId(mapId);

  store().setIsUnsaved(false);
  setCurrentQueryId(idOk ? mapId : null);

  const markdown = getEditorSlot("markdown");
  const imageProxy = createImageProxy(getCurrentMapId);
  // The engine's views (history, outline) reach the editor's state and renderers through these; they
  // stay in place after the visit, as they hold nothing of this map.
  provideEditorServices({ editorStateStore: useEditorStateStore, markdown, imageProxy });

  const engine = new Zentrove({
    el: host,
    theme: engineTheme(),
    markdown,
    allowUndo: true,
    imageProxy,
    newTopicName: t("mindmap.newTopic"),
    scaleMax: 3,
  });

  // Selection publishing: a trailing timer for the node selection, at once for summaries and arrows.
  let selectionTimer: ReturnType<typeof setTimeout> | null = null;
  const publishNodes = () => {
    const nodes: NodeObj[] = (engine.currentNodes ?? []).map((tpc) => tpc.nodeObj);
    // A redraw that kept the selection (every edit's) publishes nothing: a new list of the same
    // nodes re-rendered the readers of the selection after each change.
    const shown = store().currentNodes;
    if (shown.length === nodes.length && shown.every((n, i) => n === nodes[i])) return;
    store().setCurrentNodes(nodes);
  };
  const scheduleSelection = () => {
    if (selectionTimer) clearTimeout(selectionTimer);
    selectionTimer = setTimeout(() => {
      selectionTimer = null;
      if (!signal.aborted) publishNodes();
    }, SELECTION_DELAY_MS);
  };
  const publishSummary = () => store().setCurrentSummary(engine.currentSummary ?? null);
  const publishArrow = () => store().setCurrentArrow(engine.currentArrow ?? null);
  const onContextMenu = (e: MouseEvent) => {
    if (!engine.currentNodes || engine.currentNodes.length === 0) return;
    publishNodes();
    callbacks.onContextMenu?.(e.clientX, e.clientY);
  };
  const busListeners: [string, (...args: never[]) => void][] = [
    ["selectNodes", scheduleSelection],
    ["unselectNodes", scheduleSelection],
    ["selectNewNode", scheduleSelection],
    ["linkDiv", scheduleSelection],
    ["selectSummary", publishSummary],
    ["unselectSummary", publishSummary],
    ["selectArrow", publishArrow],
    ["unselectArrow", publishArrow],
    ["showContextMenu", onContextMenu],
  ];
  for (const [name, fn] of busListeners) engine.bus.addListener(name, fn as never);
  // An edit refused for the map's depth says so; the map is unchanged. One toast, replaced in place,
  // however many refusals a stream of additions (an AI's) meets.
  const onTooDeep = (error: MapTooDeepError) => {
    if (!signal.aborted) toast.error(generalError(), { id: "map-too-deep", description: error.message });
  };
  busListeners.push(["tooDeep", onTooDeep]);
  engine.bus.addListener("tooDeep", onTooDeep);
  disposers.push(() => {
    for (const [name, fn] of busListeners) engine.bus?.removeListener(name, fn as never);
    if (selectionTimer) clearTimeout(selectionTimer);
  });

  store().setZti(engine);
  disposers.push(followMapStyle(engine, () => !signal.aborted));
  setSaveTarget({ engine, mapId: mapId ?? "", isCurrent: () => !signal.aborted, openFileVersion: callbacks.onFileReplaced });

  // Unsaved tracking, from the engine's first moment: what the load itself makes the engine fire is
  // no edit, so nothing counts until the load has ended.
  let loading = true;
  disposers.push(watchEngineChanges(engine, () => loading || signal.aborted));

  // Auto-save: one timer from the moment the map has changes its file lacks, for this engine only.
  // That is when the map turns unsaved, and when a save that wrote it ends with the map still
  // unsaved: changes made while it wrote are not in the file, and the flag, true all along, never
  // turned again, so no later change would have armed the timer.
  let autoSaveTimer: ReturnType<typeof setTimeout> | null = null;
  const armAutoSave = () => {
    if (signal.aborted || !useUserSettingsStore.getState().autoSaveEnabled) return;
    if (autoSaveTimer) clearTimeout(autoSaveTimer);
    autoSaveTimer = setTimeout(() => {
      autoSaveTimer = null;
      if (!signal.aborted) void saveCurrentMap({ auto: true });
    }, AUTO_SAVE_DELAY_MS);
  };
  const unsubscribeAutoSave = useEditorStateStore.subscribe((state, previous) => {
    if (state.isUnsaved && !previous.isUnsaved) armAutoSave();
  });
  // Only after a write: a failed save stays unsaved too, and retrying it on a timer would repeat
  // its error every second.
  const unsubscribeSaveEnd = useSaveStatus.subscribe((status, previous) => {
    if (previous.saving && !status.saving && status.saved && store().isUnsaved && !autoSaveTimer) armAutoSave();
  });
  disposers.push(() => {
    unsubscribeAutoSave();
    unsubscribeSaveEnd();
    if (autoSaveTimer) clearTimeout(autoSaveTimer);
  });

  const onSaveRequest = () => void saveCurrentMap();
  appEvents.on("saveMindMap", onSaveRequest);
  disposers.push(() => appEvents.off("saveMindMap", onSaveRequest));

  if (idOk) {
    // A synchronisation that downloads or deletes this map's file: announced by its progress before the
    // file changes, so that no save in between writes over the change unasked; told by its end.
    const file = `maps/${mapId}`;
    const unlistenProgress = listen<{ action?: string; file?: string }>("s3-sync-progress", (p) => {
      if (!signal.aborted && (p?.action === "download" || p?.action === "local_delete") && p.file === file) noteDownloadAnnounced();
    });
    const onSynced = (downloadedPaths: unknown, deletedPaths?: unknown) => {
      if (signal.aborted) return;
      const downloaded = Array.isArray(downloadedPaths) && downloadedPaths.includes(file);
      // Deleted here since it went to the bin or away on the other computer: a save would bring it back.
      const deleted = !downloaded && Array.isArray(deletedPaths) && deletedPaths.includes(file);
      // Opening the new copy is a switch: what the side panel holds back counts as unsaved.
      if (downloaded && !isSaving() && !hasUnsavedWork() && callbacks.onFileReplaced) callbacks.onFileReplaced();
      else noteSyncEnded(downloaded || deleted);
    };
    appEvents.on(MAPS_SYNCED_EVENT, onSynced);
    disposers.push(() => {
      unlistenProgress();
      appEvents.off(MAPS_SYNCED_EVENT, onSynced);
    });
  }

  const loadEnded = () => {
    loading = false;
  };
  const loaded = (idOk ? load(engine, mapId, query.template, signal, loadEnded) : refuseId(mapId, signal)).finally(loadEnded);

  let closed = false;
  return {
    engine,
    mapId,
    loaded,
    close() {
      if (closed) return;
      closed = true;
      abort.abort();
      for (const dispose of disposers.reverse()) {
        try {
          dispose();
        } catch (error) {
          console.error("editor teardown step failed", error);
        }
      }
      setSaveTarget(null);
      setCurrentQueryId(null);
      try {
        engine.destroy();
      } catch (error) {
        console.error("Failed to destroy the engine", error);
      }
      const s = store();
      s.setIsZtiReady(false);
      s.setZti(null);
      s.setCurrentNodes([]);
      s.setCurrentSummary(null);
      s.setCurrentArrow(null);
      s.setFile(null);
      s.setCurrentFont("default");
      s.setMapStyle(null);
      s.setHistoryDepth(0, 0);
      s.setHistoryReady(false);
    },
  };
}

// In place of a placeholder whose generation did not start: the new map, clean, its history based on it.
function showNewMap(engine: Zentrove): void {
  const refused = engine.refresh(newMap());
  if (refused) {
    console.error("Failed to show the new map:", refused);
    return;
  }
  engine.clearHistory?.();
  engine.enableEdit();
  useEditorStateStore.getState().setIsUnsaved(false);
}

// An id that cannot name a file opens nothing: no file is read, and the save action refuses it.
async function refuseId(mapId: string | null, signal: AbortSignal): Promise<void> {
  console.error("Refusing to open a map with an invalid id", mapId);
  useEditorStateStore.getState().setFile(null);
  if (signal.aborted) return;
  const shown = typeof mapId === "string" ? JSON.stringify(mapId.slice(0, 80)) : "none";
  toast.error(generalError(), { description: `Invalid map id: ${shown}` });
}

// `ended` runs once the map is in place, before the page is told it is ready: a change made the moment
// it is (an agent's first call) is an edit.
async function load(engine: Zentrove, mapId: string, template: string | null, signal: AbortSignal, ended: () => void): Promise<void> {
  const store = useEditorStateStore.getState;
  try {
    let record: MapFile | null;
    // What the file is as this visit found it: a save asks before writing over another one.
    let stamp: Promise<FileStamp>;
    if (template) {
      stamp = readFileStamp(mapId);
      record = createFromTemplate(mapId, template);
    } else {
      const visit = readForVisit(mapId);
      stamp = visit.stamp;
      const read = await visit.read;
      if (isMapError(read)) {
        // Nothing opens and nothing is saved: the file stays as it is. A map too deep says why.
        if (!signal.aborted) toast.error(generalError(), read.error === "parse error" ? undefined : { description: read.error });
        return;
      }
      record = read;
    }
    if (signal.aborted) return;

    if (record) {
      const content = record.content as MapData;
      await restoreFont(engine, content?.meta?.fontFamily);
      if (signal.aborted) return;
      // The map style is applied before the map is first drawn, so the map is drawn once.
      const refused = await engine.init(content, (zt) => {
        applyMapStyle(zt, content.theme?.name ?? zt.theme?.name ?? "", content.meta?.branchStyle ?? "default");
      });
      if (signal.aborted) return;
      // A map the engine cannot hold opens nothing, so no save can write an empty map over its file.
      if (refused) {
        console.error("Failed to load mindmap data:", refused);
        toast.error(generalError(), isTooDeep(refused) ? { description: refused.message } : undefined);
        return;
      }
      store().setFile(record);
      store().setIsUnsaved(false);
    } else {
      store().setFile(null);
      await restoreFont(engine, "default");
      if (signal.aborted) return;
      // A pending document stays where it is until this build can generate from it.
      const generate = getEditorSlot("generateFromDocument");
      const markdown = generate ? peekPendingDocument(mapId) : null;
      if (markdown !== null && generate) {
        setTimeout(() => {
          if (signal.aborted) return;
          generate(markdown, engine, signal, () => forgetPendingDocument(mapId))
            .then(({ started }) => {
              // Nothing is loading any more: the placeholder gives way to the new map a visit without
              // a file opens, and the document waits for the next opening.
              if (!started && !signal.aborted) showNewMap(engine);
            })
            .catch((error) => console.error("Document generation failed", error));
        }, GENERATION_DELAY_MS);
        await engine.init({ nodeData: { id: "0", topic: "Loading..." } } as MapData);
        if (signal.aborted) return;
        engine.disableEdit();
      } else {
        await engine.init(newMap());
        if (signal.aborted) return;
      }
    }
    installHistoryBridge(engine, useEditorStateStore);
    const found = await stamp;
    if (signal.aborted) return;
    noteFileStamp(found);
    ended();
    if (!signal.aborted) store().setIsZtiReady(true);
  } catch (error) {
    if (signal.aborted) return;
    store().setIsZtiReady(false);
    console.error("Failed to load mindmap data:", error);
    toast.error(generalError());
  }
}
