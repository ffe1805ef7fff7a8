#!/usr/bin/env node
// Map exports in the real window: build/zentrove (a test build) opens a map of N topics in the
// editor, and each picture format is exported through the Export menu as a person does, timed from
// the click to the native save dialog (which is then cancelled), while a chain of the page's timer
// turns records the longest time the page did not answer. The floor, in the same run: the web view's
// own snapshot of the same area at the same pixel size, through the test build's shell hook
// (zt_test_snapshot: the document made to hold only the map, zoomed to the export's scale).
//
//   [DISPLAY=:N] dbus-run-session -- node bench/io/window.mjs [rounds=3] [topics=500] [formats=PNG,JPEG,WEBP,PDF]
//
// A map's picture at the export's scale (2) of 500 topics in three children a node is about
// 4,000 x 27,000 px; of 2,000 topics about 4,900 x 101,600 px, which no WEBP or JPEG holds and which
// the web view cannot snapshot in one piece (32,767 px a side), so the floor stops below that.
// Targets: each picture <= 2x the floor, the page held <= 200 ms at a time, PDF <= 1.3x the PNG. A
// format that cannot hold the picture (WEBP beyond 16,383 px a side: above about 300 topics) is
// reported with the export's message; `node bench/io/window.mjs 3 150 WEBP` measures it.

import { execFileSync, spawn } from "node:child_process";
import { loadavg } from "node:os";
import path from "node:path";
import { closeDialogs, repoRoot, startEditorDesktop, tempProfile } from "../../tests/e2e/harness.mjs";
import { balancedTree, ensureDisplay, median, requireDesktop, storeMap } from "../common/start.mjs";

const rounds = Number(process.argv[2] ?? 3);
const topics = Number(process.argv[3] ?? 500);
const formats = (process.argv[4] ?? "PNG,JPEG,WEBP,PDF").split(",");
const MAP_ID = "1765800000000-benchwin";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The dialog helper of the desktop tests, built once: it answers the save dialog with Escape. */
function dialogHelper(dir) {
  const out = path.join(dir, "xdialog");
  execFileSync("cc", ["-O1", "-o", out, path.join(repoRoot, "tests/e2e/xdialog.c"), "-lX11", "-lXtst"], { stdio: "pipe" });
  return out;
}

