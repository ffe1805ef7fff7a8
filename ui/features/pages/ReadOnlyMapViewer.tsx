//! The read-only viewers: a map in the recycle bin ("/trash?id=…") and a public map of the cloud
//! ("/share?id=…"), which can be kept as a new local map.

import { useEffect, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { BrainCircuit, ChevronLeft, CloudDownload, TableOfContents } from "lucide-react";
import { Zentrove } from "@engine/index";
import type { MapData } from "@engine/types";
import { registerActions } from "@app/actions/registry";
import { Button } from "@app/kit/Button";
import { MiniMap } from "@app/editor/MiniMap";
import { ToolButtonGroup } from "@app/editor/ToolButtonGroup";
import { createImageProxy } from "@app/editor/imageProxy";
import { getEditorSlot } from "@app/editor/slots";
import { toolActionName } from "@app/editor/editorActions";
import { toolButtons } from "@app/editor/toolButtons";
import { restoreMapFont } from "@app/fonts/cjkFonts";
import { readMap } from "@app/library/mapLibrary";
import { isValidMapId } from "@app/library/ids";
import { isMapError, type MapErrorRecord, type MapFile } from "@app/library/types";
import { useEditorStateStore } from "@app/stores/editorState";
import { useTheme } from "@app/start/theme";
import { systemPrefersDark } from "@engine/systemDark";
import { toast } from "@app/start/toast";
import { errorMessage } from "@app/start/errors";
import type { PublicMapRecord } from "@app/io/cloudImport";
import { fetchPublicMap } from "@features/cloud/cloudApi";
import { saveViewedMap } from "./saveLocally";
import { ReadOnlyOutline } from "./ReadOnlyOutline";

/** The two viewers. */
export type ViewerType = "share" | "trash";

/** The map shown when nothing could be loaded. */
export const PLACEHOLDER_TOPIC = "New Mind Map";

function uiIsDark(theme: string): boolean {
  if (theme === "dark") return true;
  if (theme === "light") return false;
  return systemPrefersDark();
}

async function loadRecord(type: ViewerType, id: string): Promise<MapFile | MapErrorRecord | PublicMapRecord | null> {
  if (type === "share") return fetchPublicMap(id);
  // An id that cannot name a file reads nothing.
  return isValidMapId(id) ? readMap("trash", id) : null;
}

/** The map tool buttons act on the viewer's engine while it is shown. */
function registerViewerTools(engine: Zentrove): () => void {
  return registerActions(
    toolButtons.map((tool) => ({
      name: toolActionName(tool.label),
      labelKey: `tools.${tool.label.toLowerCase()}`,
      perform: () => tool.onClick(engine),
    })),
  );
}

/** The read-only viewer of one map. */
export function ReadOnlyMapViewer({ type }: { type: ViewerType }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const { theme } = useTheme();
  const host = useRef<HTMLDivElement>(null);
  const [engine, setEngine] = useState<Zentrove | null>(null);
  const [ready, setReady] = useState(false);
  const [hasTree, setHasTree] = useState(false);
  const [saving, setSaving] = useState(false);
  const [viewMode, setViewMode] = useState<"map" | "outline">("map");
  // Read once when the viewer is mounted.
  const [id] = useState(() => params.get("id") ?? "");
  const [dark] = useState(() => uiIsDark(theme));

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    let live = true;
    const zt = new Zentrove({
      el,
      theme: dark ? Zentrove.DARK_THEME : Zentrove.THEME,
      editable: false,
      allowUndo: true,
      markdown: getEditorSlot("markdown"),
      imageProxy: createImageProxy(() => id),
    });
    const store = useEditorStateStore.getState();
    store.setZti(zt);
    setEngine(zt);
    const removeTools = registerViewerTools(zt);

    (async () => {
      const record = await loadRecord(type, id);
      if (!live) return;
      if (record && !isMapError(record as MapFile | MapErrorRecord)) {
        const content = (record as MapFile).content as MapData | undefined;
        await restoreMapFont(zt, content?.meta?.fontFamily, false);
        if (!live) return;
        if (content?.nodeData) {
          const refused = await zt.init(content);
          if (!live) return;
          if (!refused) setHasTree(true);
        }
      } else {
        await zt.init(Zentrove.new(PLACEHOLDER_TOPIC));
        if (!live) return;
      }
      setReady(true);
    })().catch((error) => {
      if (live) console.error("The viewer could not load the map", error);
    });

    return () => {
      live = false;
      removeTools();
      try {
        zt.destroy();
      } catch (error) {
        console.error("Failed to destroy the viewer's engine", error);
      }
      if (useEditorStateStore.getState().zti === zt) useEditorStateStore.getState().setZti(null);
    };
    // Mounted once per visit: the id and theme are read when the viewer opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const saveLocally = async () => {
    if (!engine || !hasTree) return;
    setSaving(true);
    try {
      const newId = await saveViewedMap(engine.getData());
      navigate(`/edit?id=${newId}`, { replace: true });
      toast.success(t("mindmap.savedLocally"));
    } catch (error) {
      // Nothing was written: no "Saved locally", and the viewer stays open to try again.
      console.error("Save locally failed", error);
      toast.error(t("error.general"), { description: errorMessage(error) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="relative flex h-full min-h-0 w-full flex-1 overflow-hidden" data-testid="read-only-viewer" data-type={type} data-ready={ready ? "true" : "false"}>
      <div className="absolute left-0 top-0 z-50 flex gap-3 p-3">
        <Button variant="outline" size="icon" aria-label={t("common.back")} title={t("common.back")} onClick={() => navigate(-1)} data-testid="viewer-back">
          <ChevronLeft />
        </Button>
        <Button
          variant="outline"
          size="icon"
          aria-label={viewMode === "map" ? "Outline" : "Map"}
          title={viewMode === "map" ? "Outline" : "Map"}
          onClick={() => setViewMode((m) => (m === "map" ? "outline" : "map"))}
          data-testid="viewer-toggle"
          data-mode={viewMode}
        >
          {viewMode === "map" ? <BrainCircuit /> : <TableOfContents />}
        </Button>
        {type === "share" && (
          <Button
            variant="outline"
            size="icon"
            aria-label="Save locally"
            title="Save locally"
            disabled={!ready || !hasTree || saving}
            onClick={() => void saveLocally()}
            data-testid="viewer-save-locally"
          >
            <CloudDownload />
          </Button>
        )}
      </div>
      <div className="relative flex min-w-0 flex-1">
        <div id="map" ref={host} className="h-full w-full" />
        {viewMode === "outline" && <ReadOnlyOutline zti={engine} ready={ready} />}
      </div>
      <MiniMap zti={engine} />
      <ToolButtonGroup zti={engine} />
    </div>
  );
}
