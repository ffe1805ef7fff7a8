#!/usr/bin/env node
// How long the kit's dialogs hold the real window's page as they open and close: the longest gap
// of a chain of tasks each posting the next (the longest the page could not answer), from the click
// until the dialog is gone and the page is quiet again (no gap over 50 ms for half a second).
// - import-json: the library's import dialog, a map JSON file, Import, until the editor shows it;
// - import-close: the same dialog opened and closed with its close button;
// - alert-cancel: the recycle bin's confirmation (an alert dialog) opened and cancelled;
// - shortcuts-close: the editor's shortcuts dialog over a map, opened and closed;
// - open-no-dialog: the floor of import-json, the same map opened from the library with no dialog.
// Each figure is also given for the opening click.
//
// Variants (ZT_DIALOG_VARIANTS, comma-separated, default "as-built") restyle the dialogs through a
// style element put into the page, to find what of the look costs; "cpu" runs the window with the
// web view's CPU renderer instead, "sheet-per-dialog" adds a style sheet while a dialog shows.
// Each variant runs in a program of its own. ZT_DIALOG_ONLY names the dialogs to run.
//
// Needs an X display and the built program:
//   [DISPLAY=:N] [ZT_BUILD_DIR=build] dbus-run-session -- node bench/pages/dialog-close.mjs [rounds=5] [topics=10000]
// (the map in the editor and the imported one have `topics` topics, one of them 10,000 characters long).
// Target: no close holds the page more than 200 ms, past its floor where it has one (import-json's
// page change to the editor holds the page as long as open-no-dialog's does).

import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { seenEditorIntroductions, startEditorDesktop, tempProfile, writeMapFile } from "../../tests/e2e/harness.mjs";
import { balancedTree, ensureDisplay, longText, fmt, median, requireDesktop } from "../common/start.mjs";

const rounds = Number(process.argv[2] ?? 5);
const topics = Number(process.argv[3] ?? 10000);
const variantNames = (process.env.ZT_DIALOG_VARIANTS ?? "as-built").split(",").filter(Boolean);

const overlay = ".zt-dialog-overlay";
const box = ".zt-dialog";
const closedOverlay = `${overlay}[data-state="closed"]`;
const closedBox = `${box}[data-state="closed"]`;

