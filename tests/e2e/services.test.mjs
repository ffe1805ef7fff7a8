// The shell's standard services in the real program, called from the window's page as the interface
// calls them: files inside and outside the scope, paths, app and OS facts, the log, the window, the
// clipboard, the page's confirm, and secrets that survive a restart and stay out of every file.

import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:net";
import { availableParallelism } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { desktopAvailable, reloadPage, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";

const skip = desktopAvailable() ?? false;
const AppData = 14; // BaseDirectory.AppData of ui/app/shell/baseDir.ts

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const p = path.join(dir, name);
    const st = statSync(p, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory()) yield* files(p);
    else if (st.isFile()) yield p;
  }
}

describe("standard services", { skip, timeout: 240000 }, () => {
  let profile;
  let app;

  before(async () => {
    profile = tempProfile();
    app = await startDesktop(profile, { extraEnv: { LANG: "de_DE.UTF-8", LC_ALL: "", LC_MESSAGES: "" } });
  });

  after(async () => {
    await app?.close();
    if (!profile) return;
    await waitUntilEnded(profile).catch(() => {});
    // The web view's helper processes may still be writing their caches for a moment.
    for (let i = 0; ; i++) {
      try {
        profile.cleanup();
        break;
      } catch (e) {
        if (i >= 20) throw e;
        await new Promise((r) => setTimeout(r, 250));
      }
    }
  });

  test("files round trip inside the application data folder", async () => {
    const options = { baseDir: AppData };
    assert.deepEqual(await app.invoke("plugin:fs|mkdir", { path: "maps", options: { baseDir: AppData, recursive: true } }), {
      ok: null,
    });
    assert.deepEqual(await app.invoke("plugin:fs|write_text_file", { path: "maps/m.json", data: "{\"ü\":1}", options }), {
      ok: null,
    });
    assert.equal(readFileSync(path.join(profile.appData, "maps", "m.json"), "utf8"), "{\"ü\":1}");
    assert.deepEqual(await app.invoke("plugin:fs|read_text_file", { path: "maps/m.json", options }), { ok: "{\"ü\":1}" });
    assert.deepEqual(await app.invoke("plugin:fs|write_file", { path: "maps/b.bin", data: [0, 255, 7], options }), {
      ok: null,
    });
    assert.deepEqual(await app.invoke("plugin:fs|read_file", { path: "maps/b.bin", options }), { ok: [0, 255, 7] });
    // A 20 MB file crosses raw both ways: typed array in, typed array out, same bytes on disk.
    const crossed = await app.executeAsync(
      `const [options, done] = arguments;
       const ipc = window.__ZENTROVE_IPC__;
       const bytes = new Uint8Array(20 * 1024 * 1024);
       for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 255;
       ipc.invoke("plugin:fs|write_file", { path: "maps/big.bin", data: bytes, options })
         .then(() => ipc.invoke("plugin:fs|read_file", { path: "maps/big.bin", options }))
         .then((back) => {
           let same = back instanceof Uint8Array && back.length === bytes.length;
           for (let i = 0; same && i < back.length; i++) same = back[i] === bytes[i];
           done({ typed: back instanceof Uint8Array, same });
         }, (error) => done({ error: String(error) }));`,
      [options],
    );
    assert.deepEqual(crossed, { typed: true, same: true });
    const onDisk = readFileSync(path.join(profile.appData, "maps", "big.bin"));
    assert.equal(onDisk.length, 20 * 1024 * 1024);
    assert.equal(onDisk[12345], (12345 * 31 + 7) & 255);
    assert.deepEqual(await app.invoke("plugin:fs|remove", { path: "maps/big.bin", options }), { ok: null });
    assert.deepEqual(await app.invoke("plugin:fs|exists", { path: "maps/m.json", options }), { ok: true });
    const listing = await app.invoke("plugin:fs|read_dir", { path: "maps", options });
    assert.deepEqual(listing.ok.map((e) => e.name).sort(), ["b.bin", "m.json"]);
    assert.deepEqual(await app.invoke("plugin:fs|remove", { path: "maps", options: { baseDir: AppData, recursive: true } }), {
      ok: null,
    });
    assert.equal(existsSync(path.join(profile.appData, "maps")), false);
  });

  test("file reads come over the loopback endpoint, and over the channel when it cannot be reached", async () => {
    const options = { baseDir: AppData };
    const address = (await app.invoke("byte_endpoint")).ok;
    // The page looks the address up once, on its first file read.
    await app.invoke("plugin:fs|read_file", { path: "none.bin", options });
    assert.match(address.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.match(address.key, /^[0-9a-f]{64}$/);
    // The page's policy admits the endpoint and nothing else on loopback.
    const csp = await app.executeAsync(`const done = arguments[0];
      fetch("/").then((r) => done(r.headers.get("content-security-policy")), (e) => done(String(e)));`);
    assert.match(csp, new RegExp(`(^|; )default-src [^;]* ${address.url.replace(/\./g, "\\.")}(;|$)`));
    const crossed = await app.executeAsync(
      `const [options, done] = arguments;
       const ipc = window.__ZENTROVE_IPC__;
       const seen = [];
       const real = window.fetch;
       window.fetch = (url, init) => {
         seen.push(String(url).split("?")[0]);
         return real(url, init);
       };
       const bytes = new Uint8Array(8 * 1024 * 1024);
       for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13 + 5) & 255;
       ipc.invoke("plugin:fs|write_file", { path: "large.bin", data: bytes, options })
         .then(() => ipc.invoke("plugin:fs|read_file", { path: "large.bin", options }))
         .then((back) => {
           let same = back instanceof Uint8Array && back.length === bytes.length;
           for (let i = 0; same && i < back.length; i++) same = back[i] === bytes[i];
           return ipc.invoke("plugin:fs|read_file", { path: "/etc/passwd", options: {} }).then(
             () => ({ same, refused: null }), (refused) => ({ same, refused }));
         })
         .then((r) => ipc.invoke("plugin:fs|write_file", { path: "/etc/zt-large.bin", data: bytes, options: {} }).then(
             () => ({ ...r, refusedWrite: null }), (refusedWrite) => ({ ...r, refusedWrite })))
         .then((r) => { window.fetch = real; done({ ...r, seen }); }, (error) => { window.fetch = real; done({ error: String(error), seen }); });`,
      [options],
    );
    const endpoint = (name) => `${address.url}/${name}`;
    assert.deepEqual(crossed, {
      same: true,
      // Refused with the channel's own words.
      refused: "forbidden path: /etc/passwd",
      // A write in parts is refused at its opening, with the words of a whole one.
      refusedWrite: "forbidden path: /etc/zt-large.bin",
      // The 8 MB write goes as four parts of the same buffer; its read opens the file, then asks for
      // its four parts.
      seen: [...Array(4).fill("ipc://localhost/invoke-bytes"), ...Array(5).fill(endpoint("read_file")), endpoint("read_file"),
        "ipc://localhost/invoke-bytes"],
    });
    assert.deepEqual(readdirSync(profile.appData).filter((name) => name.endsWith(".tmp")), []);
    assert.equal(readFileSync(path.join(profile.appData, "large.bin"))[4321], (4321 * 13 + 5) & 255);
    const fallback = await app.executeAsync(
      `const [options, done] = arguments;
       const ipc = window.__ZENTROVE_IPC__;
       const seen = [];
       const real = window.fetch;
       window.fetch = (url, init) => {
         seen.push(String(url).split("?")[0]);
         if (String(url).startsWith("http://127.0.0.1")) return Promise.reject(new TypeError("Load failed"));
         return real(url, init);
       };
       const bytes = new Uint8Array(2 * 1024 * 1024).fill(9);
       ipc.invoke("plugin:fs|write_file", { path: "large.bin", data: bytes, options })
         .then(() => ipc.invoke("plugin:fs|read_file", { path: "large.bin", options }))
         .then((back) => { window.fetch = real; done({ length: back.length, last: back[back.length - 1], seen }); },
               (error) => { window.fetch = real; done({ error: String(error), seen }); });`,
      [options],
    );
    assert.deepEqual(fallback, {
      length: 2 * 1024 * 1024,
      last: 9,
      seen: ["ipc://localhost/invoke-bytes", endpoint("read_file"), "ipc://localhost/invoke"],
    });
    assert.deepEqual(await app.invoke("plugin:fs|remove", { path: "large.bin", options }), { ok: null });
  });

  test("a write in parts that its page left is abandoned: the old file stays, no temporary file remains", async () => {
    const options = { baseDir: AppData };
    const temporaries = () => readdirSync(profile.appData).filter((name) => name.endsWith(".tmp"));
    assert.deepEqual(await app.invoke("plugin:fs|write_text_file", { path: "kept.txt", data: "old", options }), { ok: null });
    const opened = await app.executeAsync(
      `const [options, done] = arguments;
       window.__ZENTROVE_IPC__.invoke("plugin:fs|write_file", { path: "kept.txt", options, more: true, data: new Uint8Array(1000) })
         .then(done, (error) => done({ error: String(error) }));`,
      [options],
    );
    assert.match(opened.handle, /^[0-9a-f]{32}$/);
    assert.equal(temporaries().length, 1);
    await reloadPage(app);
    assert.deepEqual(temporaries(), []);
    const late = await app.invoke("plugin:fs|write_file", { handle: opened.handle, part: 1, data: [1] });
    assert.match(late.error, /is not pending/);
    assert.equal(readFileSync(path.join(profile.appData, "kept.txt"), "utf8"), "old");
  });

  test("paths outside the scope and bad arguments are refused before any file is touched", async () => {
    assert.deepEqual(await app.invoke("plugin:fs|read_text_file", { path: "/etc/passwd", options: {} }), {
      error: "forbidden path: /etc/passwd",
    });
    const escape = await app.invoke("plugin:fs|write_text_file", {
      path: "../../escaped.txt",
      data: "x",
      options: { baseDir: AppData },
    });
    assert.match(escape.error, /^forbidden path: /);
    assert.equal(existsSync(path.join(profile.root, "escaped.txt")), false);
    assert.deepEqual(await app.invoke("plugin:fs|write_file", { path: "x.bin", data: [1, 999], options: { baseDir: AppData } }), {
      error: "invalid args `data` for command `write_file`: invalid value: integer `999`, expected u8",
    });
    assert.equal(existsSync(path.join(profile.appData, "x.bin")), false);
  });

  test("paths, app and OS facts", async () => {
    assert.deepEqual(await app.invoke("plugin:path|resolve_directory", { directory: AppData }), { ok: profile.appData });
    assert.deepEqual(await app.invoke("plugin:path|join", { paths: [profile.appData, "maps", "a.json"] }), {
      ok: path.join(profile.appData, "maps", "a.json"),
    });
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: "1.11.2" });
    assert.deepEqual(await app.invoke("plugin:app|name"), { ok: "Zentrove" });
    assert.deepEqual(await app.invoke("plugin:os|locale"), { ok: "de-DE" });
    assert.deepEqual(await app.invoke("plugin:os|platform"), { ok: "linux" });
    assert.deepEqual(await app.invoke("plugin:deep-link|get_current"), { ok: null });
  });

  test("page records reach the log file", async () => {
    assert.deepEqual(await app.invoke("plugin:log|log", { level: 4, message: "from the page" }), { ok: null });
    await app.waitFor(() => existsSync(profile.logFile) && readFileSync(profile.logFile, "utf8").includes("from the page"), {
      what: "the record in the log file",
    });
    assert.match(readFileSync(profile.logFile, "utf8"), /\]\[webview\]\[WARN\] from the page/);
  });

  test("window state and the clipboard", async () => {
    assert.deepEqual(await app.invoke("plugin:window|is_fullscreen", { label: "main" }), { ok: false });
    for (const c of ["unminimize", "show", "set_focus"])
      assert.deepEqual(await app.invoke(`plugin:window|${c}`, { label: "main" }), { ok: null }, c);
    assert.deepEqual(await app.invoke("plugin:window|set_fullscreen", { label: "main", value: false }), { ok: null });
    assert.deepEqual(await app.invoke("plugin:clipboard-manager|write_text", { text: "Zentrove ✓" }), { ok: null });
    assert.deepEqual(await app.invoke("plugin:clipboard-manager|read_text"), { ok: "Zentrove ✓" });
  });

  test("the window's size changes reach the page", async (t) => {
    await app.recordEvent("window://resized");
    try {
      await app.command("POST", "/window/rect", { width: 900, height: 700 });
    } catch (e) {
      t.skip(`the driver cannot resize the window: ${e.message}`);
      return;
    }
    const events = await app.waitFor(
      async () => {
        const got = await app.events("window://resized");
        return got.some((e) => e.width === 900 && e.height === 700) ? got : null;
      },
      { what: "a resize event of 900 by 700" },
    );
    assert.equal(events.at(-1).label, "main");
  });

  test("the page's confirm is refused by the access rule", async () => {
    const r = await app.executeAsync(
      `const done = arguments[0];
       window.confirm("Sure?").then((ok) => done({ ok }), (error) => done({ error }));`,
    );
    assert.deepEqual(r, { error: "Command plugin:dialog|confirm not allowed by ACL" });
  });

  test("slow page conversions never hold up the window's other commands", async () => {
    // More conversions than the core has threads, each to a server that takes the request and never answers.
    const sockets = new Set();
    const server = createServer((socket) => {
      sockets.add(socket);
      socket.on("error", () => undefined);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const url = `http://127.0.0.1:${server.address().port}/`;
    const slow = 2 * (Math.max(4, availableParallelism()) + 8);
    try {
      await app.execute(
        `const [url, n] = arguments;
         window.__slow = { settled: 0 };
         for (let i = 0; i < n; i++)
           window.__ZENTROVE_IPC__.invoke("convert_url_to_markdown", { url: url + i }).finally(() => window.__slow.settled++);
         return null;`,
        [url, slow],
      );
      // Every one is in flight at once: none waits for a thread, so the calls behind them are read too.
      await app.waitFor(async () => sockets.size >= slow, { what: `${slow} fetches in flight (${sockets.size} so far)`, timeoutMs: 20000 });
      const quick = await app.executeAsync(
        `const [options, done] = arguments;
         const ipc = window.__ZENTROVE_IPC__;
         const timed = async (f) => { const t = performance.now(); try { await f(); } catch {} return Math.round(performance.now() - t); };
         (async () => {
           const ms = {
             storage: await timed(() => ipc.invoke("get_storage_path")),
             save: await timed(() => ipc.invoke("plugin:fs|write_text_file", { path: "slow-calls.txt", data: "saved", options })),
             read: await timed(() => ipc.invoke("plugin:fs|read_text_file", { path: "slow-calls.txt", options })),
             secret: await timed(() => ipc.invoke("get_secret", { key: "geminiKey" })),
           };
           done({ ms, slowSettled: window.__slow.settled });
         })();`,
        [{ baseDir: AppData }],
      );
      assert.equal(quick.slowSettled, 0, `the quick commands waited for a slow one (${JSON.stringify(quick.ms)})`);
      assert.equal(readFileSync(path.join(profile.appData, "slow-calls.txt"), "utf8"), "saved");
    } finally {
      for (const s of sockets) s.destroy();
      server.close();
    }
    // Dropped connections end every conversion with its failure.
    await app.waitFor(() => app.execute(`return window.__slow.settled;`).then((n) => n === slow), { what: "every slow call answered" });
  });

  test("secrets survive a restart and appear in no file", async (t) => {
    const value = `sk-e2e-${Math.random().toString(36).slice(2)}${Date.now()}`;
    const set = await app.invoke("set_secret", { key: "openaiKey", value });
    if (set.error && /Secret|secret service|D-Bus|dbus/i.test(set.error)) {
      t.skip(`no Secret Service: ${set.error}`);
      return;
    }
    assert.deepEqual(set, { ok: null });
    await app.close();
    await waitUntilEnded(profile);
    app = await startDesktop(profile);
    assert.deepEqual(await app.invoke("get_secret", { key: "openaiKey" }), { ok: value });
    const inStorage = await app.execute(
      `const v = arguments[0];
       const all = [];
       for (const s of [localStorage, sessionStorage])
         for (let i = 0; i < s.length; i++) all.push(s.key(i), s.getItem(s.key(i)));
       return all.some((x) => String(x).includes(v));`,
      [value],
    );
    assert.equal(inStorage, false);
    assert.deepEqual(await app.invoke("delete_secret", { key: "openaiKey" }), { ok: null });
    for (const f of files(profile.root)) assert.equal(readFileSync(f).includes(value), false, f);
  });
});
