//! The first-launch dialog: four steps, language first, that stay until "Get Started" on the last.
//! It cannot be dismissed otherwise, and once finished it never returns.

import { useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { Button, Dialog, DialogContent } from "@app/kit";
import { readStored, storageKeys, writeStored } from "@app/storageKeys";
import { LanguageStep } from "./LanguageStep";
import { TagsStep } from "./TagsStep";
import { McpStep } from "./McpStep";
import { CloudShareStep } from "./CloudShareStep";

/** The steps in order. */
export const onboardingSteps: readonly ComponentType[] = [LanguageStep, TagsStep, McpStep, CloudShareStep];
export const STEP_COUNT = onboardingSteps.length;

/** Whether the onboarding was finished: exactly the text "true" under its key. */
export const hasSeenOnboarding = (): boolean => readStored(storageKeys.hasSeenOnboarding) === "true";

const keepOpen = (e: Event) => e.preventDefault();

export function OnboardingDialog() {
  const { t } = useTranslation();
  const [seen, setSeen] = useState(hasSeenOnboarding);
  const [step, setStep] = useState(1);
  if (seen) return null;

  const finish = () => {
    writeStored(storageKeys.hasSeenOnboarding, "true");
    setSeen(true);
  };
  const Step = onboardingSteps[step - 1];
  const last = step === STEP_COUNT;

  return (
    <Dialog open onOpenChange={() => undefined}>
      <DialogContent
        data-testid="onboarding-dialog"
        data-step={step}
        className="flex h-[90vh] max-h-[750px] w-[90vw] max-w-[425px] flex-col gap-0 rounded-xl p-6 focus:outline-none sm:rounded-xl [&>#demo-close-dialog]:hidden"
        onEscapeKeyDown={keepOpen}
        onPointerDownOutside={keepOpen}
        onInteractOutside={keepOpen}
      >
        <div className="flex min-h-0 flex-1 flex-col gap-4" key={step}>
          <Step />
        </div>
        <div className="mt-4 flex flex-col gap-2 sm:flex-row sm:items-center sm:justify-between">
          {step > 1 ? (
            <Button variant="outline" className="sm:min-w-24" onClick={() => setStep(step - 1)} data-testid="onboarding-back">
              {t("onboarding.back")}
            </Button>
          ) : (
            <span aria-hidden />
          )}
          {last ? (
            <Button className="sm:min-w-24" onClick={finish} data-testid="onboarding-finish">
              {t("onboarding.getStarted")}
            </Button>
          ) : (
            <Button className="sm:min-w-24" onClick={() => setStep(step + 1)} data-testid="onboarding-next">
              {t("onboarding.next")}
            </Button>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}