/** Each variant: the CSS it puts into the page, and the environment it starts the window with. */
const variants = {
  "as-built": { css: "" },
  // No animation at all: the dialog goes in the same frame as the click.
  "no-animation": { css: `${overlay}, ${box} { animation: none !important; }` },
  // Only the box animates; the overlay comes and goes at once.
  "overlay-still": { css: `${overlay} { animation: none !important; }` },
  // Only the overlay animates.
  "box-still": { css: `${box} { animation: none !important; }` },
  // The box fades without its zoom.
  "box-fade-only": { css: `${closedBox} { animation-name: zt-fade-out !important; } ${box}[data-state="open"] { animation-name: zt-fade-in !important; }` },
  // The closing runs do not keep their last frame.
  "no-fill": { css: `${closedOverlay}, ${closedBox} { animation-fill-mode: none !important; }` },
  // The overlay fades by its colour's alpha, not by its opacity.
  "overlay-colour-fade": {
    css: `@keyframes zt-bench-shade-in { from { background-color: rgb(0 0 0 / 0); } }
          @keyframes zt-bench-shade-out { to { background-color: rgb(0 0 0 / 0); } }
          ${overlay}[data-state="open"] { animation-name: zt-bench-shade-in !important; }
          ${closedOverlay} { animation-name: zt-bench-shade-out !important; }`,
  },
  // No shade over the page, only the box.
  "overlay-transparent": { css: `${overlay} { background-color: transparent !important; }` },
  // The box without its shadow and rounded frame.
  "box-plain": { css: `${box} { box-shadow: none !important; border-radius: 0 !important; }` },
  // The web view's CPU renderer.
  cpu: { css: "", env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1" } },
  // A style sheet added as a dialog's overlay comes and removed as it goes, as a scroll lock taken
  // per dialog does: the web view restyles the whole page for a removed sheet.
  "sheet-per-dialog": {
    css: "",
    script: `let sheet = null;
      new MutationObserver(() => {
        const shown = !!document.querySelector(${JSON.stringify(overlay)});
        if (shown && !sheet) {
          sheet = document.createElement("style");
          sheet.textContent = "body[data-zt-bench-lock] { overflow: hidden; }";
          document.head.append(sheet);
        } else if (!shown && sheet) {
          sheet.remove();
          sheet = null;
        }
      }).observe(document.body, { childList: true });`,
  },
};

// Runs `action` in the page and watches the page until `ready` holds, the dialog's layers are gone and
// the page has been quiet for half a second; answers the longest hold, where it lay and when the
// overlay left the page (ms from the click).
// The page forbids eval, so the action and the condition are written into the script itself.
const watchScript = (action, ready) => `
  const action = () => { ${action} };
  const ready = () => (${ready});
  const [overlaySel] = arguments;
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  let last = t0, longest = 0, longestAt = 0, noisyAt = t0, removedAt = null;
  const gaps = [];
  const seen = () => document.querySelector(overlaySel);
  const observer = new MutationObserver(() => { if (removedAt === null && !seen()) removedAt = performance.now() - t0; });
  observer.observe(document.body, { childList: true, subtree: true });
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const now = performance.now();
    const gap = now - last;
    if (gap > longest) { longest = gap; longestAt = last - t0; }
    if (gap > 50) { noisyAt = now; gaps.push([Math.round(last - t0), Math.round(gap)]); }
    last = now;
    let settled = false;
    try { settled = ready(); } catch { settled = false; }
    if (settled && now - noisyAt >= 500 && now - t0 >= 700) {
      observer.disconnect();
      return done({ longest, longestAt, removedAt, gaps });
    }
    if (now - t0 > 20000) { observer.disconnect(); return done({ longest, longestAt, removedAt, gaps, timedOut: true }); }
    ch.port2.postMessage(null);
  };
  action();
  ch.port2.postMessage(null);`;

const present = (sel) => `!!document.querySelector(${JSON.stringify(sel)})`;
const absent = (sel) => `!document.querySelector(${JSON.stringify(sel)})`;
const clickSel = (sel) => `const el = document.querySelector(${JSON.stringify(sel)}); if (!el) throw new Error("nothing at ${sel.replace(/"/g, "'")}"); el.click();`;
const clickButton = (scope, text) =>
  `const el = [...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].find((b) => b.textContent.trim() === ${JSON.stringify(text)});
   if (!el) throw new Error("no button ${text}"); el.click();`;

async function watch(app, action, ready) {
  await app.command("POST", "/timeouts", { script: 60000 });
  const r = await app.executeAsync(watchScript(action, ready), [overlay]);
  if (r.timedOut) throw new Error(`the page did not settle: ${JSON.stringify(r)}`);
  return r;
}

const MAP_ID = "1765800000000-dialogbench";
const OPENED_ID = "1765800000000-dialogopen";

/** The scenarios: each opens a dialog (`open`, until `opened`) and closes it (`close`, until `closed`). */
function scenarios(app, jsonFile, imported, maps) {
  const importDialog = '[data-testid="import-dialog"]';
  const toLibrary = async () => {
    await app.go("/maps");
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="dashboard"]');`), { what: "the library", timeoutMs: 15000 });
  };
  const openImport = `const el = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Import" && !b.closest(${JSON.stringify(importDialog)})); if (!el) throw new Error("no Import"); el.click();`;
  const importOpened = `${present(`${importDialog} input[type=file]`)} && ${present(`${importDialog}[data-state="open"]`)}`;
  return [
    {
      name: "import-json",
      before: toLibrary,
      open: openImport,
      opened: importOpened,
      // The file is chosen through the driver, as a user's choice reaches the input.
      between: async () => {
        const input = await app.find("css selector", `${importDialog} input[type=file]`);
        await app.command("POST", `/element/${input}/value`, { text: jsonFile });
      },
      close: clickButton(importDialog, "Import"),
      closed: `location.pathname === "/edit" && document.querySelectorAll("#map .zt-tpc").length > 0 && ${absent(importDialog)}`,
      // The imported map leaves the library again: its card would draw its picture on the next
      // round's library page, which is the cards' work, not the dialog's.
      after: () => {
        for (const id of readdirSync(maps)) if (id !== MAP_ID) rmSync(path.join(maps, id), { force: true });
      },
    },
    {
      // The floor of import-json: the same map opened from the library with no dialog, as its card does.
      name: "open-no-dialog",
      before: async () => {
        writeMapFile({ appData: path.dirname(maps) }, OPENED_ID, imported);
        await toLibrary();
      },
      open: "",
      opened: "true",
      close: `history.pushState({}, "", "/edit?id=${OPENED_ID}"); dispatchEvent(new PopStateEvent("popstate"));`,
      closed: `location.pathname === "/edit" && document.querySelectorAll("#map .zt-tpc").length > 0`,
      after: () => rmSync(path.join(maps, OPENED_ID), { force: true }),
    },
    {
      name: "import-close",
      before: toLibrary,
      open: openImport,
      opened: importOpened,
      close: clickSel(`${importDialog} #demo-close-dialog`),
      closed: absent(importDialog),
    },
    {
      name: "alert-cancel",
      before: async () => {
        await app.go("/recycle-bin");
        await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="empty-recycle-bin"]');`), { what: "the recycle bin", timeoutMs: 15000 });
      },
      open: clickSel('[data-testid="empty-recycle-bin"]'),
      opened: present('[data-testid="clear-recycle-bin-dialog"][data-state="open"]'),
      close: clickButton('[data-testid="clear-recycle-bin-dialog"]', "Cancel"),
      closed: absent('[data-testid="clear-recycle-bin-dialog"]'),
    },
    {
      name: "shortcuts-close",
      before: async () => {
        await app.go(`/edit?id=${MAP_ID}`);
        await app.waitFor(() => app.execute(`return document.querySelectorAll("#map .zt-tpc").length >= arguments[0];`, [topics]), { what: "the map", timeoutMs: 30000 });
      },
      open: clickSel('button[title="Shortcuts"]'),
      opened: present(`${box}[role=dialog][data-state="open"]`),
      close: clickSel(`${box}[role=dialog] #demo-close-dialog`),
      closed: absent(box),
    },
  ];
}

