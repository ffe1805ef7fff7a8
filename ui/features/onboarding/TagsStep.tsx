//! Step 2: a pointer picks the tag "work" and the maps that carry it appear.

import { useTranslation } from "react-i18next";
import { Tag } from "lucide-react";
import { Badge, joinClasses } from "@app/kit";
import { useDemoLoop, type DemoFrame } from "./demoLoop";
import { MapCard } from "@features/pages/MapCard";
import { DemoPointer, Ping, type PointerPose } from "./DemoPointer";
import { demoTags, tagDemoMaps } from "./mockMaps";
import { StepHeader } from "./StepHeader";

export type TagsPhase = "idle" | "moveToTag" | "clickTag" | "showMaps" | "fadeOut";

interface TagsFrame extends DemoFrame<TagsPhase> {
  pointer: PointerPose;
}

/** The demonstration's loop: each frame's wait and where the pointer is. */
export const tagsFrames: readonly TagsFrame[] = [
  { phase: "idle", wait: 800, pointer: { x: 20, y: 90, visible: false, moveMs: 0, fadeMs: 0 } },
  { phase: "moveToTag", wait: 900, pointer: { x: 26, y: 10, visible: true, moveMs: 700, fadeMs: 700 } },
  { phase: "clickTag", wait: 200, pointer: { x: 26, y: 10, visible: true, pressed: true, moveMs: 100, fadeMs: 0 } },
  { phase: "showMaps", wait: 2400, pointer: { x: 26, y: 10, visible: false, moveMs: 0, fadeMs: 300 } },
  { phase: "fadeOut", wait: 400, pointer: { x: 26, y: 10, visible: false, moveMs: 0, fadeMs: 0 } },
];

const noop = () => undefined;
const view = "absolute inset-0 transition-all duration-300 ease-in-out";

export function TagsStep() {
  const { t } = useTranslation();
  const frame = useDemoLoop(tagsFrames);
  const { phase } = frame;
  const selected = phase === "showMaps" || phase === "fadeOut" ? "work" : null;
  const mapsShown = selected !== null;
  return (
    <>
      <StepHeader icon={<Tag className="h-5 w-5" aria-hidden />} title={t("onboarding.tags.title")} description={t("onboarding.tags.description")} />
      <div className="flex flex-1 items-center justify-center">
        <div
          className="pointer-events-none relative h-[180px] w-[260px] select-none overflow-hidden rounded-xl border bg-background shadow-md"
          data-testid="tags-demo"
          data-phase={phase}
          aria-hidden
        >
          <div className="flex h-9 items-center gap-1.5 border-b px-3 text-xs font-medium">
            <Tag className="h-3 w-3 text-muted-foreground" />
            <span data-testid="tags-demo-title">{selected ?? t("common.allTags")}</span>
          </div>
          <div className="relative h-[calc(100%-36px)]">
            <div className={joinClasses(view, "p-3", mapsShown ? "-translate-x-2 opacity-0" : "translate-x-0 opacity-100")}>
              <div className="flex flex-wrap gap-2">
                {demoTags.map((tag) => {
                  const isWork = tag === "work";
                  return (
                    <Badge
                      key={tag}
                      variant={isWork && (phase === "clickTag" || mapsShown) ? "default" : "secondary"}
                      className={joinClasses("transition-shadow", isWork && phase === "moveToTag" && "ring-2 ring-primary/40")}
                    >
                      {tag}
                    </Badge>
                  );
                })}
              </div>
            </div>
            <div className={joinClasses(view, "p-3", mapsShown ? "translate-x-0 opacity-100" : "translate-x-2 opacity-0")}>
              <div className="flex origin-top-left scale-[0.62] gap-2">
                {tagDemoMaps.map((map) => (
                  <div key={map.id} className="w-36 shrink-0">
                    <MapCard map={map} type="map" onDone={noop} onUploadClick={noop} />
                  </div>
                ))}
              </div>
            </div>
            <DemoPointer pose={frame.pointer} size={16} />
          </div>
          {phase === "clickTag" && <Ping top={44} left={22} size={20} />}
        </div>
      </div>
    </>
  );
}
