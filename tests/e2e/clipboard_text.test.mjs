// Text the program copies, as other programs on the X display receive it: "Copy Plaintext" from the
// node menu (opened and chosen with real X pointer events), read back with xclip for every text
// target a reader may ask for. The plaintext format's lines end with a line feed, never CR LF.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

import { desktopAvailable, hasCommand, openMap, pageOrigin, removeProfile, seenEditorIntroductions, startDesktop, tempProfile, waitUntilEnded, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xclip", ["-version"]) ? false : "no xclip");
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const MAP_ID = "1765900000001-c11bb0a4";

/** The X clipboard's content for `target`, as another program reads it. */
const xClipboard = (target) => execFileSync("xclip", ["-selection", "clipboard", "-o", "-t", target], { encoding: "utf8", timeout: 5000 });

describe("copied text on the X clipboard", { skip }, () => {
  let profile, app;

  before(async () => {
    profile = tempProfile();
    writeMapFile(profile, MAP_ID, {
      nodeData: { id: "r", topic: "Alpha", children: [{ id: "a1", topic: "A1", children: [{ id: "a1c", topic: "A1 child" }] }, { id: "b", topic: "Beta ✓" }] },
      arrows: [],
      summaries: [],
    });
    app = await startDesktop(profile, { extraEnv: localeEnv });
    await app.waitForInterface();
    await seenEditorIntroductions(app);
  });
  after(async () => {
    await app?.close();
    if (profile) {
      await waitUntilEnded(profile);
      await removeProfile(profile);
    }
  });

  /** Moves the X pointer to the middle of the element `css` (of the text `text`) and presses `button`. */
  const pressOn = async (css, text, button) => {
    const origin = await pageOrigin(app);
    const at = await app.execute(
      `const [css, text] = arguments;
       const el = [...document.querySelectorAll(css)].find((e) => text === null || e.textContent === text);
       if (!el) return null;
       const r = el.getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
      [css, text],
    );
    assert.ok(at, `no ${css} ${text ?? ""}`);
    // No --sync: it waits for a motion that never comes when the pointer is there already.
    execFileSync("xdotool", ["mousemove", String(Math.round(origin.x + at.x)), String(Math.round(origin.y + at.y)), "click", String(button)], {
      timeout: 10000,
    });
  };

  test("Copy Plaintext from the node menu gives other programs the subtree with line feeds, whichever text target they ask for", async () => {
    await openMap(app, MAP_ID, { topics: 4 });
    // Something else on the clipboard first, so the copy is seen to replace it.
    assert.deepEqual(await app.invoke("plugin:clipboard-manager|write_text", { text: "before" }), { ok: null });
    await pressOn("#map .zt-tpc", "A1", 1);
    await pressOn("#map .zt-tpc", "A1", 3);
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="node-context-menu"]');`), { what: "the node menu" });
    await app.screenshot("copy-plaintext-menu");
    await pressOn('[data-testid="node-context-menu"] [data-label="operation.copyPlaintext"]', null, 1);
    await app.waitFor(() => app.execute(`return document.body.innerText.includes("Copied as Plaintext");`), { what: "the copy's toast" });
    const expected = "- A1\n  - A1 child\n";
    await app.waitFor(() => xClipboard("UTF8_STRING") === expected, { what: "the subtree on the X clipboard" });
    const seen = Object.fromEntries(["UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"].map((t) => [t, xClipboard(t)]));
    assert.deepEqual(seen, Object.fromEntries(Object.keys(seen).map((t) => [t, expected])));
    await app.screenshot("copy-plaintext-done");

    // The whole map from the root, with a character beyond ASCII: UTF-8 bytes, line feeds only.
    await pressOn("#map .zt-tpc", "Alpha", 1);
    await pressOn("#map .zt-tpc", "Alpha", 3);
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="node-context-menu"]');`), { what: "the node menu on the root" });
    await pressOn('[data-testid="node-context-menu"] [data-label="operation.copyPlaintext"]', null, 1);
    const whole = "- Alpha\n  - A1\n    - A1 child\n  - Beta ✓\n";
    await app.waitFor(() => xClipboard("UTF8_STRING") === whole, { what: "the whole map on the X clipboard" });
    assert.equal(xClipboard("text/plain;charset=utf-8"), whole);
    assert.equal(xClipboard("text/plain"), whole);
  });
});
