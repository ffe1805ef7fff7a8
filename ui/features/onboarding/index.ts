//! The onboarding feature: the first-launch dialog, drawn over every page until it is finished.

import type { Feature } from "@app/start/registry";
import { OnboardingDialog } from "./OnboardingDialog";

export { OnboardingDialog, hasSeenOnboarding } from "./OnboardingDialog";

export const feature: Feature = {
  overlays: [{ id: "onboarding", component: OnboardingDialog, order: 100 }],
};
