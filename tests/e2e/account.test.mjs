// The account and the AI models in the real program: a start without a reachable cloud greets
// nobody with a network error; "Login" sends the browser to the stand-in cloud's login page; the
// login link handed over by a second launch signs the user in, with the token in the Secret Service
// only; the hosted model shows the star balance; an AI model added against the AI stand-in keeps
// its key in the Secret Service and nowhere in web storage; logout removes the token.

import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync, existsSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { desktopAvailable, fakeBrowser, pageHelpers, reloadPage, runZentrove, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";
import { startCloudStandin, userRecord } from "../standins/cloud/server.mjs";
import { startAiStandin } from "../standins/ai/server.mjs";

const skip = desktopAvailable() ?? false;
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Every file under `dir` whose bytes contain `needle`. */
function filesContaining(dir, needle) {
  const found = [];
  const walk = (d) => {
    let entries = [];
    try {
      entries = readdirSync(d, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && statSync(p).size < 64 * 1024 * 1024 && readFileSync(p).includes(needle)) found.push(p);
    }
  };
  walk(dir);
  return found;
}

describe("account and AI models in the real window", { skip }, () => {
  test("quiet start without a cloud, login by a handed-over link, the balance, an AI model, logout", async () => {
    const TOKEN = "tok-e2e-7f3a9c51d2";
    const KEY = "sk-e2e-model-key-91b4";
    const ann = userRecord("Ann Lee", { star: 12.5 });
    const cloud = await startCloudStandin({ tokens: { [TOKEN]: ann } });
    const ai = await startAiStandin({ keys: [KEY] });
    const profile = tempProfile();
    const opened = fakeBrowser(profile);
    const app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.waitForChannel();
      const page = pageHelpers(app);
      // Nobody signed in: no token (the Secret Service may hold one from an earlier run).
      assert.deepEqual(await app.invoke("delete_secret", { key: "token" }), { ok: null });
      const failedLookups = () => (existsSync(profile.logFile) ? readFileSync(profile.logFile, "utf8").split("Error: ").length - 1 : 0);
      const before = failedLookups();
      await reloadPage(app);
      await page.recordToasts();
      // The start-up lookup goes to the built-in cloud address, which cannot be reached here: it
      // leaves its record in the log, and a person who never signed in sees no toast about it.
      await app.waitFor(() => failedLookups() > before, { what: "the failed start-up lookup in the log", timeoutMs: 30000 });
      await sleep(500);
      assert.deepEqual((await page.toasts()).filter((t) => t.includes("Network error")), []);

      // Point the interface at the stand-in cloud (a loopback override) and start it again.
      await app.execute(`localStorage.setItem("zentrove-service-endpoints", JSON.stringify({ cloudServiceBaseUrl: arguments[0] })); return true;`, [cloud.url]);
      await reloadPage(app);
      await page.openSettings();
      await page.recordToasts();
      await page.waitFor('[data-testid="account-signed-out"]', "the signed-out account row");
      await app.waitFor(() => cloud.requests.some((r) => r.path === "/api/user"), { what: "the start-up lookup at the stand-in" });
      assert.equal(cloud.requests.find((r) => r.path === "/api/user").headers.authorization, "Bearer null");

      await page.click('[data-testid="account-signed-out"] button');
      await app.waitFor(() => opened().length > 0, { what: "the login page in the browser" });
      assert.deepEqual(opened(), [`${cloud.url}/oauth/authme/login?type=desktop`]);

      // The browser hands the token back by the login link: a second launch passes it on.
      const second = await runZentrove([`zentrove://login?token=${TOKEN}`], profile.env);
      assert.equal(second.code, 0, second.stderr);
      await page.waitToast("Login Success");
      await page.waitFor('[data-testid="account-signed-in"]', "the signed-in account row");
      assert.equal(await page.text('[data-testid="account-name"]'), "Ann Lee");
      const lookups = cloud.requests.filter((r) => r.path === "/api/user");
      assert.equal(lookups.at(-1).headers.authorization, `Bearer ${TOKEN}`);
      assert.deepEqual(await app.invoke("get_secret", { key: "token" }), { ok: TOKEN });
      assert.equal(await page.webStorageHas(TOKEN), false, "the token is in no web storage");
      await app.screenshot("account-signed-in");

      await page.click('[data-testid="account-row"]');
      await page.waitFor('[data-testid="account-profile-dialog"]', "the profile dialog");
      assert.equal(await page.text('[data-testid="account-profile-name"]'), "Ann Lee");
      await app.screenshot("account-profile");
      await app.execute(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
      await app.waitFor(async () => !(await page.has('[data-testid="account-profile-dialog"]')), { what: "the profile dialog to close" });

      // The hosted model is the default: its box shows the balance of the signed-in user.
      await page.scrollTo("#settings-section-ai");
      await app.waitFor(async () => (await page.text('[data-testid="ai-star-balance"]'))?.includes("12.50"), { what: "the star balance" });
      assert.match(await page.text('[data-testid="ai-model-list-toggle"]'), /Model List \(1\).*Default Model: Zentrove Star/);
      await app.screenshot("ai-settings-hosted");

      // Add a model of an OpenAI-compatible service: the AI stand-in.
      await page.click("Add Model");
      await page.waitFor('[data-testid="ai-model-dialog"]', "the model dialog");
      await page.fill("#ai-model-name", "Stand-in model");
      await page.click('[data-testid="provider-picker"]');
      await page.waitFor('[data-testid="provider-option-openai-compatible"]', "the provider list");
      await page.fill("[cmdk-input]", "compatible");
      await app.waitFor(async () => !(await page.has('[data-testid="provider-option-deepseek"]')), { what: "the filtered provider list" });
      await app.screenshot("ai-provider-picker");
      await page.click('[data-testid="provider-option-openai-compatible"]');
      await page.fill("#ai-model-base-url", ai.url);
      await page.fill("#ai-model-api-key", KEY);
      // The picker stands there before the key too, and the request can reach the stand-in before
      // the picker turns to its loading state: the list is in once the open picker shows its ids.
      await app.waitFor(() => ai.lastRequest?.headers.authorization === `Bearer ${KEY}`, { what: "the model list request" });
      assert.equal(ai.lastRequest.path, "/models");
      await app.waitFor(
        () =>
          app.execute(`
            if (document.querySelector('[data-testid="model-option-stand-in-large"]')) return true;
            const picker = document.querySelector('[data-testid="model-picker"]');
            if (picker && picker.getAttribute("aria-expanded") !== "true") picker.click();
            return false;`),
        { what: "the fetched model ids" },
      );
      await page.click('[data-testid="model-option-stand-in-large"]');
      assert.equal(await page.text('[data-testid="model-picker"]'), "stand-in-large");
      await app.screenshot("ai-model-dialog");
      await page.click('[data-testid="ai-model-save"]');
      await app.waitFor(async () => !(await page.has('[data-testid="ai-model-dialog"]')), { what: "the dialog to close after Save" });

      const stored = await app.waitFor(
        () => app.execute(`const s = JSON.parse(localStorage.getItem("user-settings")).state; return s.aiModels.length === 2 ? s.aiModels : null;`),
        { what: "the stored model" },
      );
      const model = stored[1];
      assert.deepEqual({ ...model, id: undefined }, { id: undefined, name: "Stand-in model", provider: "openai-compatible", model: "stand-in-large", baseUrl: ai.url });
      await app.waitFor(async () => (await app.invoke("get_secret", { key: `aiModelApiKey:${model.id}` })).ok === KEY, { what: "the key in the Secret Service" });
      assert.equal(await page.webStorageHas(KEY), false, "the key is in no web storage");

      // Make it the default: the hosted model's box goes away.
      await page.click('[data-testid="ai-model-list-toggle"]');
      await page.click(`#ai-default-${model.id}`);
      await app.waitFor(async () => !(await page.has('[data-testid="ai-hosted-box"]')), { what: "the hosted box to leave" });
      assert.match(await page.text('[data-testid="ai-model-list-toggle"]'), /Model List \(2\).*Default Model: Stand-in model/);
      await page.scrollTo("#settings-section-ai");
      await app.screenshot("ai-settings-list");

      // Neither secret reached the log folder or any file of the profile (web storage on disk included).
      await sleep(1000);
      assert.deepEqual(filesContaining(path.dirname(profile.logFile), TOKEN), []);
      assert.deepEqual(filesContaining(profile.root, TOKEN), []);
      assert.deepEqual(filesContaining(profile.root, KEY), []);

      // Logout: the token leaves the Secret Service, the section offers Login again.
      await page.scrollTo("#settings-section-account");
      await page.signOut();
    } finally {
      await app.close();
      await waitUntilEnded(profile);
      await cloud.close();
      await ai.close();
      profile.cleanup();
    }
  });

  test("a login link whose token the service rejects says that the login failed and keeps no token", async () => {
    const cloud = await startCloudStandin({ tokens: { "tok-e2e-good": userRecord("Ann Lee") } });
    const profile = tempProfile();
    const app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      await app.waitForChannel();
      const page = pageHelpers(app);
      assert.deepEqual(await app.invoke("delete_secret", { key: "token" }), { ok: null });
      await app.execute(`localStorage.setItem("zentrove-service-endpoints", JSON.stringify({ cloudServiceBaseUrl: arguments[0] })); return true;`, [cloud.url]);
      await reloadPage(app);
      await page.openSettings();
      await page.waitFor('[data-testid="account-signed-out"]', "the signed-out account row");
      await page.recordToasts();

      const second = await runZentrove(["zentrove://login?token=tok-e2e-rejected"], profile.env);
      assert.equal(second.code, 0, second.stderr);
      await app.waitFor(() => cloud.requests.some((r) => r.headers.authorization === "Bearer tok-e2e-rejected"), { what: "the lookup with the new token" });
      await page.waitToast("Login failed");
      assert.deepEqual(await page.toasts(), ["Login failed: the cloud service did not accept this sign-in. Please log in again."]);
      await app.waitFor(async () => (await app.invoke("get_secret", { key: "token" })).ok === null, { what: "the rejected token to leave the Secret Service" });
      assert.equal(await page.has('[data-testid="account-signed-out"]'), true);
      await app.screenshot("account-login-rejected");
    } finally {
      await app.close();
      await waitUntilEnded(profile);
      await cloud.close();
      profile.cleanup();
    }
  });
});
