// The kit's dialogs in the real window: the import dialog and the recycle bin's alert dialog open,
// fade out when closed (each caught halfway through its closing run for a screenshot) and leave
// the page as it was. No style sheet leaves the page on the way: the web view restyles every
// element of the page for a removed sheet, which under a large map held the page for half a second
// at every close.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { clickText, desktopAvailable, pressWhenReachable, seenEditorIntroductions, startEditorDesktop, tempProfile } from "./harness.mjs";

const reason = desktopAvailable();

// Watches the page from now on: every style sheet removed, and each closing run of a dialog paused
// halfway as soon as it starts, until `resumeClosing`.
const watchScript = `
  window.__ztRemovedSheets = [];
  new MutationObserver((list) => {
    for (const m of list) for (const n of m.removedNodes) {
      if (n.nodeName === "STYLE" || (n.nodeName === "LINK" && n.rel === "stylesheet")) window.__ztRemovedSheets.push(n.outerHTML.slice(0, 120));
    }
  }).observe(document, { childList: true, subtree: true });
  window.__ztPaused = [];
  window.__ztCatch = true;
  new MutationObserver(() => {
    if (!window.__ztCatch) return;
    for (const el of document.querySelectorAll('.zt-dialog-overlay[data-state="closed"], .zt-dialog[data-state="closed"]')) {
      for (const a of el.getAnimations()) {
        if (window.__ztPaused.includes(a)) continue;
        a.pause();
        a.currentTime = 100;
        window.__ztPaused.push(a);
      }
    }
  }).observe(document.body, { attributes: true, attributeFilter: ["data-state"], subtree: true });
  return true;`;

const cases = [
  {
    name: "import-dialog",
    dialog: '[data-testid="import-dialog"]',
    page: "/maps",
    ready: '[data-testid="dashboard"]',
    open: (app) => clickText(app, "Import"),
    close: (app) => pressWhenReachable(app, '[data-testid="import-dialog"] #demo-close-dialog', { what: "the import dialog's close button" }),
  },
  {
    name: "clear-recycle-bin-dialog",
    dialog: '[data-testid="clear-recycle-bin-dialog"]',
    page: "/recycle-bin",
    ready: '[data-testid="empty-recycle-bin"]',
    open: (app) => app.click('[data-testid="empty-recycle-bin"]'),
    close: (app) => clickText(app, "Cancel", '[data-testid="clear-recycle-bin-dialog"] button'),
  },
];

describe("the kit's dialogs close in the real window", { skip: reason ?? false }, () => {
  let profile, app;

  before(async () => {
    profile = tempProfile();
    app = await startEditorDesktop(profile, { extraEnv: { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" }, timeoutMs: 30000 });
    await seenEditorIntroductions(app);
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });

  const has = (selector) => app.execute(`return !!document.querySelector(arguments[0]);`, [selector]);

  for (const c of cases) {
    test(`${c.name} fades out halfway, then goes and leaves every style sheet in the page`, async () => {
      await app.go(c.page);
      await app.waitFor(() => has(c.ready), { what: c.page, timeoutMs: 15000 });
      await app.execute(watchScript);

      await c.open(app);
      await app.waitFor(() => has(`${c.dialog}[data-state="open"]`), { what: `${c.name} open` });
      // The opening run ends before the screenshot: the box is drawn at rest.
      await app.waitFor(
        () => app.execute(`return [...document.querySelectorAll(".zt-dialog-overlay, .zt-dialog")].every((el) => el.getAnimations().every((a) => a.playState !== "running"));`),
        { what: "the opening run's end" },
      );
      await app.screenshot(`${c.name}-open`);

      await c.close(app);
      await app.waitFor(() => app.execute(`return window.__ztPaused.length >= 2;`), { what: `${c.name}'s closing runs` });
      const halfway = await app.execute(
        `const o = document.querySelector('.zt-dialog-overlay[data-state="closed"]');
         const b = document.querySelector(arguments[0]);
         return { overlay: o ? Number(getComputedStyle(o).opacity) : null, box: b ? Number(getComputedStyle(b).opacity) : null };`,
        [c.dialog],
      );
      await app.screenshot(`${c.name}-mid-close`);
      assert.ok(halfway.overlay > 0.05 && halfway.overlay < 0.95, `the overlay is halfway through its fade: ${JSON.stringify(halfway)}`);
      assert.ok(halfway.box > 0.05 && halfway.box < 0.95, `the box is halfway through its fade: ${JSON.stringify(halfway)}`);

      await app.execute(`window.__ztCatch = false; for (const a of window.__ztPaused) a.play(); return true;`);
      await app.waitFor(
        () => app.execute(`return !document.querySelector(arguments[0]) && !document.querySelector(".zt-dialog-overlay");`, [c.dialog]),
        { what: `${c.name} gone` },
      );
      const page = await app.execute(`return {
        removed: window.__ztRemovedSheets,
        hidden: document.querySelector("#zentrove-app")?.closest("[aria-hidden]") !== null,
        pointer: getComputedStyle(document.body).pointerEvents,
      };`);
      assert.deepEqual(page.removed, [], "no style sheet left the page");
      assert.equal(page.hidden, false, "the page is shown to assistive technology again");
      assert.notEqual(page.pointer, "none", "the page takes the pointer again");
    });
  }
});
