//! A map's card: its picture, root topic and save time, and the menu of what can be done with it.

import { memo, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { LoaderCircle } from "lucide-react";
import { mapToPlaintext } from "@engine/plaintext/plaintext";
import { themeBackgroundColor } from "@engine/styles";
import { writeText } from "@app/shell/clipboard";
import { formatMapTime } from "@app/library/ids";
import type { MapFile } from "@app/library/types";
import { toast } from "@app/start/toast";
import { CardMenu } from "./CardMenu";
import { cardMenuEntries, cardTarget, runFileAction, type CardMenuEntry, type CardType } from "./cardMenu";
import { startPreview } from "./cardPreview";
import { foundSnapshot, snapshotFileName } from "./snapshots";
import { keyOf } from "@engine/keyboard/keyOf";

/** Properties of `MapCard`. */
export interface MapCardProps {
  map: MapFile;
  type: CardType;
  /** Called after a menu action has finished, so the owner reloads what it shows. */
  onDone: () => void;
  /** The Share entry: the owner opens the share dialog for the map. */
  onUploadClick?: (map: MapFile) => void;
  /** The tag the card is listed under; it travels with the card when opened. */
  tag?: string;
  /** Show the live render and never read or write a picture. */
  disableSnapshot?: boolean;
}

/** The root topic as plain text. */
export function topicText(map: MapFile): string {
  const topic = map.content?.nodeData?.topic;
  return typeof topic === "string" ? topic : "";
}

/** Copies the map as indented plaintext; a map without root node does nothing. */
export async function copyPlaintext(map: MapFile, successText: string): Promise<void> {
  if (!map.content?.nodeData) return;
  try {
    await writeText(mapToPlaintext(map.content));
    toast.success(successText);
  } catch (error) {
    console.error("Failed to copy the map as plaintext", error);
  }
}

/**
 * The card of one map file. A list that grows one found map at a time draws only the new card:
 * the others keep their record and callbacks, so they are not drawn again.
 */
export const MapCard = memo(function MapCard({ map, type, onDone, onUploadClick, tag, disableSnapshot = false }: MapCardProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const host = useRef<HTMLDivElement>(null);
  const fileName = snapshotFileName(map.id, map.updatedAt);
  // A picture the page's early check found is drawn in the first render, not one effect later.
  const [picture, setPicture] = useState<string | null>(() => (disableSnapshot ? null : (foundSnapshot(fileName) ?? null)));
  const [busy, setBusy] = useState(false);
  const contentKey = JSON.stringify(map.content ?? null);

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    return startPreview(el, map, disableSnapshot, { setPicture, setBusy }, disableSnapshot ? undefined : foundSnapshot(fileName));
    // The preview depends on the map's identity, version and content, not on the record object.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map.id, map.updatedAt, contentKey, disableSnapshot]);

  const onSelect = (entry: CardMenuEntry) => {
    if (entry.action === "share") return onUploadClick?.(map);
    if (entry.action === "copyPlaintext") return void copyPlaintext(map, t("operation.copyPlaintextSuccess"));
    runFileAction(entry.action, map.id).then(onDone, (error) => console.error(`Card action ${entry.action} failed`, error));
  };

  const topic = topicText(map);
  const background = themeBackgroundColor(map.content?.theme) ?? undefined;
  return (
    <div className="map-card relative overflow-hidden rounded-lg border bg-background" data-testid="map-card" data-map-id={map.id}>
      <CardMenu entries={cardMenuEntries("map", type)} onSelect={onSelect} />
      <div
        className="relative aspect-square w-full cursor-pointer overflow-hidden focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
        style={{ backgroundColor: background }}
        data-testid="card-preview"
        role="link"
        tabIndex={0}
        aria-label={topic}
        onClick={() => navigate(cardTarget(type, map.id, tag))}
        onKeyDown={(e) => {
          if (keyOf(e) === "Enter") navigate(cardTarget(type, map.id, tag));
        }}
      >
        {/* The map drawn for the picture is no control: the keyboard never lands on it or on its links.
            Contained, its start and the reads of its styles lay out and draw nothing around it. */}
        <div
          ref={host}
          className="map-card-host pointer-events-none absolute inset-0"
          style={{ opacity: disableSnapshot ? 1 : 0, contain: "strict" }}
          aria-hidden
          inert
        />
        {picture && (
          <img
            src={picture}
            alt={topic}
            loading="lazy"
            decoding="async"
            className="absolute inset-0 z-10 h-full w-full object-contain object-center"
            data-testid="card-picture"
          />
        )}
        {busy && (
          <div className="absolute inset-0 z-10 flex items-center justify-center" data-testid="card-spinner">
            <div className="flex h-12 w-12 items-center justify-center rounded-full bg-black/35">
              <LoaderCircle className="h-8 w-8 animate-spin text-white" />
            </div>
          </div>
        )}
      </div>
      <div className="p-2">
        <div className="truncate font-medium" data-testid="card-topic">
          {topic}
        </div>
        <div className="text-xs text-muted-foreground">{Number.isFinite(map.updatedAt) ? formatMapTime(map.updatedAt) : ""}</div>
      </div>
    </div>
  );
});
