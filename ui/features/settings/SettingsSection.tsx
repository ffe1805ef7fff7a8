//! One section of the settings page: its element id, a header row with icon and title, a rule.

import type { ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { Separator } from "@app/kit";
import { sectionElementId, type SettingsSectionId } from "./sections";

export function SettingsSection({ id, icon: Icon, title, children }: { id: SettingsSectionId; icon: LucideIcon; title: string; children?: ReactNode }) {
  return (
    <section id={sectionElementId(id)} aria-labelledby={`${sectionElementId(id)}-title`} className="flex flex-col gap-4">
      <div className="flex items-center gap-2">
        <Icon className="h-5 w-5 text-muted-foreground" aria-hidden />
        <h3 id={`${sectionElementId(id)}-title`} className="text-lg font-semibold">
          {title}
        </h3>
      </div>
      <Separator />
      {children}
    </section>
  );
}

/** A labelled field: its label above the control, and a hint below when there is one. */
export function SettingField({ id, label, children, hint }: { id: string; label: string; children: ReactNode; hint?: string }) {
  return (
    <div className="flex flex-col gap-2">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children}
      {hint ? <p className="text-xs text-muted-foreground">{hint}</p> : null}
    </div>
  );
}

/** A row with a label and description on the left and a control on the right. */
export function SettingRow({ label, description, htmlFor, children }: { label: string; description?: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="flex min-w-0 flex-col gap-1">
        <label htmlFor={htmlFor} className="text-sm font-medium leading-none">
          {label}
        </label>
        {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
      </div>
      {children}
    </div>
  );
}
