// How the window's web view paints on a display whose GL the processor draws (an X server without
// a GPU, as Xvfb always is): on the processor, not through its GPU painting threads, which crashed
// inside the software driver during adds on large maps. A choice the user made stays theirs.

import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { after, describe, test } from "node:test";

import { desktopAvailable, startEditorDesktop, tempProfile, webProcessOf } from "./harness.mjs";

const skip = desktopAvailable() ?? false;

/** The web process's variable `name` and the names of its threads, counted. */
function webProcess(home, name) {
  const pid = webProcessOf(home);
  if (!pid) return null;
  const env = readFileSync(`/proc/${pid}/environ`, "latin1").split("\0");
  const value = env.find((e) => e.startsWith(`${name}=`))?.slice(name.length + 1) ?? null;
  const threads = {};
  for (const t of readdirSync(`/proc/${pid}/task`)) {
    try {
      const comm = readFileSync(`/proc/${pid}/task/${t}/comm`, "utf8").trim();
      threads[comm] = (threads[comm] ?? 0) + 1;
    } catch {
      // the thread ended meanwhile
    }
  }
  return { value, threads };
}

const VAR = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

describe("the web view's painting on a software GL", { skip, timeout: 120000 }, () => {
  const sessions = [];
  after(async () => {
    for (const { app, profile } of sessions) {
      await app?.close();
      profile.cleanup();
    }
  });

  const open = async (extraEnv = {}) => {
    const profile = tempProfile();
    delete profile.env[VAR];
    const app = await startEditorDesktop(profile, { extraEnv, timeoutMs: 30000 });
    sessions.push({ app, profile });
    // Painted at least once: the library and its cards are on screen.
    await app.waitFor(() => app.execute(`return document.querySelectorAll("button, [role=button]").length > 0;`), { what: "the page drawn" });
    return { app, profile };
  };

  test("paints on the processor, with no GPU painting thread", async () => {
    const { app, profile } = await open();
    const seen = await app.waitFor(() => {
      const p = webProcess(profile.env.HOME, VAR);
      return p && (p.threads.SkiaCPUWorker ?? 0) > 0 ? p : null;
    }, { what: "the web process's painting threads" });
    assert.equal(seen.value, "1");
    assert.equal(seen.threads.SkiaGPUWorker ?? 0, 0, JSON.stringify(seen.threads));
    await app.screenshot("web-painting-cpu");
  });

  test("keeps the choice the user made in the environment", async () => {
    const { app, profile } = await open({ [VAR]: "0" });
    // Their choice reaches the web process as it was, and with it the GPU painting threads.
    const seen = await app.waitFor(() => {
      const p = webProcess(profile.env.HOME, VAR);
      return p && (p.threads.SkiaGPUWorker ?? 0) > 0 ? p : null;
    }, { what: "the web process's GPU painting threads" });
    assert.equal(seen.value, "0");
    await app.screenshot("web-painting-gpu");
  });
});
