// Desktop end-to-end harness: starts the real build/zentrove under the X display with a private
// HOME and XDG folders, drives its web view through WebKitWebDriver, and takes screenshots.
// Later scenarios import `startDesktop`, `tempProfile` and `runZentrove` from here.

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, existsSync, chmodSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
/** The program under test: $ZT_BUILD_DIR/zentrove (default build/zentrove). */
export const zentroveBinary = path.resolve(repoRoot, process.env.ZT_BUILD_DIR ?? "build", "zentrove");
export const webDriverBinary = "/usr/bin/WebKitWebDriver";
/** Where screenshots go: tests/out/e2e when the test runner made tests/out, else a temporary folder. */
export const screenshotDir = existsSync(path.join(repoRoot, "tests/out"))
  ? path.join(repoRoot, "tests/out/e2e")
  : path.join(tmpdir(), "zentrove-e2e-shots");

/** Whether desktop tests can run here: a display and the built program. */
export function desktopAvailable() {
  if (!process.env.DISPLAY) return "no X display ($DISPLAY unset)";
  if (!existsSync(zentroveBinary)) return `no program at ${zentroveBinary}`;
  if (!existsSync(webDriverBinary)) return `no ${webDriverBinary}`;
  return null;
}

/** Whether a command of this name runs here (`args` is a harmless call of it). */
export function hasCommand(command, args = ["--version"]) {
  try {
    execFileSync(command, args, { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** A private HOME with XDG folders and a private runtime folder; `cleanup()` removes it. */
export function tempProfile() {
  const root = mkdtempSync(path.join(tmpdir(), "zt-e2e-"));
  const run = path.join(root, "run");
  mkdirSync(run, { mode: 0o700 });
  chmodSync(run, 0o700);
  const env = {
    ...process.env,
    HOME: root,
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_STATE_HOME: path.join(root, "state"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_RUNTIME_DIR: run,
  };
  return {
    root,
    env,
    appData: path.join(root, "data", "com.halvern.zentrove"),
    logFile: path.join(root, "state", "com.halvern.zentrove", "logs", "Zentrove.log"),
    cleanup: () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

/**
 * Writes the map `id` with `content` into the profile's maps folder, as the library stores it
 * (a record of id, times and content); answers the file's path.
 */
export function writeMapFile(profile, id, content, { createdAt = 1765800000000, updatedAt = createdAt } = {}) {
  const folder = path.join(profile.appData, "maps");
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, id);
  writeFileSync(file, JSON.stringify({ id, createdAt, updatedAt, content }, null, 2));
  return file;
}

/** Processes of `ownSecretService`: a program's end leaves them running. */
const profileServices = new Set();
// A profile that a test never removed must not leave its services behind.
process.on("exit", () => {
  for (const pid of profileServices) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
});

/**
 * Gives `profile` a session bus and an unlocked Secret Service of its own, so that its user sees no
 * secret another test stored (the run's keyring is shared by every file): a sign-in token left
 * there would make the program call the cloud. Every launch with the profile's env uses them;
 * `removeProfile` stops them. `startDesktop` asks for them at a profile's first start; the profile's
 * env names them at once, and the answer says when they are up.
 */
export function ownSecretService(profile) {
  // Without the daemons the run's own store (if any) is all there is.
  canOwnSecrets ??= hasCommand("dbus-daemon") && hasCommand("gnome-keyring-daemon");
  profile.ownSecrets ??= canOwnSecrets ? startSecretService(profile) : Promise.resolve();
  return profile.ownSecrets;
}
let canOwnSecrets = null;

function startSecretService(profile) {
  const address = `unix:path=${path.join(profile.env.XDG_RUNTIME_DIR, "bus")}`;
  const bus = spawn("dbus-daemon", ["--session", "--nofork", `--address=${address}`], { env: profile.env, stdio: "ignore" });
  const env = { ...profile.env, DBUS_SESSION_BUS_ADDRESS: address };
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  keyring.stdin.end("\n");
  bus.unref();
  keyring.unref();
  // They carry the profile's HOME, yet they belong to the profile, not to one run of the program.
  profileServices.add(bus.pid).add(keyring.pid);
  const stop = () => {
    keyring.kill("SIGTERM");
    bus.kill("SIGTERM");
    profileServices.delete(bus.pid);
    profileServices.delete(keyring.pid);
  };
  profile.env = env;
  const cleanup = profile.cleanup;
  profile.cleanup = () => {
    stop();
    cleanup();
  };
  const owned = () => {
    try {
      const reply = execFileSync(
        "dbus-send",
        [`--bus=${address}`, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
        { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] },
      );
      return /boolean true/.test(reply);
    } catch {
      return false;
    }
  };
  return (async () => {
    for (let i = 0; !owned(); i++) {
      if (i > 100 || keyring.exitCode !== null || bus.exitCode !== null) throw new Error("the profile's own Secret Service did not start");
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
}

/** Removes a test profile; the web view's helper processes may still write their caches a moment after the program ended. */
export async function removeProfile(profile) {
  for (let i = 0; ; i++) {
    try {
      return profile.cleanup();
    } catch (error) {
      if (i >= 30) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

/** Closes a dialog over the map (the first visit's shortcuts dialog) with Escape, as a person would. */
export async function closeDialogs(session) {
  // A busy machine can show a first-use dialog late, and a closing one fades out over the page:
  // done only once neither an open dialog nor an overlay was seen three looks in a row.
  let clear = 0;
  for (let i = 0; i < 40 && clear < 3; i++) {
    const seen = await session.execute(
      `return { open: !!document.querySelector('[role="dialog"]:not([data-state="closed"]), [role="alertdialog"]:not([data-state="closed"])'), any: !!document.querySelector('[role="dialog"], [role="alertdialog"], .zt-dialog-overlay') };`,
    );
    if (seen.open) {
      clear = 0;
      await session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });
    } else if (seen.any) clear = 0;
    else clear++;
    await new Promise((r) => setTimeout(r, 250));
  }
}

/**
 * Waits until a pointer at the middle of the element `selector` finds would reach it: the element is
 * shown and no dialog, overlay or fading frame lies over its middle (a modal dialog also keeps the
 * pointer from everything outside it). Answers that middle, a point of the page.
 */
export function reachablePoint(session, selector, { what = selector, timeoutMs = 10000 } = {}) {
  return session.waitFor(
    () =>
      session.execute(
        `const el = document.querySelector(arguments[0]);
         if (!el) return null;
         const r = el.getBoundingClientRect();
         const x = r.x + r.width / 2, y = r.y + r.height / 2;
         const top = r.width > 0 && r.height > 0 ? document.elementFromPoint(x, y) : null;
         return top && el.contains(top) ? { x: Math.round(x), y: Math.round(y) } : null;`,
        [selector],
      ),
    { what: `${what} to take a press`, timeoutMs },
  );
}

/** A real press through the driver at the middle of the element `selector` finds, once it is reachable (see `reachablePoint`). */
export async function pressWhenReachable(session, selector, options = {}) {
  const at = await reachablePoint(session, selector, options);
  return pressAt(session, at.x, at.y);
}

/**
 * Opens the map `id` in the editor and waits until `ready` answers truthy (by default: a topic is
 * shown; with `topics`, exactly that many). Then it takes the first visit's introduction off the
 * map as a user does: the shortcuts dialog that the editor opens by itself half a second into its
 * first visit is waited for, closed with Escape and waited out, and the first-use tutorial card is
 * closed with a press on its close button (unless `keepTutorial`). Whether the dialog is due is
 * read before the editor opens, from the flag the editor stores when it shows the dialog.
 */
export async function openMap(session, id, { ready, topics, keepTutorial = false, timeoutMs = 15000 } = {}) {
  // Counted in the page: a large map's texts need not travel through the driver at every look.
  if (topics !== undefined) ready ??= async () => (await session.execute(`return document.querySelectorAll("#map .zt-tpc").length;`)) === topics;
  const due = await session.execute(`
    const flag = (key, read) => { try { return read(localStorage.getItem(key)); } catch { return false; } };
    return {
      dialog: !flag("zentrove-editor-state", (v) => JSON.parse(v)?.state?.hasSeenShortcutsDialog === true),
      tutorial: !flag("zentrove-has-seen-tutorial", (v) => v === "true"),
    };`);
  await session.go(`/edit?id=${encodeURIComponent(id)}`);
  await session.waitFor(ready ?? (() => session.execute(`return !!document.querySelector("#map .zt-tpc");`)), { what: `the map ${id}`, timeoutMs });
  const dialog = '[data-testid="shortcuts-dialog"]';
  if (due.dialog) {
    await session.waitFor(() => session.execute(`return !!document.querySelector(arguments[0]);`, [dialog]), { what: "the first visit's shortcuts dialog", timeoutMs });
    await session.keys(KEY.Escape);
    await session.waitFor(() => session.execute(`return !document.querySelector(arguments[0]) && !document.querySelector(".zt-dialog-overlay");`, [dialog]), {
      what: "the shortcuts dialog closed",
      timeoutMs,
    });
  }
  if (due.tutorial && !keepTutorial) {
    const card = '[data-testid="first-use-tutorial"]';
    await pressWhenReachable(session, `${card} button[aria-label="Close"]`, { what: "the tutorial's close button", timeoutMs });
    await session.waitFor(() => session.execute(`return !document.querySelector(arguments[0]);`, [card]), { what: "the tutorial closed", timeoutMs });
  }
}

/**
 * Builds the X helper `source` (a C file of tests/e2e, with `libs` besides X11 and XTest) into
 * `folder`; answers its path, or throws the compiler's error.
 */
export function buildXHelper(folder, source, libs = []) {
  const out = path.join(folder, path.basename(source, ".c"));
  execFileSync("cc", ["-O1", "-o", out, path.join(repoRoot, "tests/e2e", source), ...libs, "-lX11", "-lXtst"], { stdio: "pipe" });
  return out;
}

/** A real press of the left mouse button at a point of the window, through the driver. */
export function pressAt(session, x, y) {
  return session.command("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
      },
    ],
  });
}

/** A real press at the middle of the element `selector` finds (the driver's own element click refuses some fixed controls). */
export async function pressElement(session, selector) {
  const at = await session.execute(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
    [selector],
  );
  if (!at) throw new Error(`nothing to press: ${selector}`);
  return pressAt(session, at.x, at.y);
}

/**
 * A press of the element whose trimmed text is `text`, the first `selector` finds (by the page's own
 * click); answers false when there is none.
 */
export function clickText(session, text, selector = "button, [role=tab]") {
  return session.execute(
    `const [t, s] = arguments;
     const el = [...document.querySelectorAll(s)].find((b) => b.textContent.trim() === t);
     if (!el) return false;
     el.click();
     return true;`,
    [text, selector],
  );
}

/** The driver's element id of the first element the CSS `selector` finds. */
export async function findElement(session, selector) {
  return Object.values(await session.command("POST", "/element", { using: "css selector", value: selector }))[0];
}

/** A click on the menu entry whose text is `text`: menus open on real pointer events, which the driver's own click sends. */
export async function clickMenuEntry(session, text) {
  const el = await session.command("POST", "/element", { using: "xpath", value: `//*[@role="menuitem"][normalize-space(.)="${text}"]` });
  await session.command("POST", `/element/${Object.values(el)[0]}/click`, {});
}

/** Opens the app menu and its Export submenu, and waits until the submenu lists `entry`. */
export async function openExportSubmenu(session, entry) {
  const hasEntry = (text) => session.execute(`return [...document.querySelectorAll("[role=menuitem]")].some((b) => b.textContent.trim() === arguments[0]);`, [text]);
  await session.command("POST", `/element/${await findElement(session, '[data-testid="top-menu"] [aria-label="Zentrove"]')}/click`, {});
  await session.waitFor(() => hasEntry("Export"), { what: "the app menu" });
  await clickMenuEntry(session, "Export");
  await session.waitFor(() => hasEntry(entry), { what: "the Export submenu" });
}

/** Opens the menu of the library card of `mapId` and picks the entry of `action`. */
export async function cardAction(session, mapId, action) {
  await session.execute(
    `const card = document.querySelector('[data-map-id="' + arguments[0] + '"] [data-testid="card-menu"]');
     if (!card) throw new Error("no card " + arguments[0]);
     card.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse" }));
     return true;`,
    [mapId],
  );
  const entry = `[data-action="${action}"]`;
  await session.waitFor(() => session.execute(`return document.querySelector(arguments[0]) !== null;`, [entry]), { what: `the ${action} entry` });
  await session.execute(`const el = document.querySelector(arguments[0]); if (!el) throw new Error("nothing at " + arguments[0]); el.click(); return true;`, [entry]);
}

/** A desktop "browser" for http links that only writes down what it was asked to open. */
export function fakeBrowser(profile) {
  const opened = path.join(profile.root, "opened-urls.txt");
  const script = path.join(profile.root, "fake-browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const apps = path.join(profile.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    path.join(apps, "zt-fake-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  mkdirSync(profile.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    path.join(profile.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=zt-fake-browser.desktop\nx-scheme-handler/https=zt-fake-browser.desktop\n",
  );
  return () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
}

/** A free loopback TCP port. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Waits until the program of `profile` has released its single-instance lock, so the next start
 * never hands over to it.
 */
export async function waitUntilEnded(profile) {
  const lock = path.join(profile.env.XDG_RUNTIME_DIR, "com.halvern.zentrove.lock");
  for (let i = 0; i < 200; i++) {
    if (!existsSync(lock)) return;
    try {
      execFileSync("flock", ["-n", lock, "true"]);
      return;
    } catch {
      await sleep(50);
    }
  }
  throw new Error("the program did not end");
}

/** Runs build/zentrove once with `args`; resolves {code, signal, stdout, stderr, ms}. Killed after `timeoutMs`. */
export async function runZentrove(args, env, { timeoutMs = 10000 } = {}) {
  // As startDesktop: never the default bridge port.
  if (!env.ZT_AGENT_BRIDGE_PORT) env = { ...env, ZT_AGENT_BRIDGE_PORT: String(await freePort()) };
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(zentroveBinary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr, ms: Date.now() - started });
    });
  });
}

/** A WebDriver session on a running zentrove. */
class DesktopSession {
  constructor(driver, base, id, home) {
    this.home = home;
    this.driver = driver;
    this.base = base;
    this.id = id;
  }

  async command(method, suffix, body) {
    const res = await fetch(`${this.base}/session/${this.id}${suffix}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`WebDriver ${method} ${suffix}: ${JSON.stringify(json.value ?? json)}`);
    return json.value;
  }

  /** Runs a synchronous script in the page; answers its return value. */
  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  /** Runs a script whose last argument is the callback that ends it. */
  executeAsync(script, args = []) {
    return this.command("POST", "/execute/async", { script, args });
  }

  /**
   * Invokes a command through the page's own channel, as the interface does.
   * Answers {ok: value} or {error: string}.
   */
  invoke(command, args = {}) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       // Byte answers come back as lists of numbers, so tests compare them as JSON.
       const plain = (v) => (v instanceof Uint8Array ? Array.from(v) : v);
       window.__ZENTROVE_IPC__.invoke(command, args).then((ok) => done({ ok: plain(ok) }), (error) => done({ error }));`,
      [command, args],
    );
  }

  /** Starts recording an event in the page; read it back with `events(name)`. */
  recordEvent(event) {
    return this.execute(
      `const [event] = arguments;
       window.__zt_events = window.__zt_events || {};
       window.__zt_events[event] = window.__zt_events[event] || [];
       window.__ZENTROVE_IPC__.listen(event, (p) => window.__zt_events[event].push(p));
       return true;`,
      [event],
    );
  }

  events(event) {
    return this.execute(`return (window.__zt_events || {})[arguments[0]] || [];`, [event]);
  }

  /**
   * Keeps the page's script busy for `ms` from the moment the next `event` from the core reaches
   * it, after the page's own listeners of it; answers at once. Meanwhile the page handles nothing
   * (later events, timers, the driver's scripts), as under a long-running script.
   */
  busyOnNextEvent(event, ms) {
    return this.execute(
      `const [event, ms] = arguments;
       const stop = window.__ZENTROVE_IPC__.listen(event, () => {
         stop();
         const end = performance.now() + ms;
         while (performance.now() < end);
       });
       return true;`,
      [event, ms],
    );
  }

  /** Moves the page's router to `to`, as a link inside the page would. */
  go(to) {
    return this.execute(`history.pushState({}, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate")); return true;`, [to]);
  }

  /**
   * Real key presses through the driver: a string types each of its characters, an array
   * (e.g. `[KEY.Control, "s"]`) holds its keys down together and lets go in reverse.
   */
  keys(...seq) {
    const actions = [];
    for (const k of seq) {
      if (Array.isArray(k)) {
        for (const m of k) actions.push({ type: "keyDown", value: m });
        for (const m of [...k].reverse()) actions.push({ type: "keyUp", value: m });
      } else {
        for (const ch of k) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
      }
    }
    return this.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  /** The driver's id of the first element found by `using` ("css selector", "xpath") and `value`. */
  async find(using, value) {
    return Object.values(await this.command("POST", "/element", { using, value }))[0];
  }

  /** The driver's own click on the element of a CSS selector. */
  async click(css) {
    return this.command("POST", `/element/${await this.find("css selector", css)}/click`, {});
  }

  /** The topics shown on the map, in document order. */
  topics() {
    return this.execute(`return [...document.querySelectorAll("#map .zt-tpc")].map((t) => t.textContent);`);
  }

  /** Waits until the interface has drawn into its root element. */
  waitForInterface({ what = "the interface", timeoutMs = 10000 } = {}) {
    return this.waitFor(() => this.execute(`return (document.getElementById("zentrove-app")?.childElementCount ?? 0) > 0;`), { what, timeoutMs });
  }

  /** The Save icon's state as the editor marks it ("unsaved", "clean", …); null where none is shown. */
  saveState() {
    return this.execute(`return document.querySelector('[data-testid="save-button"] svg')?.getAttribute("data-state") ?? null;`);
  }

  /** The texts of the toasts shown now. */
  toastTexts() {
    return this.execute(`return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent);`);
  }

  /** Waits until a toast shown contains `text`. */
  waitForToast(text, { what = `the toast "${text}"`, timeoutMs = 10000 } = {}) {
    return this.waitFor(async () => (await this.toastTexts()).some((t) => t.includes(text)), { what, timeoutMs });
  }

  /** Polls `fn` until it answers something truthy. */
  async waitFor(fn, { timeoutMs = 10000, stepMs = 100, what = "condition" } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const v = await fn();
      if (v) return v;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(stepMs);
    }
  }

  /** Waits until the page has loaded and the shell's channel is present. */
  waitForChannel() {
    return this.waitFor(
      () => this.execute(`return document.readyState === "complete" && !!window.__ZENTROVE_IPC__;`),
      // A first start on a busy machine spawns the web view's processes and builds its caches first.
      { what: "the page and its channel", timeoutMs: 30000 },
    );
  }

  /** Saves a PNG screenshot of the web view; answers its path. */
  async screenshot(name) {
    // Let the last change reach the screen: two animation frames, then a short settle.
    await this.executeAsync(`const done = arguments[0];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));`);
    const b64 = await this.command("GET", "/screenshot");
    mkdirSync(screenshotDir, { recursive: true });
    const file = path.join(screenshotDir, `${name}.png`);
    writeFileSync(file, Buffer.from(b64, "base64"));
    return file;
  }

  /** Ends the session (which ends the program) and the driver. */
  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" });
    } catch {
      // the driver may already be gone
    }
    await this.driver.stop();
    await endProgramsOf(this.home);
  }
}

/** The web process started with the profile's HOME, or null. */
export function webProcessOf(home) {
  for (const pid of processesOf(home)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) return String(pid);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

/** Processes started with HOME set to `home` (the program and its web view helpers). */
function processesOf(home) {
  const found = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const env = readFileSync(`/proc/${pid}/environ`, "latin1").split("\0");
      if (env.includes(`HOME=${home}`) && !profileServices.has(Number(pid))) found.push(Number(pid));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

/**
 * Waits for the program of a closed session to end; one the driver left behind is stopped, so a
 * later start never hands over to it and no test run leaves programs running.
 */
async function endProgramsOf(home, { graceMs = 5000 } = {}) {
  const deadline = Date.now() + graceMs;
  while (processesOf(home).length > 0 && Date.now() < deadline) await sleep(50);
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    const left = processesOf(home);
    if (left.length === 0) return;
    for (const pid of left) {
      try {
        process.kill(pid, signal);
      } catch {
        // already gone
      }
    }
    await sleep(500);
  }
}

/** WebDriver key codes of the keys the tests press. */
export const KEY = { Tab: "\uE004", Enter: "\uE007", Shift: "\uE008", Control: "\uE009", Escape: "\uE00C", Delete: "\uE017" };

/**
 * Starts the program for a test of the editor: the agent bridge on a free port of its own (another
 * program on this machine may hold the usual one), and waits until the interface has drawn.
 */
export async function startEditorDesktop(profile, { extraEnv = {}, timeoutMs = 10000 } = {}) {
  const session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(await freePort()), ...extraEnv } });
  await session.waitForInterface({ timeoutMs });
  return session;
}

