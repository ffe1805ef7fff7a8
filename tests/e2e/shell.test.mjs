// The desktop shell end to end: the real program under the X display, driven through its web view.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { desktopAvailable, fakeBrowser, runZentrove, startDesktop, tempProfile } from "./harness.mjs";

const skip = desktopAvailable() ?? false;

describe("desktop shell", { skip, timeout: 120000 }, () => {
  let profile;
  let app;
  let opened;

  before(async () => {
    profile = tempProfile();
    opened = fakeBrowser(profile);
    app = await startDesktop(profile);
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });

  test("opens the window main on the embedded page shell", async () => {
    // The address the document was loaded from: the page's router moves on to its first page at once.
    const page = await app.execute(
      `return { loaded: performance.getEntriesByType("navigation")[0]?.name ?? null, title: document.title,
                secure: window.isSecureContext, origin: location.origin };`,
    );
    assert.equal(page.loaded, "zentrove-app://localhost/index.html");
    assert.equal(page.title, "Zentrove");
    assert.equal(page.secure, true);
    const rect = await app.command("GET", "/window/rect");
    assert.equal(rect.width, 1024);
    assert.equal(rect.height, 768);
    await app.waitFor(
      () => app.execute(`return (document.getElementById("zentrove-app")?.innerText ?? "").trim().length > 0;`),
      { what: "the interface to render text" },
    );
    // The page shell's own address is the start: it shows the library.
    await app.waitFor(() => app.execute(`return location.href === "zentrove-app://localhost/maps";`), { what: "the start page /maps" });
    const shot = await app.screenshot("shell-window");
    assert.ok(shot.endsWith(".png"));
  });

  test("the page runs core commands and gets their answers and errors unchanged", async () => {
    assert.deepEqual(await app.invoke("get_storage_path"), { ok: null });
    assert.deepEqual(await app.invoke("no_such_command"), { error: "Command no_such_command not found" });
    // confirm() is not granted to the window: refused, and no dialog shows.
    assert.deepEqual(
      await app.executeAsync(`const done = arguments[0];
        Promise.resolve(window.confirm("sure?")).then((ok) => done({ ok }), (error) => done({ error }));`),
      { error: "Command plugin:dialog|confirm not allowed by ACL" },
    );
  });

  test("pages are sent with the content-security policy", async () => {
    const csp = await app.executeAsync(`const done = arguments[0];
      fetch("/library").then((r) => r.text().then((t) => done({ status: r.status,
        csp: r.headers.get("content-security-policy"), shell: t.includes('id="zentrove-app"') })),
        (e) => done({ error: String(e) }));`);
    assert.equal(csp.status, 200);
    assert.equal(csp.shell, true, "a route of the interface loads the page shell");
    assert.match(csp.csp, /(^|; )style-src 'self' 'unsafe-inline' https: http:(;|$)/);
    assert.match(csp.csp, /(^|; )script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval' ipc: http:\/\/ipc\.localhost/);
    assert.doesNotMatch(csp.csp, /connect-src/);
  });

  test("links to other addresses open in the browser; the window stays on the interface", async () => {
    await app.execute(`const a = document.createElement("a");
      a.href = "https://example.org/page?x=1"; a.textContent = "out"; document.body.append(a); a.click(); a.remove(); return null;`);
    await app.waitFor(async () => opened().length > 0, { what: "the link in the browser" });
    assert.deepEqual(opened(), ["https://example.org/page?x=1"]);
    assert.match(await app.execute(`return location.href;`), /^zentrove-app:\/\/localhost\//);
    // A script's navigation to a file is refused outright.
    await app.execute(`location.href = "file:///etc/hostname"; return null;`);
    await new Promise((r) => setTimeout(r, 500));
    assert.match(await app.execute(`return location.href;`), /^zentrove-app:\/\/localhost\//);
    assert.deepEqual(opened(), ["https://example.org/page?x=1"]);
  });

  test("a second launch hands its link over, exits 0 at once and opens no window", async () => {
    await app.recordEvent("deep-link://new-url");
    const link = "zentrove://login?token=x";
    const second = await runZentrove([link], profile.env);
    assert.equal(second.code, 0, second.stderr);
    // "At once": well under the time a started window would live; generous, since a loaded machine is slow to start any process.
    assert.ok(second.ms < 5000, `the hand-over took ${second.ms} ms`);
    assert.equal(second.stdout, "", "a second launch writes nothing");
    const got = await app.waitFor(async () => {
      const events = await app.events("deep-link://new-url");
      return events.length ? events : null;
    }, { what: "deep-link://new-url" });
    assert.deepEqual(got, [[link]]);
    const visible = await app.execute(`return document.visibilityState;`);
    assert.equal(visible, "visible");
  });

  test("a launch that hands over leaves the running program's log where it writes", async () => {
    const { appendFileSync, readdirSync, readFileSync, statSync } = await import("node:fs");
    const path = await import("node:path");
    // Past the size that a start rotates: only the running program's next start may do that.
    const size = statSync(profile.logFile).size;
    if (size <= 40000) appendFileSync(profile.logFile, "x".repeat(40001 - size) + "\n");
    const grown = statSync(profile.logFile).size;
    const second = await runZentrove(["zentrove://login?token=y"], profile.env);
    assert.equal(second.code, 0, second.stderr);
    const folder = path.dirname(profile.logFile);
    assert.deepEqual(readdirSync(folder), ["Zentrove.log"], "the hand-over rotated the running program's log");
    assert.ok(statSync(profile.logFile).size >= grown);
    assert.deepEqual(await app.invoke("plugin:log|log", { level: 4, message: "after the hand-over" }), { ok: null });
    await app.waitFor(async () => readFileSync(profile.logFile, "utf8").includes("[webview][WARN] after the hand-over"), {
      what: "the running program's record in Zentrove.log",
    });
  });

  test("an argument containing | arrives whole", async () => {
    await app.recordEvent("deep-link://new-url");
    const before = (await app.events("deep-link://new-url")).length;
    const link = "zentrove://open?path=a|b|c";
    const second = await runZentrove([link], profile.env);
    assert.equal(second.code, 0, second.stderr);
    const got = await app.waitFor(async () => {
      const events = await app.events("deep-link://new-url");
      return events.length > before ? events : null;
    }, { what: "the second hand-over" });
    assert.deepEqual(got.at(-1), [link]);
  });
});

describe("exit codes", { skip, timeout: 60000 }, () => {
  test("a configuration folder that cannot take the link scheme costs the links only: the editor starts", async () => {
    const profile = tempProfile();
    let session;
    try {
      // A file where the configuration folder belongs: the link scheme's default cannot be written.
      const { readFileSync, writeFileSync } = await import("node:fs");
      writeFileSync(profile.env.XDG_CONFIG_HOME, "not a folder");
      session = await startDesktop(profile);
      assert.deepEqual(await session.invoke("get_storage_path"), { ok: null });
      await session.waitFor(() => session.execute(`return location.href === "zentrove-app://localhost/maps";`), {
        what: "the library",
      });
      assert.match(readFileSync(profile.logFile, "utf8"), /\[app_lib\]\[WARN\] Failed to register the link scheme: could not create /);
      assert.equal(readFileSync(profile.env.XDG_CONFIG_HOME, "utf8"), "not a folder");
    } finally {
      await session?.close();
      profile.cleanup();
    }
  });

  test("without a display the build fails with 101 and says so", async () => {
    const profile = tempProfile();
    try {
      const r = await runZentrove([], { ...profile.env, DISPLAY: "", WAYLAND_DISPLAY: "" });
      assert.equal(r.code, 101);
      assert.match(r.stderr, /running the application failed/);
    } finally {
      profile.cleanup();
    }
  });
});

describe("web view profile", { skip, timeout: 120000 }, () => {
  test("web storage persists from one run to the next in the fixed profile folder", async () => {
    const profile = tempProfile();
    try {
      let app = await startDesktop(profile);
      await app.execute(`localStorage.setItem("zt-e2e", "kept"); return true;`);
      await app.close();
      app = await startDesktop(profile);
      const value = await app.execute(`return localStorage.getItem("zt-e2e");`);
      await app.close();
      assert.equal(value, "kept");
    } finally {
      profile.cleanup();
    }
  });
});
