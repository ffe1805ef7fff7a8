//! The frame of every page outside the editor and the viewers: the side bar with the product, the
//! four pages and the signed-in user, and the content area of the current path.

import { Link, Outlet, useLocation, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { House, Settings, Tag, Trash2, type LucideIcon } from "lucide-react";
import { joinClasses } from "@app/kit/joinClasses";
import { useUserInfoStore } from "@app/stores/userInfo";
import { UserAvatar } from "@features/settings/UserAvatar";
import logoUrl from "@assets/icon.png";

/** One entry of the side bar. */
export interface NavEntry {
  path: string;
  icon: LucideIcon;
  labelKey: string;
}

/** The side bar's entries, in order. */
export const navEntries: readonly NavEntry[] = [
  { path: "/maps", icon: House, labelKey: "common.library" },
  { path: "/tags", icon: Tag, labelKey: "common.tags" },
  { path: "/recycle-bin", icon: Trash2, labelKey: "common.recycleBin" },
  { path: "/settings", icon: Settings, labelKey: "settings.title" },
];

/** The entry to highlight: the one of a one-segment path, else Library. */
export function activeEntryPath(pathname: string): string | null {
  const segments = pathname.split("/").filter(Boolean);
  if (segments.length !== 1) return "/maps";
  const path = `/${segments[0]}`;
  return navEntries.some((e) => e.path === path) ? path : null;
}

/** The user entry at the foot of the side bar. */
export function SidebarAccount({ onClick }: { onClick: () => void }) {
  const image = useUserInfoStore((s) => s.userInfo.image);
  const name = useUserInfoStore((s) => s.userInfo.name);
  return (
    <button
      type="button"
      className="mt-auto flex w-full items-center gap-2 rounded-md px-2 py-1 text-left hover:bg-accent hover:text-accent-foreground"
      onClick={onClick}
      data-testid="sidebar-account"
    >
      <UserAvatar image={image} name={name} size="sm" />
      {name ? <span className="truncate text-xs">{name}</span> : null}
    </button>
  );
}

/** The dashboard frame. */
export function DashboardLayout() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const active = activeEntryPath(pathname);
  return (
    <div className="dashboard flex h-full min-h-0 w-full flex-1 bg-background text-sm" data-testid="dashboard">
      <aside className="flex w-52 shrink-0 flex-col border-r p-3">
        <div className="mb-4 flex h-10 items-center gap-2">
          <img src={logoUrl} alt="" className="h-6 w-auto" />
          <span className="truncate text-xl font-semibold">Zentrove</span>
        </div>
        <nav className="flex flex-col gap-1" aria-label="Pages">
          {navEntries.map(({ path, icon: Icon, labelKey }) => (
            <Link
              key={path}
              to={path}
              aria-current={active === path ? "page" : undefined}
              className={joinClasses(
                "flex items-center gap-2 rounded-md px-2 py-1 text-foreground hover:bg-accent hover:text-accent-foreground",
                active === path && "bg-accent text-accent-foreground",
              )}
            >
              <Icon className="h-4 w-4 shrink-0" />
              <span className="truncate">{t(labelKey)}</span>
            </Link>
          ))}
        </nav>
        <SidebarAccount onClick={() => navigate("/settings")} />
      </aside>
      <main className="flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden" data-testid="dashboard-content">
        <Outlet />
      </main>
    </div>
  );
}
