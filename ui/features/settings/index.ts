//! The settings feature: the page of "/settings" and the synchronisation at start.

import type { Feature } from "@app/start/registry";
import { SettingsPage } from "./SettingsPage";
import { autoSyncAtStart } from "./s3Sync";

export { SettingsPage } from "./SettingsPage";
export { settingsSections, sectionElementId, registerSettingsSectionContent, settingsSectionContent } from "./sections";
export type { SettingsSectionId, SettingsSectionInfo } from "./sections";
export { UserAvatar, initialsOf } from "./UserAvatar";
export { autoSyncAtStart, runS3Sync, syncWithProgressToast, testS3Connection } from "./s3Sync";
export type { S3Config, SyncProgress, SyncResult } from "./s3Sync";

export const feature: Feature = {
  pages: [{ path: "/settings", component: SettingsPage, frame: "dashboard" }],
  services: { startS3AutoSync: autoSyncAtStart },
};
