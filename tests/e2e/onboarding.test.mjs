// The first-launch onboarding in the real program: it lies over the library on an empty profile,
// neither Escape nor a press beside it closes it, the language it sets applies at once and survives a
// restart in the middle, and after "Get Started" it never comes back.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { desktopAvailable, ownSecretService, pressAt, removeProfile, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";

const skip = desktopAvailable() ?? false;
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };

function page(app) {
  return {
    step: () => app.execute(`return document.querySelector('[data-testid="onboarding-dialog"]')?.dataset.step ?? null;`),
    title: () => app.execute(`return document.querySelector('[data-testid="onboarding-dialog"] h2')?.textContent ?? null;`),
    buttons: () =>
      app.execute(`return [...document.querySelectorAll('[data-testid="onboarding-dialog"] button')]
        .filter((b) => b.offsetParent !== null).map((b) => b.textContent.trim()).filter(Boolean);`),
    press: (text) =>
      app.execute(
        `const [t] = arguments;
         const b = [...document.querySelectorAll('[data-testid="onboarding-dialog"] button')].find((x) => x.textContent.trim() === t);
         if (!b) throw new Error("no button " + t);
         b.click();
         return true;`,
        [text],
      ),
    chooseLanguage: (code) =>
      app.execute(
        `const el = document.querySelector("#onboarding-language");
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, arguments[0]);
         el.dispatchEvent(new Event("change", { bubbles: true }));
         return true;`,
        [code],
      ),
    waitDialog: () => app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="onboarding-dialog"]');`), { what: "the onboarding", timeoutMs: 15000 }),
  };
}

/** Real input through the driver: a key, or a press at a point of the window. */
const keys = (app, value) =>
  app.command("POST", "/actions", { actions: [{ type: "key", id: "kb", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }] });

describe("onboarding in the real window", { skip }, () => {
  test("greets an empty profile, cannot be dismissed, switches language and never returns after Get Started", async () => {
    const profile = tempProfile();
    // A new user: no sign-in token that another test left in the run's keyring.
    await ownSecretService(profile);
    let app = await startDesktop(profile, { extraEnv: localeEnv, onboarding: true });
    try {
      let ui = page(app);
      await ui.waitDialog();
      assert.equal(await ui.step(), "1");
      assert.equal(await ui.title(), "Welcome to Zentrove");
      assert.deepEqual(await ui.buttons(), ["Next"]);
      // Over the library page, which stays drawn beneath it.
      // (the start address leads to the library a moment after the first drawing, so wait for it)
      await app.waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Pages"]');`), { what: "the library beneath" });
      await app.screenshot("onboarding-step-1");

      // Escape, a press on the backdrop: still there, at the same step.
      await keys(app, "\uE00C");
      await pressAt(app, 8, 8);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await ui.step(), "1");

      await ui.chooseLanguage("de");
      await app.waitFor(async () => (await ui.title()) === "Willkommen bei Zentrove", { what: "the German dialog" });
      assert.deepEqual(await ui.buttons(), ["Weiter"]);
      // The dialog's close button (hidden on this dialog) is named for screen readers in German too.
      assert.equal(await app.execute(`return document.getElementById("demo-close-dialog")?.textContent;`), "Schließen");
      await app.screenshot("onboarding-step-1-german");

      // A restart in the middle starts again at step 1, in the language chosen.
      await ui.press("Weiter");
      await app.waitFor(async () => (await ui.step()) === "2", { what: "step 2" });
      // The profile's own keyring outlives the program, as a user's does.
      assert.deepEqual(await app.invoke("set_secret", { key: "s3SecretKey", value: "kept over a restart" }), { ok: null });
      await app.close();
      await waitUntilEnded(profile);
      app = await startDesktop(profile, { extraEnv: localeEnv, onboarding: true });
      assert.deepEqual(await app.invoke("get_secret", { key: "s3SecretKey" }), { ok: "kept over a restart" });
      ui = page(app);
      await ui.waitDialog();
      assert.equal(await ui.step(), "1");
      await app.waitFor(async () => (await ui.title()) === "Willkommen bei Zentrove", { what: "German after the restart" });
      await ui.chooseLanguage("en");
      await app.waitFor(async () => (await ui.title()) === "Welcome to Zentrove", { what: "the English dialog" });

      await ui.press("Next");
      await app.waitFor(async () => (await ui.title()) === "Organize with Tags", { what: "step 2" });
      assert.deepEqual(await ui.buttons(), ["Back", "Next"]);
      // Let the demonstration reach the found maps.
      await app.waitFor(() => app.execute(`return document.querySelector('[data-testid="tags-demo"]')?.dataset.phase === "showMaps";`), { what: "the maps of the tag", timeoutMs: 8000 });
      await app.screenshot("onboarding-step-2");

      await ui.press("Next");
      await app.waitFor(async () => (await ui.title()) === "Connect AI Assistant (MCP)", { what: "step 3" });
      await app.execute(`document.querySelector('[aria-label="npx Command: copy"]').click(); return true;`);
      await app.waitFor(async () => (await app.invoke("plugin:clipboard-manager|read_text")).ok === "npx -y @zentrove/mcp@latest", { what: "the copied command" });
      await app.screenshot("onboarding-step-3");

      await ui.press("Next");
      await app.waitFor(async () => (await ui.title()) === "Share to Cloud", { what: "step 4" });
      assert.deepEqual(await ui.buttons(), ["Back", "Get Started"]);
      await app.waitFor(() => app.execute(`return document.querySelector('[data-testid="cloud-demo"]')?.dataset.phase === "moveToUpload";`), { what: "the open menu", timeoutMs: 8000 });
      await app.screenshot("onboarding-step-4");

      await ui.press("Get Started");
      await app.waitFor(async () => (await ui.step()) === null, { what: "the dialog to go" });
      assert.equal(await app.execute(`return localStorage.getItem("hasSeenOnboarding");`), "true");
      await app.screenshot("onboarding-finished");

      await app.close();
      await waitUntilEnded(profile);
      app = await startDesktop(profile, { extraEnv: localeEnv, onboarding: true });
      await app.waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Pages"]');`), { what: "the library", timeoutMs: 15000 });
      await new Promise((r) => setTimeout(r, 800));
      assert.equal(await page(app).step(), null);
    } finally {
      await app.close();
      await removeProfile(profile);
    }
  });
});
