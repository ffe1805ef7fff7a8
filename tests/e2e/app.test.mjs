// The interface in the real program: it starts on an empty profile, makes the library folders in
// the data folder, switches language through the settings store, keeps it across a restart, and
// uses a data folder named in storage-config.json.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { desktopAvailable, reloadPage, removeProfile, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";

const skip = desktopAvailable() ?? false;
// A fixed locale, so the first start chooses English whatever the machine says.
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };

const isDir = (p) => existsSync(p) && statSync(p).isDirectory();

/** The texts of the dashboard's page links, once the interface has drawn them. */
function navTexts(app) {
  return app.waitFor(
    async () => {
      const { texts, failure } = await app.execute(
        `return { texts: Array.from(document.querySelectorAll('nav[aria-label="Pages"] a')).map((a) => a.textContent),
                  failure: document.querySelector('#zentrove-app > [role="alert"]')?.textContent ?? null };`,
      );
      // A failed start shows its reason instead of the interface; say it rather than time out.
      if (failure) throw new Error(`the interface did not start: ${failure}`);
      return texts.length === 4 ? texts : null;
    },
    { what: "the dashboard's page links", timeoutMs: 15000 },
  );
}

/**
 * The interface's text measured in its font stack as the page narrowed it and in the style sheet's
 * full stack, for sizes, weights and styles and texts of several scripts: the same widths mean the
 * same fonts. Answers the two stacks.
 */
function fontStackWidths(app) {
  return app.execute(`
    const root = document.documentElement;
    const narrowed = getComputedStyle(root).getPropertyValue("--font-sans").trim();
    const inline = root.style.getPropertyValue("--font-sans");
    root.style.removeProperty("--font-sans");
    const full = getComputedStyle(root).getPropertyValue("--font-sans").trim();
    if (inline) root.style.setProperty("--font-sans", inline);
    const texts = ["The quick brown fox jumps over the lazy dog 0123456789", "Äpfel, Straße, œuvre, ñandú, ĳzer", "Ωμέγα Кириллица", "数据 データ 데이터", "→ ✓ € ™ 😀"];
    const differences = [];
    const probe = document.createElement("span");
    probe.style.cssText = "position:absolute;visibility:hidden;white-space:nowrap";
    document.body.append(probe);
    for (const size of [12, 14, 16, 20])
      for (const weight of [400, 500, 600, 700])
        for (const style of ["normal", "italic"])
          for (const text of texts) {
            probe.textContent = text;
            const width = (stack) => {
              probe.style.font = style + " " + weight + " " + size + "px " + stack;
              return probe.getBoundingClientRect().width;
            };
            const a = width(full);
            const b = width(narrowed);
            if (a !== b) differences.push({ size, weight, style, text, full: a, narrowed: b });
          }
    probe.remove();
    return { full, narrowed, differences };`);
}

/** The page's persisted settings record. */
async function storedSettings(app) {
  const text = await app.execute(`return localStorage.getItem("user-settings");`);
  return text ? JSON.parse(text) : null;
}

