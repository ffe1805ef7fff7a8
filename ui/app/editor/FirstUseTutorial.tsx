//! The first-use tutorial: a small card at the bottom that teaches six gestures and moves on by itself
//! as the user performs each one, until it is finished or dismissed once.

import { useLayoutEffect, useState } from "react";
import { Command, CornerDownRight, Merge, Mouse, Settings, Tags, X, type LucideIcon } from "lucide-react";
import type { Zentrove } from "@engine/Zentrove";
import { joinClasses } from "@app/kit";
import { hasSeenTutorial, keyPassesStep, markTutorialSeen, shownDescription, tutorialSteps, type TutorialStepId } from "./tutorialSteps";

const icons: Record<TutorialStepId, LucideIcon> = {
  drag: Mouse,
  tab: CornerDownRight,
  enter: Merge,
  contextMenu: Settings,
  nodeMenu: Tags,
  shortcuts: Command,
};

/** Follows the user's gestures while the card shows; `advance` moves on, `finish` ends it for good. */
function useStepListeners(zti: Zentrove | null, index: number, active: boolean, advance: () => void, finish: () => void): void {
  // A layout effect: the next step's listeners are in place as soon as its card shows. A passive
  // effect after a step moved on by the mouse runs in a later task, and a key pressed before it was
  // heard by nobody.
  useLayoutEffect(() => {
    if (!active || !zti) return;
    const step = tutorialSteps[index].id;
    let rightDown = false;
    const onKey = (e: KeyboardEvent) => {
      if (!keyPassesStep(step, e)) return;
      if (step === "shortcuts") finish();
      else advance();
    };
    const onDown = (e: MouseEvent) => {
      if (e.button === 2) rightDown = true;
    };
    const onUp = (e: MouseEvent) => {
      if (e.button === 2) rightDown = false;
    };
    const onMove = () => {
      if (rightDown) advance();
    };
    const onContextMenu = () => advance();
    // Capture: the map and text fields keep some keys to themselves, and every press counts.
    document.addEventListener("keydown", onKey, true);
    if (step === "drag") {
      document.addEventListener("mousedown", onDown, true);
      document.addEventListener("mouseup", onUp, true);
      document.addEventListener("mousemove", onMove, true);
    }
    if (step === "contextMenu") zti.bus.addListener("showContextMenu", onContextMenu);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("mousedown", onDown, true);
      document.removeEventListener("mouseup", onUp, true);
      document.removeEventListener("mousemove", onMove, true);
      zti.bus?.removeListener("showContextMenu", onContextMenu);
    };
  }, [zti, index, active, advance, finish]);
}

/** The tutorial card; shows nothing once the tutorial was finished. */
export function FirstUseTutorial({ zti }: { zti: Zentrove | null }) {
  const [visible, setVisible] = useState(() => !hasSeenTutorial());
  const [index, setIndex] = useState(0);
  const [advance] = useState(() => () => setIndex((i) => Math.min(i + 1, tutorialSteps.length - 1)));
  const [finish] = useState(() => () => {
    markTutorialSeen();
    setVisible(false);
  });
  useStepListeners(zti, index, visible, advance, finish);
  if (!visible) return null;

  const step = tutorialSteps[index];
  const Icon = icons[step.id];
  return (
    <div
      className="fixed bottom-24 left-1/2 z-50 w-[340px] -translate-x-1/2 rounded-lg border bg-background p-4 shadow-lg md:bottom-4"
      data-testid="first-use-tutorial"
      data-step={step.id}
    >
      <button
        type="button"
        aria-label="Close"
        className="absolute right-3 top-3 text-muted-foreground transition-colors hover:text-foreground"
        onClick={finish}
      >
        <X className="h-3.5 w-3.5" />
      </button>
      <div className="flex gap-3 pr-4">
        <div className="h-fit rounded-md bg-muted p-2">
          <Icon className="h-4 w-4" />
        </div>
        <div className="flex min-w-0 flex-col gap-1">
          <div className="flex items-baseline gap-2">
            <span className="text-xs font-medium text-muted-foreground">
              {index + 1}/{tutorialSteps.length}
            </span>
            <span className="text-sm font-semibold">{step.title}</span>
          </div>
          <p className="text-sm leading-relaxed text-muted-foreground">{shownDescription(step)}</p>
        </div>
      </div>
      <div className="mt-4 flex gap-1">
        {tutorialSteps.map((s, i) => (
          <div
            key={s.id}
            className={joinClasses("h-1 flex-1 rounded-full transition-colors duration-300", i <= index ? "bg-foreground" : "bg-muted")}
          />
        ))}
      </div>
    </div>
  );
}
