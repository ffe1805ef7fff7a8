// The companion plugins in the real program: launches counted in review-prompt.json, the review
// request's desktop answer, and the edge-to-edge commands refused by the window's access rule.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { desktopAvailable, runZentrove, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";

const skip = desktopAvailable() ?? false;

function reviewState(profile) {
  return JSON.parse(readFileSync(path.join(profile.appData, "review-prompt.json"), "utf8"));
}

describe("companion plugins", { skip, timeout: 180000 }, () => {
  let profile;

  before(() => {
    profile = tempProfile();
  });

  after(() => profile?.cleanup());

  test("the window gets the desktop answers and is refused every edge-to-edge command", async () => {
    const app = await startDesktop(profile);
    try {
      assert.deepEqual(await app.invoke("plugin:zentrove|request_review"), {
        ok: { requested: false, reason: "not-app-store" },
      });
      assert.deepEqual(await app.invoke("plugin:zentrove|open", { payload: { url: "https://example.org" } }), {
        ok: { url: null },
      });
      assert.deepEqual(await app.invoke("plugin:zentrove|hide_splash", { payload: {} }), { ok: { hidden: false } });
      const hide = await app.invoke("plugin:zentrove|hide_splash", { payload: { fadeDuration: -1 } });
      assert.match(hide.error, /^invalid args `payload` for command `hide_splash`: /);
      for (const c of ["hide_keyboard", "disable", "enable", "get_keyboard_info", "get_safe_area_insets", "show_keyboard"]) {
        assert.deepEqual(await app.invoke(`plugin:edge-to-edge|${c}`), {
          error: `Command plugin:edge-to-edge|${c} not allowed by ACL`,
        });
      }
      assert.equal(reviewState(profile).launchCount, 1);

      // A second launch that only hands over its arguments is counted too.
      const second = await runZentrove(["zentrove://login?token=x"], profile.env);
      assert.equal(second.code, 0);
      assert.equal(reviewState(profile).launchCount, 2);
    } finally {
      await app.close();
      await waitUntilEnded(profile);
    }
  });

  test("three starts from an empty profile hold a launch count of three", async () => {
    const fresh = tempProfile();
    try {
      for (let i = 1; i <= 3; i++) {
        const app = await startDesktop(fresh);
        // The first test signed in through its login link; this profile's user never did.
        const token = i === 1 ? await app.invoke("get_secret", { key: "token" }) : { ok: null };
        await app.close();
        await waitUntilEnded(fresh);
        assert.deepEqual(token, { ok: null });
        assert.equal(reviewState(fresh).launchCount, i);
      }
      const state = reviewState(fresh);
      assert.equal(typeof state.firstLaunchAt, "number");
      assert.deepEqual(Object.keys(state), ["firstLaunchAt", "launchCount", "lastPromptedAt", "yearTag", "yearCount"]);
      assert.equal(readFileSync(path.join(fresh.appData, "review-prompt.json"), "utf8").endsWith("}"), true);
    } finally {
      fresh.cleanup();
    }
  });
});
