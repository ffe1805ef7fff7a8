//! The pages around the editor: the dashboard frame, the library, the recycle bin, the tags page
//! and the read-only viewers of trashed and shared maps.

import { createElement } from "react";
import { registerDashboardFrame, type Feature } from "@app/start/registry";
import { DashboardLayout } from "./DashboardLayout";
import { LibraryPage } from "./LibraryPage";
import { RecycleBinPage } from "./RecycleBinPage";
import { TagsPage } from "./TagsPage";
import { ReadOnlyMapViewer } from "./ReadOnlyMapViewer";

export { DashboardLayout, SidebarAccount, navEntries, activeEntryPath } from "./DashboardLayout";
export { MapListPage } from "./MapListPage";
export type { MapListConfig } from "./MapListPage";
export { LibraryPage, DOC_TO_MAP_ACTION } from "./LibraryPage";
export { RecycleBinPage } from "./RecycleBinPage";
export { ClearRecycleBinDialog } from "./ClearRecycleBinDialog";
export { TagsPage } from "./TagsPage";
export { MapCard } from "./MapCard";
export { CorruptMapCard } from "./CorruptMapCard";
export { PaginationBar } from "./PaginationBar";
export { ReadOnlyMapViewer } from "./ReadOnlyMapViewer";
export { ShareDialog } from "./ShareDialog";
export * from "./snapshots";
export { LIST_PAGE_SIZE, pageItems, pageFromQuery } from "./pagination";

const TrashViewer = () => createElement(ReadOnlyMapViewer, { type: "trash" });
const ShareViewer = () => createElement(ReadOnlyMapViewer, { type: "share" });

export const feature: Feature = {
  pages: [
    { path: "/maps", component: LibraryPage, frame: "dashboard" },
    { path: "/tags", component: TagsPage, frame: "dashboard" },
    { path: "/recycle-bin", component: RecycleBinPage, frame: "dashboard" },
    { path: "/trash", component: TrashViewer, frame: "root" },
    { path: "/share", component: ShareViewer, frame: "root" },
  ],
  setup: () => registerDashboardFrame(DashboardLayout),
};
