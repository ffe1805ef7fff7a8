//! The settings feature: the page of "/settings" and the synchronisation at start.
export { SettingsPage } from "./SettingsPage";
export { settingsSections, sectionElementId } from "./sections";
export { autoSyncAtStart, runS3Sync, syncWithProgressToast, testS3Connection } from "./s3Sync";
export type { S3Config, SyncProgress, SyncResult } from "./s3Sync";
