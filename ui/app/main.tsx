//! The interface's entry: installs the core channel, then runs the start-up.

import "@assets/styles/app.css";
import type { FakeShellOptions } from "./shell/fake/FakeShell";
import { bootstrap } from "./start/bootstrap";
import { registerFeature, type Feature } from "./start/registry";
import { errorMessage } from "./start/errors";
import { registerAgentBridge } from "./agent";
import { registerMapFonts } from "./fonts/register";
import { registerImportExport } from "./io/register";
import { registerEditorPanels } from "./panels/register";

declare global {
  interface Window {
    /** Set by browser tests before the page loads: run on the in-page fake core with these options. */
    __ZENTROVE_FAKE_SHELL__?: FakeShellOptions;
    /** The fake core of a development page, for tests to drive. */
    __zentroveFakeShell?: unknown;
  }
}

// Every feature plugs its pages, overlays, services and actions in before the first draw.
const featureModules = import.meta.glob<Record<string, unknown>>("../features/*/index.{ts,tsx}", { eager: true });

function registerFeatures(): void {
  for (const [path, module] of Object.entries(featureModules)) {
    try {
      if (module.feature && typeof module.feature === "object") registerFeature(module.feature as Feature);
      else if (typeof module.register === "function") (module.register as () => void)();
    } catch (error) {
      // One broken feature must not keep the rest of the program from starting.
      console.error(`Feature ${path} failed to register`, error);
    }
  }
}

// The desktop channel lives in its own module; a build without it has nothing here.
const realModules = import.meta.glob<Record<string, unknown>>("./shell/real.ts", { eager: true });

/** The desktop window's channel when the page runs inside it. */
function installDesktopTransport(): boolean {
  const real = Object.values(realModules)[0];
  return typeof real?.installRealTransport === "function" && (real.installRealTransport as () => boolean)() === true;
}

async function installTransport(): Promise<void> {
  // Only builds other than the production one carry the fake core: the browser tests ask for it,
  // and a development page opened in a plain browser (no desktop channel) runs on it.
  const development = import.meta.env.MODE !== "production";
  if (!(development && window.__ZENTROVE_FAKE_SHELL__) && installDesktopTransport()) return;
  if (development) {
    const { installFakeShell } = await import("./shell/fake/FakeShell");
    window.__zentroveFakeShell = installFakeShell(window.__ZENTROVE_FAKE_SHELL__ ?? {});
    return;
  }
  throw new Error("This page runs inside the Zentrove window only: the desktop channel is missing.");
}

function showStartFailure(error: unknown): void {
  console.error("Start-up failed", error);
  const root = document.getElementById("zentrove-app");
  if (!root) return;
  const box = document.createElement("div");
  box.setAttribute("role", "alert");
  box.style.cssText = "margin:auto;max-width:36rem;padding:2rem;font-family:system-ui,sans-serif;text-align:center";
  const title = document.createElement("h1");
  title.textContent = "Zentrove could not start";
  title.style.cssText = "font-size:1.25rem;font-weight:600;margin-bottom:.75rem";
  const message = document.createElement("p");
  message.textContent = errorMessage(error);
  box.append(title, message);
  root.replaceChildren(box);
}

registerAgentBridge();
registerMapFonts();
registerImportExport();
registerEditorPanels();

installTransport()
  .then(() => registerFeatures())
  .then(() => bootstrap())
  .catch(showStartFailure);
