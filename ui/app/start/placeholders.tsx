//! Pages whose real content arrives with later work. Each says so plainly; the dashboard frame only
//! links the pages, and the settings page offers the one setting this build has: the language.

import { NavLink, Outlet } from "react-router";
import { useTranslation } from "react-i18next";
import { languageNames, languages } from "@assets/locales";
import { useUserSettingsStore } from "@app/stores/userSettings";
import { joinClasses } from "@app/kit/joinClasses";
import { changeLanguage } from "./i18n";
import logoUrl from "@assets/icon.png";

/** A plain page telling that this part of the interface is not in this build. */
export function NotYetAvailable({ title }: { title: string }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-2 p-8 text-center" data-testid="not-yet-available">
      <h1 className="text-xl font-semibold">{title}</h1>
      <p className="text-sm text-muted-foreground">This page is not available in this build yet.</p>
    </div>
  );
}

/** The editor route's page until the editor lands. */
export function EditorPagePlaceholder() {
  const { t } = useTranslation();
  return <NotYetAvailable title={t("mindmap.mindMap")} />;
}

/** The read-only viewer's page until it lands. */
export function ReadOnlyViewerPlaceholder({ type }: { type: "share" | "trash" }) {
  const { t } = useTranslation();
  return <NotYetAvailable title={type === "share" ? t("common.upload") : t("common.recycleBin")} />;
}

const navItems = [
  { to: "/maps", key: "common.library" },
  { to: "/tags", key: "common.tags" },
  { to: "/recycle-bin", key: "common.recycleBin" },
  { to: "/settings", key: "settings.title" },
] as const;

/** The dashboard frame: a side bar of the pages and the content area. */
export function DashboardFrame() {
  const { t } = useTranslation();
  return (
    <div className="dashboard flex h-full min-h-0 flex-1">
      <nav className="flex w-48 shrink-0 flex-col gap-1 border-r p-3" aria-label="Pages">
        <div className="mb-3 flex items-center gap-2 px-3 py-1 text-sm font-semibold">
          <img src={logoUrl} alt="" className="h-7 w-7" />
          Zentrove
        </div>
        {navItems.map((item) => (
          <NavLink
            key={item.to}
            to={item.to}
            className={({ isActive }) =>
              joinClasses("rounded-md px-3 py-2 text-sm hover:bg-accent hover:text-accent-foreground", isActive && "bg-accent font-medium")
            }
          >
            {t(item.key)}
          </NavLink>
        ))}
      </nav>
      <main className="flex min-w-0 flex-1 flex-col overflow-auto" data-testid="dashboard-content">
        <Outlet />
      </main>
    </div>
  );
}

/** The settings page until it lands: the language picker only. */
export function SettingsPlaceholder() {
  const { t } = useTranslation();
  const language = useUserSettingsStore((s) => s.language);
  return (
    <div className="flex flex-col gap-6 p-8">
      <h1 className="text-xl font-semibold">{t("settings.title")}</h1>
      <label className="flex max-w-xs flex-col gap-2 text-sm">
        <span className="font-medium">{t("settings.language.title")}</span>
        <select
          aria-label={t("settings.language.select")}
          className="h-9 rounded-md border border-input bg-background px-3"
          value={language}
          onChange={(e) => void changeLanguage(e.target.value)}
        >
          {languages.map((code) => (
            <option key={code} value={code}>
              {languageNames[code]}
            </option>
          ))}
        </select>
      </label>
      <p className="text-sm text-muted-foreground">The other settings are not available in this build yet.</p>
    </div>
  );
}
