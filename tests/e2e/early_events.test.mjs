// Events the core sends while the window is still starting: a map an agent pushes to the bridge as
// soon as it answers, before the page has drawn, is stored and opened as a later push is.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { closeDialogs, desktopAvailable, freePort, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";

const skip = desktopAvailable();
// The cloud web application's origin, which the bridge takes pushes from.
const CLOUD = "https://cloud.zentrove.app";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Posts `body` to the bridge's push route as soon as the bridge takes a connection; answers when and what it said. */
async function pushWhenListening(base, body, { timeoutMs = 20000 } = {}) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      const r = await fetch(`${base}/create-mindmap`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Origin: CLOUD },
        body: JSON.stringify(body),
      });
      return { at: Date.now(), status: r.status, text: await r.text() };
    } catch {
      if (Date.now() > until) throw new Error(`no agent bridge at ${base}`);
      await sleep(5);
    }
  }
}

describe("core events during the window's start", { skip: skip ?? false }, () => {
  test("a map pushed as soon as the bridge answers, before the page has drawn, is stored and opened", async () => {
    const profile = tempProfile();
    let session = null;
    let starting = null;
    try {
      // A first run marks the onboarding as seen, so the measured run loads its page only once.
      session = await startDesktop(profile, { extraEnv: { ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
      await session.close();
      session = null;
      await waitUntilEnded(profile);

      const port = await freePort();
      const map = { nodeData: { id: "early", topic: "Pushed while starting", children: [{ id: "e1", topic: "Not lost" }] } };
      starting = startDesktop(profile, { onboarding: true, extraEnv: { ZT_AGENT_BRIDGE_PORT: String(port) } });
      starting.catch(() => undefined);
      const pushed = await pushWhenListening(`http://127.0.0.1:${port}`, { mindmap: JSON.stringify(map), source: "early-e2e" });
      session = await starting;
      assert.equal(pushed.status, 200);
      assert.equal(pushed.text, "OK");

      // The push came before the page's own scripts had run, let alone drawn the interface.
      const loaded = await session.execute(
        `const n = performance.getEntriesByType("navigation")[0]; return performance.timeOrigin + n.domContentLoadedEventEnd;`,
      );
      assert.ok(pushed.at < loaded, `the push was answered ${pushed.at - loaded} ms after the page's scripts ran`);

      const mapsDir = path.join(profile.appData, "maps");
      const stored = () => (existsSync(mapsDir) ? readdirSync(mapsDir).filter((m) => !m.endsWith(".tmp")) : []);
      const id = await session.waitFor(() => stored()[0], { what: "the stored map" });
      const record = JSON.parse(readFileSync(path.join(mapsDir, id), "utf8"));
      assert.equal(record.source, "early-e2e");
      assert.deepEqual(record.content.nodeData, map.nodeData);
      await session.waitFor(async () => (await session.execute("return location.pathname + location.search;")) === `/edit?id=${id}`, {
        what: "the editor address",
      });
      await session.waitFor(
        () => session.execute(`return [...document.querySelectorAll("#map .zt-tpc")].some((t) => t.textContent === "Pushed while starting");`),
        { what: "the pushed map's topic on the map" },
      );
      assert.equal(stored().length, 1, "the map is stored once");
      await closeDialogs(session);
      await session.screenshot("early-events-pushed-map");
    } finally {
      session ??= await starting?.catch(() => null);
      await session?.close();
      await waitUntilEnded(profile).catch(() => undefined);
      profile.cleanup();
    }
  });
});
