// Closing the real window over unsaved changes: the window manager's close request reaches the
// editor, which keeps the window and asks the native question. The test runs on an X display of
// its own with a window manager (openbox), so that a close request can be sent as a desktop
// sends it (wmctrl), without touching the display other tests share.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { closeDialogs, desktopAvailable, freePort, screenshotDir, startDesktop, tempProfile } from "./harness.mjs";

const has = (bin) => {
  try {
    execFileSync("sh", ["-c", `command -v ${bin}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
};
const missing = ["Xvfb", "openbox", "wmctrl"].filter((b) => !has(b));
const skip = desktopAvailable() ?? (missing.length ? `missing ${missing.join(", ")} (bash scripts/setup.sh)` : null);
const KEY = { Tab: "\uE004", Enter: "\uE007" };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("closing the window over unsaved changes", { skip: skip ?? false }, () => {
  let profile, session, display, xvfb, wm;

  before(async () => {
    let n = 700 + Math.floor(Math.random() * 200);
    while (existsSync(`/tmp/.X${n}-lock`)) n += 1;
    display = `:${n}`;
    xvfb = spawn("Xvfb", [display, "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-r"], { stdio: "ignore" });
    for (let i = 0; !existsSync(`/tmp/.X11-unix/X${n}`); i++) {
      if (i > 100) throw new Error(`no X display ${display}`);
      await sleep(50);
    }
    wm = spawn("openbox", ["--sm-disable"], { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
    for (let i = 0; ; i++) {
      try {
        if (execFileSync("wmctrl", ["-m"], { env: { ...process.env, DISPLAY: display } }).toString().includes("Openbox")) break;
      } catch {
        // not managing yet
      }
      if (i > 100) throw new Error("the window manager did not start");
      await sleep(50);
    }
    profile = tempProfile();
    session = await startDesktop(profile, { extraEnv: { DISPLAY: display, ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
    await session.waitForInterface();
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
    wm?.kill("SIGTERM");
    xvfb?.kill("SIGTERM");
  });

  const x = (cmd, args) => execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display } }).toString();
  /** The managed windows: {id, title}. */
  // wmctrl lists the windows, then reads each one's title: a window destroyed in between fails the
  // whole call with BadWindow, so a listing taken while one closes is taken again.
  const listing = () => {
    for (let i = 0; ; i++) {
      try {
        return x("wmctrl", ["-l"]);
      } catch (error) {
        if (i >= 20 || !String(error.stderr ?? error.message).includes("BadWindow")) throw error;
        execFileSync("sleep", ["0.05"]);
      }
    }
  };
  const windows = () =>
    listing()
      .split("\n")
      .filter(Boolean)
      .map((line) => {
        const [id, , , ...title] = line.split(/\s+/);
        return { id, title: title.join(" ") };
      });
  const keys = (...seq) => {
    const actions = [];
    for (const k of seq) for (const ch of k) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
    return session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  };
  const screen = (name) => {
    mkdirSync(screenshotDir, { recursive: true });
    const file = path.join(screenshotDir, `${name}.png`);
    x("import", ["-window", "root", file]);
    return file;
  };

  test("a close request with unsaved changes asks the native question; Cancel keeps the window and the changes", async () => {
    await session.execute(`history.pushState({}, "", "/edit?id=1765800000000-c105ed00"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    await session.waitFor(() => session.execute(`return document.querySelectorAll("#map .zt-tpc").length === 1;`), { what: "the new map" });
    await sleep(700);
    await closeDialogs(session);
    const root = await session.command("POST", "/element", { using: "css selector", value: "#map .zt-tpc" });
    await session.command("POST", `/element/${Object.values(root)[0]}/click`, {});
    await keys(KEY.Tab);
    await sleep(200);
    await keys("Not saved yet", KEY.Enter);
    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "unsaved changes" });

    const main = await session.waitFor(() => windows().find((w) => w.title.startsWith("Zentrove")), { what: "the main window" });
    x("wmctrl", ["-i", "-c", main.id]);
    const question = await session.waitFor(() => windows().find((w) => w.title === "Zentrove App" && w.id !== main.id), { what: "the native question" });
    // Past the shell's own wait for the page's answer, the window is still there and its page alive.
    await sleep(3500);
    assert.ok(windows().some((w) => w.id === main.id));
    assert.equal(await session.execute("return document.readyState;"), "complete");
    screen("editor-close-question");

    // Closing the question answers Cancel: the window stays, with the map still unsaved.
    x("wmctrl", ["-i", "-c", question.id]);
    await session.waitFor(() => !windows().some((w) => w.id === question.id), { what: "the question to go" });
    await sleep(500);
    assert.ok(windows().some((w) => w.id === main.id));
    assert.equal(await session.saveState(), "unsaved");
    const topics = (await session.topics()).sort();
    assert.deepEqual(topics, ["New Mind Map", "Not saved yet"]);
  });

  test("once saved, a close request closes the window without a question", async () => {
    const main = windows().find((w) => w.title.startsWith("Zentrove"));
    await session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "s" }, { type: "keyUp", value: "s" }, { type: "keyUp", value: "\uE009" }] }] });
    await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the save" });
    x("wmctrl", ["-i", "-c", main.id]);
    await session.waitFor(() => !windows().some((w) => w.id === main.id), { what: "the window to close" });
    assert.ok(!windows().some((w) => w.title === "Zentrove App"));
  });
});
