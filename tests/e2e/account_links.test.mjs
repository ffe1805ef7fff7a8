// Login links in the real program against the stand-in cloud: a login link is handled once, whether
// a second launch handed it over or the program was started with it. After Logout the user stays
// signed out through a reload of the page and a restart of the program: no "Login Success", no
// token in the Secret Service, no lookup with the old token.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { desktopAvailable, pageHelpers, reloadPage, runZentrove, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";
import { startCloudStandin, userRecord } from "../standins/cloud/server.mjs";

const skip = desktopAvailable() ?? false;
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("login links in the real window", { skip }, () => {
  test("a handed-over login link, then Logout: still signed out after a reload and after a restart", async () => {
    const TOKEN = "tok-links-4d2e8a17";
    const cloud = await startCloudStandin({ tokens: { [TOKEN]: userRecord("Ann Lee") } });
    const profile = tempProfile();
    let app = await startDesktop(profile, { extraEnv: localeEnv });
    const lookupsWithToken = () => cloud.requests.filter((r) => r.path === "/api/user" && r.headers.authorization === `Bearer ${TOKEN}`).length;
    try {
      await app.invoke("delete_secret", { key: "token" });
      await app.execute(`localStorage.setItem("zentrove-service-endpoints", JSON.stringify({ cloudServiceBaseUrl: arguments[0] })); return true;`, [cloud.url]);
      await reloadPage(app);
      let page = pageHelpers(app);
      await page.openSettings();
      await page.waitFor('[data-testid="account-signed-out"]', "the signed-out account row");
      await page.recordToasts();

      const second = await runZentrove([`zentrove://login?token=${TOKEN}`], profile.env);
      assert.equal(second.code, 0, second.stderr);
      await page.waitToast("Login Success");
      await page.waitFor('[data-testid="account-signed-in"]', "the signed-in account row");

      await page.signOut();
      const lookups = lookupsWithToken();

      // The page loads again in the same run: the handed-over link is not handled again.
      await reloadPage(app);
      page = pageHelpers(app);
      await page.recordToasts();
      await page.openSettings();
      await stillSignedOut(app, page);
      await app.screenshot("account-links-after-reload");

      // A new run without a link.
      await app.close();
      await waitUntilEnded(profile);
      app = await startDesktop(profile, { extraEnv: localeEnv });
      page = pageHelpers(app);
      await page.recordToasts();
      await page.openSettings();
      await stillSignedOut(app, page);
      assert.equal(lookupsWithToken(), lookups, "no lookup with the token after Logout");
    } finally {
      await app.close();
      await waitUntilEnded(profile);
      await cloud.close();
      profile.cleanup();
    }
  });

  test("a run started with a login link signs in once: after Logout a reload keeps the user signed out", async () => {
    const TOKEN = "tok-start-9b31c0e5";
    const cloud = await startCloudStandin({ tokens: { [TOKEN]: userRecord("Bo Chen") } });
    const profile = tempProfile();
    let app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.invoke("delete_secret", { key: "token" });
      await app.execute(`localStorage.setItem("zentrove-service-endpoints", JSON.stringify({ cloudServiceBaseUrl: arguments[0] })); return true;`, [cloud.url]);
      await app.close();
      await waitUntilEnded(profile);

      // The desktop starts the program with the link the browser was given.
      app = await startDesktop(profile, { extraEnv: localeEnv, args: [`zentrove://login?token=${TOKEN}`] });
      let page = pageHelpers(app);
      await page.openSettings();
      await page.waitFor('[data-testid="account-signed-in"]', "the signed-in account row");
      assert.equal(await page.text('[data-testid="account-name"]'), "Bo Chen");
      await page.recordToasts();
      await page.signOut();

      await reloadPage(app);
      page = pageHelpers(app);
      await page.recordToasts();
      await page.openSettings();
      await stillSignedOut(app, page);
    } finally {
      await app.close();
      await waitUntilEnded(profile);
      await cloud.close();
      profile.cleanup();
    }
  });
});

/** The page has settled signed out: no sign-in happened behind the user's back. */
async function stillSignedOut(app, page) {
  await page.waitFor('[data-testid="account-signed-out"]', "the signed-out account row");
  // Long enough for a replayed link's lookup and greeting to arrive.
  await sleep(2500);
  assert.equal(await page.has('[data-testid="account-signed-in"]'), false, "signed in again");
  assert.deepEqual((await page.toasts()).filter((t) => t.includes("Login Success")), []);
  assert.deepEqual(await app.invoke("get_secret", { key: "token" }), { ok: null });
}