describe("interface in the desktop window", { skip, timeout: 180000 }, () => {
  let profile;

  before(() => {
    profile = tempProfile();
  });

  after(() => profile && removeProfile(profile));

  test("starts on an empty profile, makes the library folders and switches language across a restart", async () => {
    let app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      // The interface itself, not a start-up failure: its dashboard with the four page links.
      assert.deepEqual(await navTexts(app), ["Library", "Tags", "Recycle Bin", "Settings"]);
      // The window opens on the page shell; the start is the library, with its Create New button.
      await app.waitFor(
        () => app.execute(`return location.pathname === "/maps" && [...document.querySelectorAll("main button")].some((b) => b.textContent.trim() === "Create New");`),
        { what: "the library page at the start" },
      );
      await app.screenshot("app-first-start");

      // The font stack without the families this system lacks draws every text as the full one.
      const fonts = await fontStackWidths(app);
      assert.deepEqual(fonts.differences, [], `${fonts.narrowed} against ${fonts.full}`);
      assert.ok(fonts.full.endsWith(fonts.narrowed), `${fonts.narrowed} is the end of ${fonts.full}`);
      assert.notEqual(fonts.narrowed, fonts.full, "no system here has the stack's first family");

      for (const folder of ["maps", "trash", "images"]) {
        assert.ok(isDir(path.join(profile.appData, folder)), `${folder} in the application data folder`);
        assert.deepEqual(readdirSync(path.join(profile.appData, folder)), [], `${folder} starts empty`);
      }
      // The first start stores the chosen language.
      assert.equal((await storedSettings(app))?.state?.language, "en");
      assert.equal(await app.execute(`return document.documentElement.lang;`), "en");

      // The settings page's language picker switches the texts and stores the choice.
      await app.execute(`document.querySelector('nav[aria-label="Pages"] a[href="/settings"]').click(); return true;`);
      await app.waitFor(() => app.execute(`return !!document.querySelector("main select");`), { what: "the language picker" });
      await app.execute(`
        const select = document.querySelector("main select");
        // React tracks the value itself; set it through the element's own setter so the change counts.
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "de");
        select.dispatchEvent(new Event("change", { bubbles: true }));
        return true;`);
      await app.waitFor(
        async () => (await navTexts(app))[0] === "Bibliothek",
        { what: "the German texts" },
      );
      assert.deepEqual(await navTexts(app), ["Bibliothek", "Tags", "Papierkorb", "Einstellungen"]);
      assert.equal(await app.execute(`return document.documentElement.lang;`), "de");
      assert.equal((await storedSettings(app))?.state?.language, "de");
      await app.screenshot("app-german");
    } finally {
      await app.close();
      await waitUntilEnded(profile);
    }

    // The next start, under the same English locale, keeps the stored language.
    app = await startDesktop(profile, { extraEnv: localeEnv });
    try {
      assert.deepEqual(await navTexts(app), ["Bibliothek", "Tags", "Papierkorb", "Einstellungen"]);
      assert.equal(await app.execute(`return document.documentElement.lang;`), "de");

      // A language written into the persisted store shows after a reload. Written as the page goes:
      // until then the start-up may still store the settings it holds (the secret ones arrive late),
      // which would put the old language back.
      await app.execute(`
        addEventListener("pagehide", () => {
          const record = JSON.parse(localStorage.getItem("user-settings"));
          record.state.language = "ja";
          localStorage.setItem("user-settings", JSON.stringify(record));
        });
        return true;`);
      await reloadPage(app);
      await app.waitFor(
        async () => {
          try {
            return (await navTexts(app))[0] === "ライブラリ";
          } catch {
            return false; // the page is between documents
          }
        },
        { what: "the Japanese texts after the reload" },
      );
      assert.equal(await app.execute(`return document.documentElement.lang;`), "ja");
    } finally {
      await app.close();
      await waitUntilEnded(profile);
    }
  });
});

describe("configured data folder", { skip, timeout: 120000 }, () => {
  test("the folder named in storage-config.json receives the library folders", async () => {
    const profile = tempProfile();
    try {
      const dataFolder = path.join(profile.root, "My Maps");
      mkdirSync(profile.appData, { recursive: true });
      // Surrounding white space is not part of the folder.
      writeFileSync(path.join(profile.appData, "storage-config.json"), JSON.stringify({ path: dataFolder }));
      const app = await startDesktop(profile, { extraEnv: localeEnv });
      try {
        assert.equal((await navTexts(app))[0], "Library");
        assert.deepEqual(await app.invoke("get_storage_path"), { ok: dataFolder });
        for (const folder of ["maps", "trash", "images"]) {
          assert.ok(isDir(path.join(dataFolder, folder)), `${folder} in the configured data folder`);
          assert.equal(existsSync(path.join(profile.appData, folder)), false, `no ${folder} in the application data folder`);
        }
      } finally {
        await app.close();
        await waitUntilEnded(profile);
      }
    } finally {
      await removeProfile(profile);
    }
  });
});
