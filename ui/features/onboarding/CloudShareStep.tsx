//! Step 4: a pointer opens a map card's menu and shares the map to the cloud.

import { useTranslation } from "react-i18next";
import { Cloud } from "lucide-react";
import { joinClasses } from "@app/kit";
import { useDemoLoop, type DemoFrame } from "./demoLoop";
import { MapCard } from "@features/pages/MapCard";
import { DemoPointer, Ping, type PointerPose } from "./DemoPointer";
import { cloudDemoMap } from "./mockMaps";
import { StepHeader } from "./StepHeader";

export type CloudPhase = "start" | "moveToMenu" | "clickMenu" | "moveToUpload" | "clickUpload" | "success";

interface CloudFrame extends DemoFrame<CloudPhase> {
  pointer: PointerPose;
  menuOpen: boolean;
}

const noop = () => undefined;
const pressedAt = (x: number, y: number): PointerPose => ({ x, y, visible: true, pressed: true, moveMs: 100, fadeMs: 0 });

/** The demonstration's loop; the click on the menu button opens the menu 200 ms in. */
export const cloudFrames: readonly CloudFrame[] = [
  { phase: "start", wait: 500, menuOpen: false, pointer: { x: 80, y: 150, visible: false, moveMs: 0, fadeMs: 0 } },
  { phase: "moveToMenu", wait: 1000, menuOpen: false, pointer: { x: 175, y: 10, visible: true, moveMs: 1000, fadeMs: 1000 } },
  { phase: "clickMenu", wait: 200, menuOpen: false, pointer: pressedAt(175, 10) },
  { phase: "clickMenu", wait: 400, menuOpen: true, pointer: pressedAt(175, 10) },
  { phase: "moveToUpload", wait: 800, menuOpen: true, pointer: { x: 130, y: 70, visible: true, moveMs: 500, fadeMs: 0 } },
  { phase: "clickUpload", wait: 200, menuOpen: true, pointer: pressedAt(130, 70) },
  { phase: "success", wait: 2000, menuOpen: false, pointer: { x: 130, y: 80, visible: false, moveMs: 500, fadeMs: 500 } },
];

export function CloudShareStep() {
  const { t } = useTranslation();
  const frame = useDemoLoop(cloudFrames);
  const { phase } = frame;
  const shareLit = phase === "moveToUpload" || phase === "clickUpload";
  const items = [
    { key: "common.delete", lit: false },
    { key: "common.upload", lit: shareLit },
    { key: "operation.copyPlaintext", lit: false },
  ];
  return (
    <>
      <StepHeader icon={<Cloud className="h-5 w-5" aria-hidden />} title={t("onboarding.cloud.title")} description={t("onboarding.cloud.description")} />
      <div className="flex flex-1 items-center justify-center pt-10">
        <div className="pointer-events-none relative w-48 select-none rounded-lg shadow-md" data-testid="cloud-demo" data-phase={phase} aria-hidden>
          <MapCard map={cloudDemoMap(t("mindmap.mindMap"))} type="map" onDone={noop} onUploadClick={noop} disableSnapshot />
          <div
            className={joinClasses(
              "absolute right-1 top-8 z-10 w-32 rounded-md border bg-popover p-1 text-popover-foreground shadow-md transition-opacity duration-200",
              frame.menuOpen ? "opacity-100" : "opacity-0",
            )}
            data-testid="cloud-demo-menu"
            data-open={frame.menuOpen}
          >
            {items.map(({ key, lit }) => (
              <div key={key} className={joinClasses("rounded-sm px-2 py-1.5 text-xs", lit && "bg-accent text-accent-foreground")}>
                {t(key)}
              </div>
            ))}
          </div>
          <span
            className={joinClasses(
              "absolute -right-4 -top-10 z-10 rounded-md bg-primary px-2 py-1 text-xs font-medium text-primary-foreground shadow transition-all duration-300",
              phase === "success" ? "-translate-y-2 opacity-100" : "translate-y-0 opacity-0",
            )}
            data-testid="cloud-demo-uploaded"
          >
            {`✓ ${t("onboarding.cloud.uploaded")}`}
          </span>
          {phase === "clickMenu" && <Ping top={6} left={170} size={24} />}
          {phase === "clickUpload" && <Ping top={66} left={125} size={24} />}
          <DemoPointer pose={frame.pointer} size={20} />
        </div>
      </div>
    </>
  );
}
