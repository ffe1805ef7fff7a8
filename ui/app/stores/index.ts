//! The interface's shared stores.
export { useEditorStateStore, getEditorInstance, waitForEditor } from "./editorState";
export type { EditorState, EngineInstance } from "./editorState";
export { useUserSettingsStore, loadSecretSettings, defaultUserSettings, aiModelSecretKey, secretFields } from "./userSettings";
export type { AiModel, UserSettingsState } from "./userSettings";
export { useUserInfoStore, emptyUserInfo, SESSION_TOKEN_KEY } from "./userInfo";
export type { UserInfo, UserInfoState, SessionState } from "./userInfo";
export { useSearchResultsStore } from "./searchResults";
export { useExportRunStore, claimExportRun } from "./exportRun";
export type { ExportRunState } from "./exportRun";
export type { SearchResultsState } from "./searchResults";
