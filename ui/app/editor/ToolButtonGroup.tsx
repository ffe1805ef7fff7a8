//! The column of map tool buttons at the lower left: full screen, the map tools, minimap, shortcuts.

import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Keyboard, Map as MapIcon, Search } from "lucide-react";
import { Button } from "@app/kit/Button";
import { joinClasses } from "@app/kit/joinClasses";
import { run } from "@app/actions/index";
import { useEditorStateStore } from "@app/stores/editorState";
import { isFullscreen, onResized, setFullscreen } from "@app/shell/window";
import type { Zentrove } from "@engine/Zentrove";
import { toolButtons, type ToolButton } from "./toolButtons";
import { toolActionName } from "./editorActions";
import { useEditorSlot } from "./slots";

function StrokeIcon({ paths }: { paths: readonly string[] }) {
  return (
    <svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      {paths.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

/** A button of the column: an icon, named by its title for the pointer and for assistive technology. */
function ColumnButton({ title, onClick, children, tool }: { title: string; onClick: () => void; children: ReactNode; tool?: string }) {
  return (
    <Button variant="ghost" size="icon" className="h-auto w-auto p-1" title={title} aria-label={title} data-tool={tool} onClick={onClick} pressKeepsFocus>
      {children}
    </Button>
  );
}

const enterFullscreen = ["M15 3h6v6", "M21 3l-7 7", "M9 21H3v-6", "M3 21l7-7", "M21 15v6h-6", "M21 21l-7-7", "M3 9V3h6", "M3 3l7 7"];
const leaveFullscreen = ["M14 10l7-7", "M20 10h-6V4", "M10 14l-7 7", "M4 14h6v6", "M14 14l7 7", "M14 20v-6h6", "M10 10L3 3", "M10 4v6H4"];

function FullscreenButton() {
  const { t } = useTranslation();
  const [full, setFull] = useState(false);
  useEffect(() => {
    let live = true;
    const read = () =>
      isFullscreen()
        .then((v) => live && setFull(v))
        .catch((error) => console.error("Failed to read full screen", error));
    void read();
    let unlisten: (() => void) | null = null;
    try {
      unlisten = onResized(() => void read());
    } catch (error) {
      console.error("Failed to follow window size", error);
    }
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);
  const toggle = async () => {
    try {
      const next = !(await isFullscreen());
      await setFullscreen(next);
      setFull(next);
    } catch (error) {
      console.error("Failed to switch full screen", error);
    }
  };
  return (
    <ColumnButton title={t("tools.fullscreen")} onClick={() => void toggle()}>
      <StrokeIcon paths={full ? leaveFullscreen : enterFullscreen} />
    </ColumnButton>
  );
}

function ToolIcon({ tool }: { tool: ToolButton }) {
  if (tool.label === "search") return <Search className="!size-6" />;
  return <StrokeIcon paths={tool.icon} />;
}

/** Props of the tool column. */
export interface ToolButtonGroupProps {
  zti: Zentrove | null;
  className?: string;
}

/** The tool column; draws nothing without an engine. */
export function ToolButtonGroup({ zti, className }: ToolButtonGroupProps) {
  const { t } = useTranslation();
  const shortcutsDialog = useEditorSlot("shortcutsDialog");
  if (!zti) return null;
  return (
    <div
      className={joinClasses(
        "fixed bottom-24 left-4 z-30 flex flex-col gap-0.5 rounded-md border border-input bg-slate-50 p-1 md:bottom-4 dark:bg-slate-950",
        className,
      )}
      data-testid="tool-buttons"
    >
      <FullscreenButton />
      {toolButtons.map((tool) => {
        const title = t(`tools.${tool.label.toLowerCase()}`);
        return (
          <ColumnButton
            key={tool.label}
            title={title}
            tool={tool.label}
            onClick={() => void run(toolActionName(tool.label), undefined, "toolbar").catch((error) => console.error(error))}
          >
            <ToolIcon tool={tool} />
          </ColumnButton>
        );
      })}
      <ColumnButton title={t("tools.minimap")} onClick={() => useEditorStateStore.getState().toggleUseMiniMap()}>
        <MapIcon className="!size-6" />
      </ColumnButton>
      {shortcutsDialog && (
        <ColumnButton title={t("menu.shortcuts")} onClick={() => useEditorStateStore.getState().setShortcutsDialogOpen(true)}>
          <Keyboard className="!size-6" />
        </ColumnButton>
      )}
    </div>
  );
}
