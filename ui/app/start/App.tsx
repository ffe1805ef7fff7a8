//! The root component: theme, route table, toast host, and the services started at first draw.

import { useEffect, useRef } from "react";
import { BrowserRouter, Navigate, Route, Routes, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { invoke, listen } from "@app/shell/index";
import { useUserInfoStore } from "@app/stores/userInfo";
import { ThemeProvider, uiThemeStorageKey } from "./theme";
import { Toaster } from "./Toaster";
import { appServices } from "./services";
import { setNavigator } from "./navigation";
import {
  DashboardFrame,
  EditorPagePlaceholder,
  NotYetAvailable,
  ReadOnlyViewerPlaceholder,
  SettingsPlaceholder,
} from "./placeholders";

function Dashboard() {
  const { t } = useTranslation();
  return (
    <Routes>
      <Route element={<DashboardFrame />}>
        <Route path="/maps" element={<NotYetAvailable title={t("common.library")} />} />
        <Route path="/tags" element={<NotYetAvailable title={t("common.tags")} />} />
        <Route path="/recycle-bin" element={<NotYetAvailable title={t("common.recycleBin")} />} />
        <Route path="/settings" element={<SettingsPlaceholder />} />
        <Route path="*" element={null} />
      </Route>
    </Routes>
  );
}

/** The route table, tried in order; "/*" catches every other path. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/maps" />} />
      <Route path="/edit" element={<EditorPagePlaceholder />} />
      <Route path="/share" element={<ReadOnlyViewerPlaceholder type="share" />} />
      <Route path="/trash" element={<ReadOnlyViewerPlaceholder type="trash" />} />
      <Route path="/*" element={<Dashboard />} />
    </Routes>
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
    const services = appServices();
    const disposers: (() => void)[] = [];

    const bridge = services.operationBridge?.();
    if (typeof bridge === "function") disposers.push(bridge);

    Promise.resolve()
      .then(() => services.fetchUserInfo?.())
      .then((info) => {
        if (info) useUserInfoStore.getState().setUserInfo(info);
      })
      .catch((error) => console.error("fetchUserInfo failed", error));

    Promise.resolve()
      .then(() => services.startS3AutoSync?.())
      .catch((error) => console.error("S3 auto-sync failed", error));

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
    Promise.resolve()
      .then(() => invoke<string[] | null>("plugin:deep-link|get_current"))
      .then((urls) => {
        if (urls && urls.length > 0) void appServices().handleDeepLinks?.(urls);
      })
      .catch((error) => console.error("Failed to read the deep links", error));
    safeListen<string[]>("deep-link://new-url", (urls) => void appServices().handleDeepLinks?.(urls ?? []));
    safeListen<{ mindmap: string; source?: string }>("create-mindmap", (payload) => void appServices().onCreateMindmap?.(payload));

    return () => {
      for (const dispose of disposers.reverse()) dispose();
      setNavigator(null);
    };
  }, []);
}

/** Everything inside the router: the routes, the toast host and the root's services. */
export function AppBody() {
  useAppServices();
  return (
    <>
      <AppRoutes />
      <Toaster />
    </>
  );
}

/** The root component. */
export function App() {
  return (
    <ThemeProvider defaultTheme="dark" storageKey={uiThemeStorageKey}>
      <BrowserRouter>
        <AppBody />
      </BrowserRouter>
    </ThemeProvider>
  );
}
