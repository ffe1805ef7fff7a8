//! A map card as the library draws one, for the onboarding's demonstrations: a live preview of the
//! root topic, the title, the date and the menu button. Nothing on it reacts to input.

import { MoreHorizontal } from "lucide-react";
import { joinClasses } from "@app/kit";
import type { DemoMap } from "./mockMaps";

export function DemoMapCard({ map, className }: { map: DemoMap; className?: string }) {
  const topic = map.content.nodeData.topic;
  const date = new Date(map.updatedAt).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
  return (
    <div className={joinClasses("overflow-hidden rounded-lg border bg-card text-card-foreground shadow-sm", className)} data-map-id={map.id}>
      <div className="relative flex h-24 items-center justify-center bg-muted/40">
        <span className="max-w-[80%] truncate rounded-md bg-primary px-3 py-1.5 text-xs font-semibold text-primary-foreground shadow-sm">{topic}</span>
        <span className="absolute right-1.5 top-1.5 flex h-6 w-6 items-center justify-center rounded-md bg-background/80 text-muted-foreground">
          <MoreHorizontal className="h-4 w-4" aria-hidden />
        </span>
      </div>
      <div className="flex flex-col gap-0.5 px-3 py-2">
        <span className="truncate text-sm font-medium">{topic}</span>
        <span className="text-[11px] text-muted-foreground">{date}</span>
      </div>
    </div>
  );
}