/**
 * Marks the onboarding as finished ("hasSeenOnboarding" in the page's local storage) and reloads
 * the page once when it was not, so the dialog is gone before a test looks.
 */
export async function skipOnboarding(session) {
  const loadedFrom = await session.execute(`
    if (localStorage.getItem("hasSeenOnboarding") === "true") return null;
    localStorage.setItem("hasSeenOnboarding", "true");
    return performance.getEntriesByType("navigation")[0]?.name ?? location.href;`);
  if (loadedFrom === null) return;
  // From the address the document was loaded from, as the window opens it: by now the page's router
  // may have moved on to its first page, which a plain reload would load instead.
  await reloadPage(session, { url: loadedFrom });
}

/** Reloads the page (or loads `url` in its place) and waits for the new document and its channel. */
export async function reloadPage(session, { url = null } = {}) {
  // The reload comes after the script's answer: an unload before it fails the driver's call.
  await session.execute(
    `const [url] = arguments;
     window.__zt_reloading = true;
     setTimeout(() => (url === null ? location.reload() : location.replace(url)), 0);
     return true;`,
    [url],
  );
  // Wait until the old document is gone, then for the new one and its channel.
  await session.waitFor(() => session.execute(`return !window.__zt_reloading;`).catch(() => false), { what: "the reload" });
  await session.waitForChannel();
}

