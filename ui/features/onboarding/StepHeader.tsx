//! The heading of every onboarding step: icon and title side by side, the description below.

import type { ReactNode } from "react";
import { DialogDescription, DialogHeader, DialogTitle } from "@app/kit";

export function StepHeader({ icon, title, description, circle = true }: { icon: ReactNode; title: string; description?: string; circle?: boolean }) {
  return (
    <DialogHeader className="gap-2 text-left sm:text-left">
      <div className="flex items-center gap-3">
        {circle ? <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-primary/10 text-primary">{icon}</div> : icon}
        <DialogTitle className="text-left text-xl font-bold leading-tight">{title}</DialogTitle>
      </div>
      {description ? <DialogDescription className="max-w-[320px] text-left text-xs text-muted-foreground">{description}</DialogDescription> : null}
    </DialogHeader>
  );
}
