//! Start-up: data folder, folders, language, application data folder, secrets, document guards,
//! then `App` in the root element. Each step waits for the one before.

import { createRoot, type Root } from "react-dom/client";
import { ensureLibraryFolders, getAppDataDir, initStoragePath, setAppDataDir } from "@app/library/paths";
import { loadSecretSettings } from "@app/stores/userSettings";
import { initTranslations } from "./i18n";
import { installDocumentListeners } from "./documentListeners";
import { App } from "./App";

/** Runs the start-up sequence and renders the interface into "zentrove-app". */
export async function bootstrap(): Promise<Root> {
  await initStoragePath();
  await ensureLibraryFolders();
  await initTranslations();
  setAppDataDir(await getAppDataDir());
  await loadSecretSettings();
  installDocumentListeners();
  const element = document.getElementById("zentrove-app");
  if (!element) throw new Error('The page has no element "zentrove-app"');
  const root = createRoot(element);
  // No strict mode: its doubled effects would start the root's services twice.
  root.render(<App />);
  return root;
}
