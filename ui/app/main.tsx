//! The interface's entry: installs the core channel, then runs the start-up.

import "@assets/styles/app.css";
import { setTransport, type Transport } from "./shell/index";
import type { FakeShellOptions } from "./shell/fake/FakeShell";
import { bootstrap } from "./start/bootstrap";
import { registerFeature, type Feature } from "./start/registry";
import { errorMessage } from "./start/errors";
import { registerAgentBridge } from "./agent";
import { registerMapFonts } from "./fonts/register";
import { registerImportExport } from "./io/register";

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

const isTransport = (v: unknown): v is Transport => !!v && typeof (v as Transport).invoke === "function";

async function installTransport(): Promise<void> {
  const real = Object.values(realModules)[0];
  // Only builds other than the production one carry the fake core (the browser tests build one).
  if (import.meta.env.MODE !== "production" && (window.__ZENTROVE_FAKE_SHELL__ || !real)) {
    const { installFakeShell } = await import("./shell/fake/FakeShell");
    window.__zentroveFakeShell = installFakeShell(window.__ZENTROVE_FAKE_SHELL__ ?? {});
    return;
  }
  if (!real) return;
  if (typeof real.installRealTransport === "function") {
    await (real.installRealTransport as () => unknown)();
    return;
  }
  for (const value of Object.values(real)) {
    if (isTransport(value)) return setTransport(value);
  }
  for (const [name, value] of Object.entries(real)) {
    if (typeof value === "function" && /^create\w*Transport$/.test(name)) {
      const made = await (value as () => unknown)();
      if (isTransport(made)) return setTransport(made);
    }
  }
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

installTransport()
  .then(() => registerFeatures())
  .then(() => bootstrap())
  .catch(showStartFailure);
