// The harness's lookup of the program's X window among stray shown windows of like names: xdotool
// matches names without regard to case, and a drag leaves shown 1×1 windows named "zentrove". The
// lookup, and the page origin and keyboard focus built on it, must answer the program's main window.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { buildXHelper, desktopAvailable, focusWindow, hasCommand, pageOrigin, startEditorDesktop, tempProfile, zentroveWindow } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xdotool", ["version"]) ? null : "no xdotool to look the windows up");
const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 15000 }).trim();

/** Starts a stray 1×1 window titled `title` at the bottom of the stack; answers the process and its window. */
function strayWindow(helper, title) {
  const child = spawn(helper, [title], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ child, win: out.trim() });
    });
    child.once("exit", (code) => reject(new Error(`the stray window's helper ended (${code})`)));
  });
}

describe("the program's window among stray windows of like names", { skip: skip ?? false }, () => {
  let profile, session, helper;
  const strays = [];

  before(async () => {
    profile = tempProfile();
    helper = buildXHelper(profile.root, "xstray.c");
    session = await startEditorDesktop(profile);
  });

  after(async () => {
    for (const { child } of strays) child.kill();
    await session?.close();
    profile?.cleanup();
  });

  test("the lookup, the page origin and the focus answer the main window, titled Zentrove and as large as the page", async () => {
    // Met first by a name search: below the program's window, one named in small letters and one
    // with the very title but of no size.
    for (const title of ["zentrove", "Zentrove"]) strays.push(await strayWindow(helper, title));
    const listed = xdotool("search", "--onlyvisible", "--name", "^Zentrove$").split("\n");
    assert.ok(strays.every(({ win }) => listed.indexOf(win) >= 0 && listed.indexOf(win) < listed.length - 1), "the strays come before the main window in a name search");

    const win = zentroveWindow();
    assert.ok(!strays.some((s) => s.win === win), "a stray window was picked");
    assert.equal(xdotool("getwindowname", win), "Zentrove");
    const inner = await session.execute(`return { w: innerWidth, h: innerHeight };`);
    const size = xdotool("getwindowgeometry", "--shell", win);
    assert.ok(Number(/WIDTH=(\d+)/.exec(size)[1]) >= inner.w && Number(/HEIGHT=(\d+)/.exec(size)[1]) >= inner.h, `the window holds the page: ${size}`);

    const origin = await pageOrigin(session);
    assert.equal(origin.win, win);
    assert.ok(origin.x >= 0 && origin.y >= 0, `the page's origin on the screen: ${origin.x}, ${origin.y}`);
    assert.equal(focusWindow(), win);
    assert.equal(xdotool("getwindowfocus"), win);
  });
});