/** Sets auto-save on or off in the page's stored "user-settings" record, reloads and waits for the interface again. */
export async function setAutoSave(session, on) {
  await session.execute(
    `const s = JSON.parse(localStorage.getItem("user-settings") ?? '{"state":{},"version":0}');
     s.state.autoSaveEnabled = arguments[0];
     localStorage.setItem("user-settings", JSON.stringify(s));
     return true;`,
    [on],
  );
  await reloadPage(session);
  await session.waitForInterface();
}

/**
 * Makes the page's user a returning one of the editor (the first-visit shortcuts dialog and the
 * tutorial seen), reloads and waits for the interface again.
 */
export async function seenEditorIntroductions(session) {
  await session.execute(`localStorage.setItem("zentrove-has-seen-tutorial", "true");
    localStorage.setItem("zentrove-editor-state", JSON.stringify({ state: { nodeMenuCollapsed: false, useMiniMap: false, hasSeenShortcutsDialog: true }, version: 0 }));
    return true;`);
  await reloadPage(session);
  await session.waitForInterface({ what: "the interface again" });
}

/**
 * Starts the program for the export tests: in English, with the editor's introductions seen and the
 * driver's script timeout long enough for a large map's export.
 */
export async function startExportDesktop(profile) {
  const session = await startDesktop(profile, { extraEnv: { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" } });
  await session.waitForInterface();
  await seenEditorIntroductions(session);
  await session.command("POST", "/timeouts", { script: 120000 });
  return session;
}

/**
 * Starts WebKitWebDriver and through it build/zentrove (or `binary`) with `profile.env` (and `args`).
 * A fresh profile would greet every test with the first-launch onboarding, so unless `onboarding`
 * is set the page is marked as onboarded and reloaded once before the test sees it.
 */
export async function startDesktop(profile, { args = [], extraEnv = {}, onboarding = false, binary = zentroveBinary } = {}) {
  // Started beside the driver, which needs them only once it launches the program.
  const secrets = ownSecretService(profile);
  secrets.catch(() => undefined);
  // Every program a test starts serves its bridge on a port of its own: another program on the
  // machine (or a test beside this one) may hold the default. The profile keeps it across restarts.
  if (!profile.env.ZT_AGENT_BRIDGE_PORT) profile.env.ZT_AGENT_BRIDGE_PORT = String(await freePort());
  const port = await freePort();
  const env = { ...profile.env, ...extraEnv, ZT_WEBDRIVER: "1" };
  const child = spawn(webDriverBinary, [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  child.stdout.on("data", (d) => (log += d));
  child.stderr.on("data", (d) => (log += d));
  const driver = {
    log: () => log,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
        setTimeout(() => child.kill("SIGKILL"), 3000).unref();
      }),
  };
  const base = `http://127.0.0.1:${port}`;
  // The driver listens a moment after it starts.
  for (let i = 0; ; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      // not yet
    }
    if (i > 100) {
      await driver.stop();
      throw new Error(`WebKitWebDriver did not start:\n${log}`);
    }
    await sleep(50);
  }
  try {
    await secrets;
  } catch (error) {
    await driver.stop();
    throw error;
  }
  const res = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      },
    }),
  });
  const json = await res.json();
  if (!res.ok) {
    await driver.stop();
    throw new Error(`WebDriver session failed: ${JSON.stringify(json)}\n${log}`);
  }
  const session = new DesktopSession(driver, base, json.value.sessionId, profile.root);
  await session.waitForChannel();
  if (!onboarding) await skipOnboarding(session);
  return session;
}

