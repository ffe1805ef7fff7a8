// The HTTP client in the real program: the window's page fetches from a loopback server through
// its own command channel and reads the streamed body chunk by chunk.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";

import { desktopAvailable, startDesktop, tempProfile } from "../e2e/harness.mjs";

const skip = desktopAvailable() ?? false;

describe("HTTP client in the window", { skip, timeout: 120000 }, () => {
  let profile;
  let app;
  let server;
  let base;
  let release;

  before(async () => {
    profile = tempProfile();
    let open;
    release = new Promise((r) => (open = r));
    release.open = open;
    server = createServer(async (req, res) => {
      res.writeHead(200, { "Content-Type": "text/event-stream" });
      res.write("data: first\n\n");
      await release;
      res.end("data: second\n\n");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    base = `http://127.0.0.1:${server.address().port}`;
    app = await startDesktop(profile);
  });

  after(async () => {
    await app?.close();
    server?.closeAllConnections();
    server?.close();
    profile?.cleanup();
  });

  test("a streamed body arrives in the page before the server ends it", async () => {
    const first = await app.executeAsync(
      `const [url, done] = arguments;
       const ipc = window.__ZENTROVE_IPC__;
       (async () => {
         const rid = await ipc.invoke("plugin:http|fetch", { method: "GET", url, headers: [], body: null });
         const head = await ipc.invoke("plugin:http|fetch_send", { rid });
         const chunk = await ipc.invoke("plugin:http|fetch_read_body", { rid });
         window.__zt_rid = rid;
         return { status: head.status, text: atob(chunk.data), done: chunk.done };
       })().then(done, (error) => done({ error }));`,
      [`${base}/stream`],
    );
    assert.deepEqual(first, { status: 200, text: "data: first\n\n", done: false });
    release.open();
    const rest = await app.executeAsync(
      `const [done] = arguments;
       const ipc = window.__ZENTROVE_IPC__;
       (async () => {
         let text = "";
         for (;;) {
           const c = await ipc.invoke("plugin:http|fetch_read_body", { rid: window.__zt_rid });
           if (c.done) return text;
           text += atob(c.data);
         }
       })().then(done, (error) => done({ error }));`,
    );
    assert.equal(rest, "data: second\n\n");
  });

  test("an address outside the scope is refused with the access rule's text", async () => {
    assert.deepEqual(await app.invoke("plugin:http|fetch", { url: "http://example.com/" }), {
      error: "url not allowed on the configured scope: http://example.com/",
    });
  });
});
