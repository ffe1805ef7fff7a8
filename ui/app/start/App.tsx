//! The root component: theme, route table, toast host, and the services started at first draw.

import { useEffect, useRef, type ReactNode } from "react";
import { BrowserRouter, Navigate, Route, Routes, matchPath, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { listen } from "@app/shell/index";
import { useUserInfoStore } from "@app/stores/userInfo";
import { secretSettingsLoaded } from "@app/stores/userSettings";
import { ThemeProvider, uiThemeStorageKey } from "./theme";
import { Toaster } from "./Toaster";
import { appServices } from "./services";
import { setNavigator } from "./navigation";
import { takeStartLinks } from "./startLinks";
import { afterNextFrame } from "@app/stores/afterFrame";
import { HeldScrollLock } from "@app/kit/ScrollLock";
import { EditorPage } from "@app/editor/EditorPage";
import { registeredDashboardFrame, registeredOverlays, registeredPages, useRegistryVersion } from "./registry";
import {
  DashboardFrame,
  NotYetAvailable,
  ReadOnlyViewerPlaceholder,
  SettingsPlaceholder,
} from "./placeholders";

/** A route per path: the built-in pages, each replaced by a page registered for the same path. */
function withRegistered(builtIn: { path: string; element: ReactNode }[], frame: "root" | "dashboard"): ReactNode[] {
  const registered = registeredPages(frame);
  const taken = new Set(registered.map((p) => p.path));
  const routes = builtIn.filter((r) => !taken.has(r.path)).map((r) => <Route key={r.path} path={r.path} element={r.element} />);
  for (const page of registered) {
    const Page = page.component;
    routes.push(<Route key={page.path} path={page.path} element={<Page />} />);
  }
  return routes;
}

function Dashboard() {
  const { t } = useTranslation();
  useRegistryVersion();
  const Frame = registeredDashboardFrame() ?? DashboardFrame;
  return (
    <Routes>
      <Route element={<Frame />}>
        {withRegistered(
          [
            { path: "/maps", element: <NotYetAvailable title={t("common.library")} /> },
            { path: "/tags", element: <NotYetAvailable title={t("common.tags")} /> },
            { path: "/recycle-bin", element: <NotYetAvailable title={t("common.recycleBin")} /> },
            { path: "/settings", element: <SettingsPlaceholder /> },
          ],
          "dashboard",
        )}
        <Route path="*" element={null} />
      </Route>
    </Routes>
  );
}

/**
 * The start paths that go on to the library: "/" and the page shell's own address, which the window
 * opens on. The route table redirects them, and the start takes them on before the first draw.
 */
const START_ROUTES = ["/", "/index.html"];

/** Whether `path` is a start path, matched as the route table matches it. */
const isStartPath = (path: string) => START_ROUTES.some((route) => matchPath(route, path) !== null);

/**
 * Takes a start on "/" or on the page shell's address on to "/maps" before the first draw, as its
 * route would (a new history entry, so Back still leads there and on to the library again). Left to
 * the route, the redirect cost the first screen a drawing pass of its own. Does nothing when a
 * registered page has taken the path over.
 */
export function enterStartRoute(): void {
  if (!isStartPath(window.location.pathname) || registeredPages("root").some((page) => isStartPath(page.path))) return;
  window.history.pushState(null, "", "/maps");
}

/** The route table, tried in order; "/*" catches every other path. */
export function AppRoutes() {
  useRegistryVersion();
  return (
    <Routes>
      {withRegistered(
        [
          ...START_ROUTES.map((path) => ({ path, element: <Navigate to="/maps" /> })),
          { path: "/edit", element: <EditorPage /> },
          { path: "/share", element: <ReadOnlyViewerPlaceholder type="share" /> },
          { path: "/trash", element: <ReadOnlyViewerPlaceholder type="trash" /> },
        ],
        "root",
      )}
      <Route path="/*" element={<Dashboard />} />
    </Routes>
  );
}

/** The registered overlays, on every page. */
function Overlays() {
  useRegistryVersion();
  return (
    <>
      {registeredOverlays().map(({ id, component: Overlay }) => (
        <Overlay key={id} />
      ))}
    </>
  );
}

/** Starts the root's services in order; each begins once its predecessor has started. */
function useAppServices(): void {
  // The navigate function changes with the location; the services start once and read the latest.
  const navigate = useNavigate();
  const latest = useRef(navigate);
  latest.current = navigate;
  useEffect(() => {
    setNavigator((to, options) => void latest.current(to, options));
    const disposers: (() => void)[] = [];
    // Once a name had a listener, the channel drops its events while none listens: the listeners go on at once.
    listenForCore(disposers);
    // The lookups wait for the first screen to be drawn: its frame then waits for none of this work,
    // and the user lookup's request (the core's first use of its HTTP client) starts after it.
    const cancelStart = afterNextFrame(startLookups);
    return () => {
      cancelStart();
      for (const dispose of disposers.reverse()) dispose();
      setNavigator(null);
    };
  }, []);
}

/** The root's listeners for the core's events; each disposer goes into `disposers`. */
function listenForCore(disposers: (() => void)[]): void {
  const bridge = appServices().operationBridge?.();
  if (typeof bridge === "function") disposers.push(bridge);

  const safeListen = <T,>(event: string, handler: (payload: T) => void) => {
    try {
      disposers.push(listen<T>(event, handler));
    } catch (error) {
      console.error(`Failed to listen for ${event}`, error);
    }
  };
  safeListen<{ token?: string }>("login", (payload) => {
    if (payload?.token) void appServices().handleLoginToken?.(payload.token);
  });
  safeListen<string[]>("deep-link://new-url", (urls) => void appServices().handleDeepLinks?.(urls ?? []));
  safeListen<{ mindmap: string; source?: string }>("create-mindmap", (payload) => void appServices().onCreateMindmap?.(payload));
}

/** The root's start-up lookups: the user, the S3 auto-sync and the links the program was started with. */
function startLookups(): void {
  const services = appServices();
  Promise.resolve()
    .then(() => services.fetchUserInfo?.())
    .then((info) => {
      if (info) useUserInfoStore.getState().setUserInfo(info);
    })
    .catch((error) => console.error("fetchUserInfo failed", error));

  // The auto-sync needs the S3 secret key, which the start-up reads while the first screen draws.
  secretSettingsLoaded()
    .then(() => services.startS3AutoSync?.())
    .catch((error) => console.error("S3 auto-sync failed", error));

  Promise.resolve()
    .then(() => takeStartLinks())
    .then((urls) => {
      if (urls && urls.length > 0) void appServices().handleDeepLinks?.(urls);
    })
    .catch((error) => console.error("Failed to read the deep links", error));
}

/** Everything inside the router: the routes, the toast host and the root's services. */
export function AppBody() {
  useAppServices();
  return (
    <>
      <HeldScrollLock />
      <AppRoutes />
      <Toaster />
      <Overlays />
    </>
  );
}

/** The root component. */
export function App() {
  return (
    <ThemeProvider defaultTheme="dark" storageKey={uiThemeStorageKey}>
      {/* A page change renders at once: as a transition it waited behind the old page's own updates
          (a library card drawing its picture for seconds after an import had asked for the editor). */}
      <BrowserRouter useTransitions={false}>
        <AppBody />
      </BrowserRouter>
    </ThemeProvider>
  );
}
