// The access rule in the real window: granted plugin commands run, others are refused with the
// rule's text, file access stays inside its scope, and a page of another origin reaches nothing.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { desktopAvailable, startDesktop, tempProfile } from "./harness.mjs";

const skip = desktopAvailable() ?? false;
const AppData = 14; // ui/app/shell/baseDir.ts

describe("access rule", { skip, timeout: 120000 }, () => {
  let profile;
  let app;

  before(async () => {
    profile = tempProfile();
    app = await startDesktop(profile);
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });

  test("a granted command runs and an ungranted one is refused", async () => {
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: "1.11.2" });
    assert.deepEqual(await app.invoke("plugin:window|hide"), { error: "Command plugin:window|hide not allowed by ACL" });
  });

  test("file reads inside the scope succeed and outside it are refused", async () => {
    const write = await app.invoke("plugin:fs|write_text_file", {
      path: "probe.txt",
      data: "inside",
      options: { baseDir: AppData },
    });
    assert.equal(write.error, undefined, JSON.stringify(write));
    assert.deepEqual(await app.invoke("plugin:fs|read_text_file", { path: "probe.txt", options: { baseDir: AppData } }), {
      ok: "inside",
    });
    const outside = await app.invoke("plugin:fs|read_text_file", { path: "/etc/hostname" });
    assert.match(outside.error, /forbidden path: \/etc\/hostname/);
    const escape = await app.invoke("plugin:fs|read_text_file", { path: "../../x", options: { baseDir: AppData } });
    assert.match(escape.error, /forbidden path/);
  });

  test("an event message without the launch's key is refused; the channel's own emit is taken", async () => {
    const outcome = await app.execute(`return (async () => {
      const post = (text) => window.webkit.messageHandlers.zentroveEmit.postMessage(text).then(
        (v) => ({ ok: v === undefined ? null : v }), (e) => ({ error: String(e && e.message ? e.message : e) }));
      const event = JSON.stringify({ event: "e2e-probe", payload: { a: 1 } });
      return {
        bare: await post(event),
        guessed: await post("0".repeat(32) + event),
        notText: await window.webkit.messageHandlers.zentroveEmit.postMessage({ event: "e2e-probe" }).then(() => "taken", (e) => String(e && e.message ? e.message : e)),
        own: await window.__ZENTROVE_IPC__.emit("e2e-probe", { a: 1 }).then((v) => ({ ok: v === undefined ? null : v }), (e) => ({ error: String(e) })),
        badOwn: await window.__ZENTROVE_IPC__.emit("e2e-probe", { big: 1n }).then(() => "taken", (e) => typeof e),
        keyInSource: /[0-9a-f]{32}/.test(String(window.__ZENTROVE_IPC__.emit)),
      };
    })();`);
    const refused = { error: "events are taken from the application's own pages only" };
    assert.deepEqual(outcome, {
      bare: refused,
      guessed: refused,
      notText: refused.error,
      own: { ok: null },
      badOwn: "string",
      keyInSource: false,
    });
  });

  test("a long event of the page is taken whole in parts; a part without the launch's key is dropped", async () => {
    const outcome = await app.execute(`return (async () => {
      const emit = (payload) => window.__ZENTROVE_IPC__.emit("e2e-probe", payload).then((v) => ({ ok: v === undefined ? null : v }), (e) => ({ error: String(e) }));
      const long = { text: "\\u{1F600}\\u6f22 \\u00e9 a".repeat(3000), n: 1 };
      // Joined to the page's own parts, either would leave its text no JSON, and the event refused.
      window.webkit.messageHandlers.zentroveEmitPart.postMessage('{"event":"forged",');
      window.webkit.messageHandlers.zentroveEmitPart.postMessage("0".repeat(32) + '{"event":"forged",');
      return { long: await emit(long), latin: await emit({ text: "a".repeat(20000) }), short: await emit({ a: 1 }) };
    })();`);
    assert.deepEqual(outcome, { long: { ok: null }, latin: { ok: null }, short: { ok: null } });
  });

  test("a page of another origin never loads in the window, so it cannot reach the core", async () => {
    // The channel's own refusal of other origins is covered by the core's dispatch tests.
    await app.execute(`location.href = "data:text/html,<p>elsewhere</p>"; return null;`);
    await new Promise((r) => setTimeout(r, 500));
    assert.match(await app.execute(`return location.href;`), /^zentrove-app:\/\/localhost\//);
    assert.equal(await app.execute(`return typeof window.__ZENTROVE_IPC__;`), "object");
  });
});
