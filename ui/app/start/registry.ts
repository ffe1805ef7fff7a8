//! Where features plug into the application root. `ui/app` never imports `ui/features`: each feature
//! registers its pages, overlays, services and actions here, and the entry point (`main.tsx`) loads
//! every feature before the first draw. A page registered for a path replaces the built-in page of
//! that path (the placeholders), so a feature lands without editing the route table.

import { useSyncExternalStore, type ComponentType } from "react";
import { registerActions, type Action } from "@app/actions/registry";
import { registerAppServices, type AppServices } from "./services";

/** A page of the route table. */
export interface PageRoute {
  /** Route path as the router reads it: "/edit", "/maps", "/settings/*". */
  path: string;
  /** The page. */
  component: ComponentType;
  /**
   * "root": a page of its own (the editor, the viewers); "dashboard": inside the dashboard frame
   * with its side bar ("/maps", "/tags", "/recycle-bin", "/settings").
   */
  frame: "root" | "dashboard";
}

/** Something drawn on every page above the routes: dialogs such as the onboarding, global listeners. */
export interface Overlay {
  /** Unique name; registering it again replaces it. */
  id: string;
  component: ComponentType;
  /** Drawing order, lower first (0 by default). */
  order?: number;
}

/** What a feature module hands the root (export it as `feature` from `ui/features/<name>/index.ts`). */
export interface Feature {
  pages?: PageRoute[];
  overlays?: Overlay[];
  services?: AppServices;
  actions?: Action<never, unknown>[];
  /** Runs once at load, after the rest is registered, for anything else the feature sets up. */
  setup?: () => void;
}

const pages = new Map<string, PageRoute>();
const overlays = new Map<string, Overlay>();
let dashboardFrame: ComponentType | null = null;
let version = 0;
const listeners = new Set<() => void>();

function changed(): void {
  version += 1;
  for (const listener of [...listeners]) listener();
}

/** Adds a page, replacing any page of the same frame and path; answers its removal. */
export function registerPage(page: PageRoute): () => void {
  const key = `${page.frame} ${page.path}`;
  pages.set(key, page);
  changed();
  return () => {
    if (pages.get(key) === page) {
      pages.delete(key);
      changed();
    }
  };
}

/** Adds an overlay drawn on every page; answers its removal. */
export function registerOverlay(overlay: Overlay): () => void {
  overlays.set(overlay.id, overlay);
  changed();
  return () => {
    if (overlays.get(overlay.id) === overlay) {
      overlays.delete(overlay.id);
      changed();
    }
  };
}

/** Replaces the dashboard frame (side bar and content area; it must draw an `<Outlet />`). */
export function registerDashboardFrame(component: ComponentType | null): void {
  dashboardFrame = component;
  changed();
}

/** Registers everything a feature module brings. */
export function registerFeature(feature: Feature): void {
  for (const page of feature.pages ?? []) registerPage(page);
  for (const overlay of feature.overlays ?? []) registerOverlay(overlay);
  if (feature.services) registerAppServices(feature.services);
  if (feature.actions) registerActions(feature.actions);
  feature.setup?.();
}

/** The registered pages of a frame, in registration order. */
export function registeredPages(frame: PageRoute["frame"]): PageRoute[] {
  return [...pages.values()].filter((p) => p.frame === frame);
}

/** The registered overlays in drawing order. */
export function registeredOverlays(): Overlay[] {
  return [...overlays.values()].sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
}

/** The registered dashboard frame, if any. */
export function registeredDashboardFrame(): ComponentType | null {
  return dashboardFrame;
}

/** Redraws the caller when registrations change (a feature loaded late, a test). */
export function useRegistryVersion(): number {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    () => version,
  );
}

/** Forgets every registration (tests). */
export function clearRegistry(): void {
  pages.clear();
  overlays.clear();
  dashboardFrame = null;
  changed();
}