/**
 * Page helpers over WebDriver scripts for the dashboard pages (settings, account): clicks by text or
 * selector, typing that runs the page's own change handling, and the toasts shown.
 */
export function pageHelpers(app) {
  /** Sets a form control's value through its prototype's setter, so the page's handlers see a user's change. */
  const setValue = (selector, value, prototype, event) =>
    app.execute(
      `const [s, v, proto, event] = arguments;
       const el = document.querySelector(s);
       if (!el) throw new Error("no field " + s);
       Object.getOwnPropertyDescriptor(window[proto].prototype, "value").set.call(el, v);
       el.dispatchEvent(new Event(event, { bubbles: true }));
       return true;`,
      [selector, value, prototype, event],
    );
  const page = {
    openSettings: async () => {
      await app.waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Pages"] a[href="/settings"]');`), { what: "the side bar", timeoutMs: 15000 });
      await app.execute(`document.querySelector('nav[aria-label="Pages"] a[href="/settings"]').click(); return true;`);
      await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="settings-page"]');`), { what: "the settings page" });
    },
    /** Clicks the button (or switch) whose text is `target`, or the element of a selector. */
    click: (target) =>
      app.execute(
        `const [t] = arguments;
         const el = t.startsWith("#") || t.startsWith("[") ? document.querySelector(t)
           : [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === t);
         if (!el) throw new Error("nothing to click: " + t);
         el.scrollIntoView({ block: "center" });
         el.click();
         return true;`,
        [target],
      ),
    /** Types into a text field as a user would. */
    fill: (selector, value) => setValue(selector, value, "HTMLInputElement", "input"),
    /** Picks an option of a native select. */
    select: (selector, value) => setValue(selector, value, "HTMLSelectElement", "change"),
    has: (selector) => app.execute(`return !!document.querySelector(arguments[0]);`, [selector]),
    text: (selector) => app.execute(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]),
    waitFor: (selector, what, timeoutMs = 15000) => app.waitFor(() => page.has(selector), { what, timeoutMs }),
    scrollTo: (selector) => app.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: "start" }); return true;`, [selector]),
    /** Records every toast title shown from now on (each once; a progress toast's titles one after another). */
    recordToasts: () =>
      app.execute(`
        window.__toasts = [];
        const seen = () => document.querySelectorAll("[data-sonner-toast] [data-title]").forEach((t) => {
          if (!window.__toasts.includes(t.textContent)) window.__toasts.push(t.textContent);
        });
        seen();
        new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
        return true;`),
    toasts: () => app.execute(`return window.__toasts ?? [];`),
    waitToast: (part, timeoutMs = 20000) =>
      app.waitFor(async () => (await page.toasts()).find((t) => t.includes(part)), { what: `the toast "${part}"`, timeoutMs }),
    /** Switches S3 synchronisation on and types its connection into the settings' form. */
    enterS3: async ({ endpoint, accessKey, secretKey, bucket }) => {
      await page.click("#settings-s3-enabled");
      await page.click("Configuration Details");
      await page.fill("#settings-s3Endpoint", endpoint);
      await page.fill("#settings-s3AccessKey", accessKey);
      await page.fill("#settings-s3SecretKey", secretKey);
      await page.fill("#settings-s3Bucket", bucket);
    },
    /** Logout from the account's profile dialog; waits until the token has left the Secret Service. */
    signOut: async () => {
      await page.click('[data-testid="account-row"]');
      await page.waitFor('[data-testid="account-profile-dialog"]', "the profile dialog");
      await page.click("Logout");
      await page.waitToast("Logout Success");
      await page.waitFor('[data-testid="account-signed-out"]', "the signed-out row");
      await app.waitFor(async () => (await app.invoke("get_secret", { key: "token" })).ok === null, { what: "the token to leave the Secret Service" });
    },
    /** Whether any key or value of the page's web storage contains `needle`. */
    webStorageHas: (needle) =>
      app.execute(
        `const all = [localStorage, sessionStorage].flatMap((s) => Object.keys(s).map((k) => k + "=" + s.getItem(k)));
         return all.some((v) => v.includes(arguments[0]));`,
        [needle],
      ),
  };
  return page;
}

/**
 * Where the page's point (0, 0) lies on the X screen, for real X pointer events at page points:
 * the web view fills the window's client area, whatever lies above or left of it allowed for.
 */
export async function pageOrigin(session) {
  const win = zentroveWindow();
  const geometry = Object.fromEntries(
    execFileSync("xdotool", ["getwindowgeometry", "--shell", win], { encoding: "utf8" })
      .trim()
      .split("\n")
      .map((l) => l.split("=")),
  );
  const inner = await session.execute(`return { w: innerWidth, h: innerHeight };`);
  return { win, x: Number(geometry.X) + Number(geometry.WIDTH) - inner.w, y: Number(geometry.Y) + Number(geometry.HEIGHT) - inner.h };
}

/** The title of the program's main window. */
const MAIN_TITLE = "Zentrove";

/** The size of an X window, or null once it is gone. */
function windowSize(win) {
  try {
    const shell = Object.fromEntries(
      execFileSync("xdotool", ["getwindowgeometry", "--shell", win], { encoding: "utf8", timeout: 5000 })
        .trim()
        .split("\n")
        .map((l) => l.split("=")),
    );
    return { width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
  } catch {
    return null;
  }
}

/** The exact title of an X window, or null once it is gone. */
function windowTitle(win) {
  try {
    return execFileSync("xdotool", ["getwindowname", win], { encoding: "utf8", timeout: 5000 }).replace(/\n$/, "");
  } catch {
    return null;
  }
}

/**
 * The shown windows titled exactly `title` that have a real size, largest first. xdotool matches
 * names without regard to case, and a drag leaves shown 1×1 windows named "zentrove": both are
 * sorted out here.
 */
function shownWindowsTitled(title) {
  let ids;
  try {
    ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8", timeout: 5000 }).trim().split("\n").filter(Boolean);
  } catch {
    return []; // none shown yet: xdotool answers with a failure
  }
  const found = [];
  for (const win of ids) {
    if (windowTitle(win) !== title) continue;
    const size = windowSize(win);
    if (size && size.width > 1 && size.height > 1) found.push({ win, area: size.width * size.height });
  }
  return found.sort((a, b) => b.area - a.area).map((f) => f.win);
}

/**
 * The X window of the program under test: its main window, shown, titled exactly "Zentrove" and of a
 * real size, once it is shown (within `timeoutMs`).
 */
export function zentroveWindow({ timeoutMs = 15000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const [win] = shownWindowsTitled(MAIN_TITLE);
    if (win) return win;
    if (Date.now() > deadline) throw new Error(`no shown window titled "${MAIN_TITLE}" within ${timeoutMs} ms`);
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
  }
}

/** Gives the keyboard to the program's window (or `win`), as a user's click into it does; answers the window. */
export function focusWindow(win = zentroveWindow()) {
  execFileSync("xdotool", ["windowfocus", "--sync", win], { timeout: 15000 });
  return win;
}

/** The program's native question (its message dialog, titled "Zentrove App") while one is shown, else null. */
export function questionWindow() {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Zentrove App$"], { timeout: 5000 }).toString().trim().split("\n")[0] || null;
  } catch {
    return null;
  }
}

/** Waits for the native question, photographs the whole screen with it as `shot`, answers it with `keys` and waits until it is gone. */
export async function answerQuestion(session, shot, keys) {
  const found = await session.waitFor(() => questionWindow(), { what: "the native question", timeoutMs: 15000 });
  execFileSync("xdotool", ["windowfocus", "--sync", found]);
  await sleep(400);
  mkdirSync(screenshotDir, { recursive: true });
  execFileSync("import", ["-window", "root", path.join(screenshotDir, `${shot}.png`)]);
  execFileSync("xdotool", ["key", "--clearmodifiers", keys]);
  await session.waitFor(() => questionWindow() === null, { what: "the question gone" });
}
