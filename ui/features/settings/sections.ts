//! The settings page's sections, their element ids, and which one the scroll position makes active.

import {
  BrainCog,
  Cloud,
  Download,
  FolderOpen,
  Globe,
  Info,
  Palette,
  Save,
  Type,
  User,
  Waypoints,
  type LucideIcon,
} from "lucide-react";
import type { ComponentType } from "react";

/** One section of the page, in the order of the navigation list and of the page. */
export interface SettingsSectionInfo {
  id: SettingsSectionId;
  icon: LucideIcon;
  titleKey: string;
}

export type SettingsSectionId =
  | "account"
  | "appearance"
  | "language"
  | "fonts"
  | "autoSave"
  | "export"
  | "ai"
  | "s3"
  | "storage"
  | "proxy"
  | "about";

export const settingsSections: readonly SettingsSectionInfo[] = [
  { id: "account", icon: User, titleKey: "settings.account.title" },
  { id: "appearance", icon: Palette, titleKey: "settings.appearance.title" },
  { id: "language", icon: Globe, titleKey: "settings.language.title" },
  { id: "fonts", icon: Type, titleKey: "settings.fonts.title" },
  { id: "autoSave", icon: Save, titleKey: "settings.autoSave.title" },
  { id: "export", icon: Download, titleKey: "settings.export.title" },
  { id: "ai", icon: BrainCog, titleKey: "settings.ai.title" },
  { id: "s3", icon: Cloud, titleKey: "settings.s3.title" },
  { id: "storage", icon: FolderOpen, titleKey: "settings.storage.title" },
  { id: "proxy", icon: Waypoints, titleKey: "settings.proxy.title" },
  { id: "about", icon: Info, titleKey: "settings.about.title" },
];

/** The element id of a section, by which the navigation and the scroll-following find it. */
export const sectionElementId = (id: SettingsSectionId): string => `settings-section-${id}`;

const contents = new Map<SettingsSectionId, ComponentType>();

/**
 * Puts a component into a section of the page (one per section; a later one replaces it). Modules
 * that build a section register it when they load; a section without one shows its heading only.
 * Answers the registration's removal.
 */
export function registerSettingsSectionContent(id: SettingsSectionId, component: ComponentType): () => void {
  contents.set(id, component);
  return () => {
    if (contents.get(id) === component) contents.delete(id);
  };
}

/** The component registered for a section, if any. */
export const settingsSectionContent = (id: SettingsSectionId): ComponentType | undefined => contents.get(id);

/** How far below the window's top a section's top edge may lie and still count as reached. */
export const SECTION_REACHED_PX = 96;

/** What the scroll-following looks at. */
export interface ScrollMeasure {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
  /** Each section's top edge relative to the window's top, in table order; null when not rendered. */
  sectionTops: (number | null)[];
}

/**
 * The section the scroll position makes active: the last one when the content can scroll and is
 * at its end; otherwise the last section whose top edge is at most 96 px below the window's top,
 * and the first when none is.
 */
export function activeSectionFor(m: ScrollMeasure, sections: readonly SettingsSectionInfo[] = settingsSections): SettingsSectionId {
  const canScroll = m.scrollHeight - m.clientHeight > 8;
  if (canScroll && m.scrollTop + m.clientHeight >= m.scrollHeight - 2) return sections[sections.length - 1].id;
  let active = sections[0].id;
  sections.forEach((section, i) => {
    const top = m.sectionTops[i];
    if (top !== null && top !== undefined && top <= SECTION_REACHED_PX) active = section.id;
  });
  return active;
}

/** A folder path as compared for "same folder": every trailing "/" and "\" removed. */
export const withoutTrailingSeparators = (path: string): string => path.replace(/[/\\]+$/, "");
