//! Start-up: the data folder, the language and the application data folder at once, then the data
//! folder's folders; document guards, then `App` in the root element. The secret settings are read
//! meanwhile: the first screen shows none of them, and the services that use them wait for them.
//! The interface's font stack loses the families the system lacks before the first screen draws.

import { createRoot, type Root } from "react-dom/client";
import { ensureLibraryFolders, getAppDataDir, initStoragePath, setAppDataDir } from "@app/library/paths";
import { loadSecretSettings } from "@app/stores/userSettings";
import { initTranslations } from "./i18n";
import { installDocumentListeners } from "./documentListeners";
import { narrowInterfaceFonts } from "./fontStack";
import { App, enterStartRoute } from "./App";

/** Runs the start-up sequence and renders the interface into "zentrove-app". */
export async function bootstrap(): Promise<Root> {
  const storagePath = initStoragePath();
  // The credential store may take tens of milliseconds to answer; the readers wait for it instead.
  loadSecretSettings().catch((error) => console.error("Failed to read the secret settings", error));
  const appDataDir = getAppDataDir();
  const translations = initTranslations();
  const fonts = narrowInterfaceFonts();
  await storagePath;
  await Promise.all([ensureLibraryFolders(), translations, appDataDir, fonts]);
  setAppDataDir(await appDataDir);
  installDocumentListeners();
  const element = document.getElementById("zentrove-app");
  if (!element) throw new Error('The page has no element "zentrove-app"');
  const root = createRoot(element);
  enterStartRoute();
  // No strict mode: its doubled effects would start the root's services twice.
  root.render(<App />);
  return root;
}
