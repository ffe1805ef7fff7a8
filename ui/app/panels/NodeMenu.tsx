//! The side panel at the right of the map: the selected node's tabs, the selected link line's tab,
//! or the map settings when neither is selected.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { Tabs, TabsContent, TabsList, TabsTrigger, joinClasses } from "@app/kit";
import { useEditorStateStore } from "@app/stores";
import { NoteEditor } from "@app/editor/NoteEditor";
import { GeneralNodeSettings } from "./GeneralNodeSettings";
import { ImageSelector } from "./ImageSelector";
import { ArrowSettingsPanel } from "./ArrowSettingsPanel";
import { MapSettingsPanel } from "./MapSettingsPanel";

/** The node tabs. */
export type NodeTab = "general" | "image" | "note";

/** Which tab group shows for a selection. */
export function visibleGroup(hasNode: boolean, hasArrow: boolean): "node" | "arrow" | "map" {
  if (hasNode) return "node";
  if (hasArrow) return "arrow";
  return "map";
}

// The bar of a tab taller than the panel takes its own room: an overlaid one covered the fields' right edges.
const tabContent = "slim-scrollbar mt-2 min-h-0 flex-1 overflow-y-auto px-0.5 pb-1 data-[state=inactive]:hidden";

/**
 * True from the second frame after the map is ready (and from then on): the groups that are hidden
 * meanwhile are built then, not in the page's first render, which the map's first paint waits for.
 */
function useMapPainted(): boolean {
  const ready = useEditorStateStore((s) => s.isZtiReady);
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    if (!ready || painted) return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setPainted(true));
    });
    return () => cancelAnimationFrame(frame);
  }, [ready, painted]);
  return painted;
}

// A hidden group is built once the map has been painted, or as soon as it shows, and then kept.
function Group({ visible, build, children, name }: { visible: boolean; build: boolean; children: React.ReactNode; name: string }) {
  const [built, setBuilt] = useState(visible || build);
  if (!built && (visible || build)) setBuilt(true);
  return (
    <div className={joinClasses("h-full min-h-0 flex-col", visible ? "flex" : "hidden")} data-testid={`node-menu-${name}`} data-visible={visible}>
      {(built || visible || build) && children}
    </div>
  );
}

// A group of one panel, under a single tab that names it.
function OneTab({ value, title, children }: { value: string; title: string; children: React.ReactNode }) {
  return (
    <Tabs value={value} className="flex h-full min-h-0 flex-col">
      <TabsList className="grid w-full grid-cols-1">
        <TabsTrigger value={value}>{title}</TabsTrigger>
      </TabsList>
      <TabsContent value={value} className={tabContent}>
        {children}
      </TabsContent>
    </Tabs>
  );
}

/** The side panel; its collapsed state is the store's and survives restarts. */
export function NodeMenu() {
  const { t } = useTranslation();
  const hasNode = useEditorStateStore((s) => !!s.currentNode);
  const hasArrow = useEditorStateStore((s) => !!s.currentArrow);
  const collapsed = useEditorStateStore((s) => s.nodeMenuCollapsed);
  const toggle = useEditorStateStore((s) => s.toggleNodeMenuCollapsed);
  const [tab, setTab] = useState<NodeTab>("general");
  const group = visibleGroup(hasNode, hasArrow);
  const painted = useMapPainted();

  return (
    <div className="relative flex h-full shrink-0" data-testid="node-menu" data-collapsed={collapsed}>
      <button
        type="button"
        className="flex w-4 items-center justify-center text-muted-foreground transition-colors hover:bg-accent hover:text-foreground"
        aria-label={t("shortcuts.toggleNodeMenu")}
        title={t("shortcuts.toggleNodeMenu")}
        onClick={toggle}
        data-testid="node-menu-toggle"
      >
        {collapsed ? <ChevronLeft className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
      </button>
      <div
        className={joinClasses("h-full overflow-hidden bg-background", collapsed ? "w-0 opacity-0" : "w-64 border-l py-2 pl-2 pr-2")}
        aria-hidden={collapsed}
      >
        <div className="flex h-full w-[239px] min-h-0 flex-col">
          <Group visible={group === "node"} build={painted} name="node">
            <Tabs value={tab} onValueChange={(v) => setTab(v as NodeTab)} className="flex h-full min-h-0 flex-col">
              <TabsList className="grid w-full grid-cols-3">
                <TabsTrigger value="general">{t("nodeMenu.general")}</TabsTrigger>
                <TabsTrigger value="image">{t("nodeMenu.image")}</TabsTrigger>
                <TabsTrigger value="note">{t("nodeMenu.note")}</TabsTrigger>
              </TabsList>
              <TabsContent value="general" className={tabContent}>
                <GeneralNodeSettings />
              </TabsContent>
              <TabsContent value="image" className={tabContent}>
                <ImageSelector />
              </TabsContent>
              <TabsContent value="note" className={joinClasses(tabContent, "flex flex-col")}>
                <NoteEditor />
              </TabsContent>
            </Tabs>
          </Group>
          <Group visible={group === "arrow"} build={painted} name="arrow">
            <OneTab value="arrow" title={t("arrowSettings.title")}>
              <ArrowSettingsPanel />
            </OneTab>
          </Group>
          <Group visible={group === "map"} build={painted} name="map">
            <OneTab value="map" title={t("nodeMenu.mindMapSettings")}>
              <MapSettingsPanel />
            </OneTab>
          </Group>
        </div>
      </div>
    </div>
  );
}