const stopDisplay = await ensureDisplay();
requireDesktop();
const profile = tempProfile();
let app;
try {
  const helper = dialogHelper(profile.root);
  storeMap(profile, MAP_ID, { nodeData: balancedTree(topics, { fan: 3, rootTopic: "Quarterly plan" }), arrows: [], summaries: [], direction: 2 });
  app = await startEditorDesktop(profile, { timeoutMs: 30000 });
  await app.command("POST", "/timeouts", { script: 600000 });
  await app.execute(`localStorage.setItem("zentrove-has-seen-tutorial", "true");
    localStorage.setItem("zentrove-editor-state", JSON.stringify({ state: { hasSeenShortcutsDialog: true }, version: 0 })); return true;`);
  await app.go(`/edit?id=${MAP_ID}`);
  await app.waitFor(() => app.execute(`return document.querySelectorAll("#map .zt-tpc").length >= ${topics};`), { what: "the map", timeoutMs: 60000 });
  await sleep(1500);
  await closeDialogs(app);
  const layer = await app.execute(`const n = document.querySelector("#map .zt-nodes"); return [n.offsetWidth, n.offsetHeight];`);
  console.log(`${topics} topics, node layer ${layer.join(" x ")} CSS px, pictures at scale 2: ${layer.map((v) => Math.round(v * 2)).join(" x ")} px`);

  const find = async (css) => Object.values(await app.command("POST", "/element", { using: "css selector", value: css }))[0];
  const menuEntry = async (text) => Object.values(await app.command("POST", "/element", { using: "xpath", value: `//*[@role="menuitem"][normalize-space(.)="${text}"]` }))[0];

  /** One export through the menu: ms from the click to the save dialog, and the page's longest block. */
  async function exportOnce(format) {
    await app.command("POST", `/element/${await find('[data-testid="top-menu"] [aria-label="Zentrove"]')}/click`, {});
    await app.waitFor(() => app.execute(`return [...document.querySelectorAll("[role=menuitem]")].some((b) => b.textContent.trim() === "Export");`), { what: "the app menu" });
    await app.command("POST", `/element/${await menuEntry("Export")}/click`, {});
    await app.waitFor(() => app.execute(`return [...document.querySelectorAll("[role=menuitem]")].some((b) => b.textContent.trim() === arguments[0]);`, [format]), { what: "the Export submenu" });
    const entry = await menuEntry(format);
    // The page's turns from now on: a timer chain, whose longest gap is the longest block.
    await app.execute(`const hb = (window.__ztHeartbeat = { longest: 0, last: performance.now(), on: true });
      const tick = () => { const now = performance.now(); hb.longest = Math.max(hb.longest, now - hb.last); hb.last = now; if (hb.on) setTimeout(tick, 0); };
      setTimeout(tick, 0); return true;`);
    const dialog = new Promise((resolve) => spawn(helper, ["cancel"], { stdio: "ignore" }).on("exit", (code) => resolve({ code, at: Date.now() })));
    const t0 = Date.now();
    void app.command("POST", `/element/${entry}/click`, {}).catch(() => undefined);
    const answered = await dialog;
    const longest = await app.execute(`window.__ztHeartbeat.on = false; return window.__ztHeartbeat.longest;`);
    if (answered.code !== 0) {
      // No dialog: the export failed (a picture larger than its format holds), as its toast says.
      const toasts = (await app.toastTexts()).join(" | ");
      await sleep(1000);
      return { ms: NaN, longest, refused: toasts || "no save dialog within 20 s" };
    }
    await sleep(1000);
    return { ms: answered.at - t0, longest };
  }

  const results = Object.fromEntries(formats.map((f) => [f, []]));
  const load0 = loadavg()[0];
  for (let r = -1; r < rounds; r++) {
    for (const format of formats) {
      const one = await exportOnce(format);
      if (r >= 0) results[format].push(one);
    }
  }

  // The floor: the document holds only the map's container, its layer unmoved at the corner.
  await app.execute(`const container = document.querySelector("#map .map-container") ?? document.querySelector("#map");
    const nodes = container.querySelector(".zt-nodes");
    const [w, h] = [nodes.offsetWidth, nodes.offsetHeight];
    document.body.replaceChildren(container);
    document.documentElement.style.overflow = document.body.style.overflow = "visible";
    document.body.style.height = "auto";
    Object.assign(container.style, { position: "absolute", left: "0", top: "0", width: w + "px", height: h + "px", overflow: "visible", transform: "none" });
    Object.assign(nodes.style, { position: "absolute", left: "0", top: "0", transform: "none", margin: "0" });
    return true;`);
  const floors = [];
  for (let r = -1; r < rounds; r++) {
    const shot = await app.executeAsync(`const done = arguments[arguments.length - 1];
      window.__ZENTROVE_IPC__.invoke("zt_test_snapshot", { scale: 2 }).then(done, (e) => done({ error: String(e) }));`);
    if (shot.error) {
      // Beyond what the web view can snapshot in one piece, or a build without the test hook.
      console.log(`no floor: the snapshot hook answered ${shot.error}`);
      break;
    }
    if (r >= 0) floors.push(shot);
  }
  const floor = floors.length ? median(floors.map((f) => f.ms)) : NaN;
  const load1 = loadavg()[0];
  console.log(`medians of ${rounds} rounds after one warm-up, load ${load0.toFixed(1)} -> ${load1.toFixed(1)}`);
  if (floors.length) console.log(`floor: the web view's snapshot of the map at scale 2   ${floor.toFixed(0)} ms (${floors[0].width} x ${floors[0].height} px)`);
  for (const format of formats) {
    const refused = results[format].find((x) => x.refused);
    if (refused) {
      console.log(`${format.padEnd(5)} not written: ${refused.refused}`);
      continue;
    }
    const ms = median(results[format].map((x) => x.ms));
    const longest = Math.max(...results[format].map((x) => x.longest));
    const ratio = ms / floor;
    console.log(
      `${format.padEnd(5)} click to save dialog ${ms.toFixed(0).padStart(6)} ms   x${ratio.toFixed(2)} the floor (target <= 2: ${ratio <= 2 ? "met" : "missed"})   longest block ${longest.toFixed(0)} ms (target <= 200: ${longest <= 200 ? "met" : "missed"})`,
    );
  }
  if (results.PDF && results.PNG) {
    const r = median(results.PDF.map((x) => x.ms)) / median(results.PNG.map((x) => x.ms));
    console.log(`PDF / PNG x${r.toFixed(2)} (target <= 1.3: ${r <= 1.3 ? "met" : "missed"})`);
  }
} finally {
  await app?.close();
  profile.cleanup();
  stopDisplay();
}
