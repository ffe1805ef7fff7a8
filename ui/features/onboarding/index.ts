//! The onboarding feature: the first-launch dialog, drawn over every page until it is finished.

import { createElement, useEffect, useState } from "react";
import type { Feature } from "@app/start/registry";
import { afterNextFrame } from "@app/stores/afterFrame";
import { OnboardingDialog } from "./OnboardingDialog";

export { OnboardingDialog, hasSeenOnboarding } from "./OnboardingDialog";

/**
 * The dialog as the root draws it: made once the page under it has been painted. Its first
 * render (a modal with its focus trap and entrance animation, styles resolved for the first time
 * in a cold web view) took about as long as the whole page under it, and the page waited for it;
 * the dialog fades in either way.
 */
function OnboardingOverlay() {
  const [pagePainted, setPagePainted] = useState(false);
  useEffect(() => afterNextFrame(() => setPagePainted(true)), []);
  return pagePainted ? createElement(OnboardingDialog) : null;
}

export const feature: Feature = {
  overlays: [{ id: "onboarding", component: OnboardingOverlay, order: 100 }],
};