async function runVariant(name) {
  const variant = variants[name];
  if (!variant) throw new Error(`no variant ${name}: ${Object.keys(variants).join(", ")}`);
  const profile = tempProfile();
  const folder = path.join(profile.root, "incoming");
  mkdirSync(folder, { recursive: true });
  const jsonFile = path.join(folder, "small.json");
  // The imported map is the editor's map, one of its topics 10,000 characters long.
  const imported = balancedTree(topics, { rootTopic: "Imported" });
  imported.children[0].topic = longText(10000);
  const importedMap = { nodeData: imported, arrows: [], summaries: [] };
  writeFileSync(jsonFile, JSON.stringify(importedMap));
  writeMapFile(profile, MAP_ID, { nodeData: balancedTree(topics), arrows: [], summaries: [] });
  const app = await startEditorDesktop(profile, { extraEnv: { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "", ...(variant.env ?? {}) }, timeoutMs: 30000 });
  const figures = {};
  try {
    await seenEditorIntroductions(app);
    if (variant.css) {
      await app.execute(`const s = document.createElement("style"); s.id = "zt-bench-variant"; s.textContent = arguments[0]; document.head.append(s); return true;`, [variant.css]);
    }
    if (variant.script) await app.execute(`${variant.script}; return true;`);
    const only = process.env.ZT_DIALOG_ONLY?.split(",");
    const list = scenarios(app, jsonFile, importedMap, path.join(profile.appData, "maps")).filter((s) => !only || only.includes(s.name));
    for (let r = -1; r < rounds; r++) {
      for (const s of list) {
        await s.before();
        // The page the dialog opens over first settles: its own drawing is not the dialog's.
        await watch(app, "", "true");
        const open = await watch(app, s.open, s.opened);
        await s.between?.();
        const close = await watch(app, s.close, s.closed);
        s.after?.();
        if (r < 0) continue; // warm-up
        (figures[s.name] ??= { open: [], close: [], samples: [] }).open.push(open.longest);
        figures[s.name].close.push(close.longest);
        figures[s.name].samples.push(close);
        if (process.env.ZT_DIALOG_GAPS) console.log(name, s.name, "open", JSON.stringify(open), "close", JSON.stringify(close));
      }
    }
  } finally {
    await app.close();
    profile.cleanup();
  }
  return figures;
}

const stopDisplay = await ensureDisplay();
requireDesktop();
try {
  const load = os.loadavg().map((l) => l.toFixed(1)).join(" ");
  console.log(`longest hold of the page (ms), medians of ${rounds} rounds, map of ${topics} topics in the editor; load ${load}`);
  console.log(`${"variant".padEnd(20)} ${"dialog".padEnd(16)} ${"open".padStart(11)} ${"close".padStart(11)} ${"close max".padStart(11)}   where (close: longest at, overlay gone at)`);
  for (const name of variantNames) {
    const figures = await runVariant(name);
    for (const [dialog, f] of Object.entries(figures)) {
      const worst = f.samples.reduce((a, b) => (b.longest > a.longest ? b : a));
      const where = `${Math.round(worst.longestAt)} / ${worst.removedAt === null ? "-" : Math.round(worst.removedAt)}`;
      console.log(`${name.padEnd(20)} ${dialog.padEnd(16)} ${fmt(median(f.open))} ${fmt(median(f.close))} ${fmt(Math.max(...f.close))}   ${where}`);
    }
  }
  console.log(`load after: ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
} finally {
  stopDisplay();
}
