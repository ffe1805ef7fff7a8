// Start-up benchmark: time from process start to "loaded" and to the first contentful paint, and
// resident memory at first paint, of build/zentrove next to a bare WebKitGTK window loading the same
// built interface, measured in the same run. Needs an X display ($DISPLAY).
//
//   node bench/startup/run.mjs [runs]     (ZT_BUILD_DIR picks the build folder, default build)

import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = path.resolve(root, process.env.ZT_BUILD_DIR ?? "build");
const runs = Number(process.argv[2] ?? 5);
const dist = path.resolve(root, process.env.ZT_UI_DIST ?? "ui/dist");

function profile() {
  const dir = mkdtempSync(path.join(tmpdir(), "zt-bench-"));
  mkdirSync(path.join(dir, "run"), { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_STATE_HOME: path.join(dir, "state"),
    XDG_CACHE_HOME: path.join(dir, "cache"),
    XDG_RUNTIME_DIR: path.join(dir, "run"),
    ZT_STARTUP_TRACE: "1",
  };
  return { dir, env };
}

/**
 * The process's resident memory in kB, in all and without the web view's frame buffers (the shared
 * memory through which the window takes the page's frames, 3 MiB each at 1024 × 768; how many are
 * resident at the first paint depends on how many frames the window has taken by then). The target
 * counts all of it, as for any other memory of the process. Null when the process is gone.
 */
function resident(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return null;
  }
  let all = 0;
  let frames = 0;
  let frameBuffer = false;
  for (const line of text.split("\n")) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      frameBuffer = head[1].startsWith("/memfd:WebKitSharedMemory") || head[1].startsWith("/SYSV");
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (!rss) continue;
    all += Number(rss[1]);
    if (frameBuffer) frames += Number(rss[1]);
  }
  return { all, own: all - frames };
}

/** One start: answers {loaded, paint, rssKb, ownKb} in ms after spawn (paint null when none was seen). */
function once(binary, args, env) {
  return new Promise((resolve) => {
    const started = Date.now();
    // A process group of its own, so the web view's helper processes end with the program.
    const child = spawn(binary, args, { env, stdio: ["ignore", "ignore", "pipe"], detached: true });
    const out = { loaded: null, paint: null, rssKb: null, ownKb: null };
    let buffer = "";
    const finish = () => {
      clearTimeout(timer);
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        child.kill("SIGKILL");
      }
    };
    const timer = setTimeout(finish, 20000);
    child.stderr.on("data", (d) => {
      buffer += d;
      for (;;) {
        const nl = buffer.indexOf("\n");
        if (nl < 0) break;
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        let m;
        if ((m = /^startup loaded ([\d.]+)/.exec(line))) out.loaded = Number(m[1]) - started;
        if ((m = /^startup first-paint ([\d.]+)/.exec(line))) {
          out.paint = Number(m[1]) - started;
          const kb = resident(child.pid);
          out.rssKb = kb?.all ?? null;
          out.ownKb = kb?.own ?? null;
          finish();
        }
        if (/^startup first-paint unknown/.test(line)) finish();
      }
    });
    child.on("exit", () => resolve(out));
  });
}

const median = (xs) => {
  const v = xs.filter((x) => x !== null).sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : null;
};

/** Removes a profile; a helper process still writing its cache on a busy machine only delays it. */
async function removeProfile(dir) {
  for (let attempt = 0; ; attempt++) {
    try {
      rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      return;
    } catch (error) {
      if (attempt >= 20) {
        console.error(`startup bench: left ${dir} behind: ${error.message}`);
        return;
      }
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}

/** One start in a fresh profile, removed afterwards. */
async function fresh(start) {
  const p = profile();
  try {
    return await start(p);
  } finally {
    await removeProfile(p.dir);
  }
}

const summary = (name, results) => ({
  name,
  loaded: median(results.map((r) => r.loaded)),
  paint: median(results.map((r) => r.paint)),
  rssKb: median(results.map((r) => r.rssKb)),
  ownKb: median(results.map((r) => r.ownKb)),
});

if (!process.env.DISPLAY) {
  console.error("startup bench: no X display ($DISPLAY unset)");
  process.exit(2);
}
const loadBefore = loadavg()[0];
// The two sides take turns, so a change of the machine's load meets both alike.
const appRuns = [];
const bareRuns = [];
for (let i = 0; i < runs; i++) {
  appRuns.push(await fresh((p) => once(path.join(build, "zentrove"), [], p.env)));
  bareRuns.push(await fresh((p) => once(path.join(build, "bench", "zt-bare-webview"), [dist, path.join(p.dir, "wv")], p.env)));
}
const app = summary("zentrove", appRuns);
const bare = summary("bare webview", bareRuns);
const fmt = (v, unit) => (v === null ? "n/a" : `${v.toFixed(0)} ${unit}`);
const ratio = (a, b) => (a === null || b === null || b === 0 ? "n/a" : (a / b).toFixed(2));
console.log(`startup (median of ${runs}, load ${loadBefore.toFixed(1)} -> ${loadavg()[0].toFixed(1)})   zentrove      bare webview   ratio (target <= 1.10)`);
console.log(`to "loaded" / window ready   ${fmt(app.loaded, "ms").padEnd(13)} ${fmt(bare.loaded, "ms").padEnd(14)} ${ratio(app.loaded, bare.loaded)}`);
console.log(`to first contentful paint    ${fmt(app.paint, "ms").padEnd(13)} ${fmt(bare.paint, "ms").padEnd(14)} ${ratio(app.paint, bare.paint)}`);
console.log(`resident memory at paint     ${fmt(app.rssKb && app.rssKb / 1024, "MiB").padEnd(13)} ${fmt(bare.rssKb && bare.rssKb / 1024, "MiB").padEnd(14)} ${ratio(app.rssKb, bare.rssKb)}`);
console.log(`  without the frame buffers  ${fmt(app.ownKb && app.ownKb / 1024, "MiB").padEnd(13)} ${fmt(bare.ownKb && bare.ownKb / 1024, "MiB").padEnd(14)} ${ratio(app.ownKb, bare.ownKb)}`);
