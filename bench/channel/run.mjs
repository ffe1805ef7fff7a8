// Channel benchmark: a file's bytes crossing between the page and the core in the real window, both
// ways: as the page's channel moves them (reads over the loopback byte endpoint, writes over the
// channel's scheme, both in parts of 2 MB), on each of those two paths alone (one request of the
// whole file), and on the JSON number-list path that JSON callers still use, next to reading and
// writing the same file natively in this process. Reports times and the peak growth of the resident
// memory of the program and its web view helpers. Needs an X display ($DISPLAY).
//
//   node bench/channel/run.mjs [megabytes] [runs]     (ZT_BUILD_DIR picks the build folder)

import { readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { desktopAvailable, startDesktop, tempProfile } from "../../tests/e2e/harness.mjs";
import { median } from "../common/stats.mjs";

const megabytes = Number(process.argv[2] ?? 20);
const runs = Number(process.argv[3] ?? 3);
const size = megabytes * 1024 * 1024;
const AppData = 14;

const skip = desktopAvailable();
if (skip) {
  console.log(`channel benchmark skipped: ${skip}`);
  process.exit(0);
}

function processesOf(home) {
  const found = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${home}`)) found.push(pid);
    } catch {
      // gone, or not ours
    }
  }
  return found;
}

/** The resident memory of each process in kB, by pid. */
function residentKb(pids) {
  const each = new Map();
  for (const pid of pids) {
    try {
      const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "latin1"));
      if (m) each.set(pid, Number(m[1]));
    } catch {
      // ended
    }
  }
  return each;
}

const total = (each) => [...each.values()].reduce((a, b) => a + b, 0);

/** What a process is: the program, its web view's page process, its network process, or another helper. */
function kindOf(pid) {
  let name = "";
  try {
    name = readFileSync(`/proc/${pid}/comm`, "latin1").trim();
  } catch {
    // ended
  }
  if (name === "zentrove") return "core";
  if (name.startsWith("WebKitWebProces")) return "page";
  if (name.startsWith("WebKitNetworkPr")) return "network";
  return "other";
}

/**
 * Runs `fn` while sampling resident memory; answers its result, the peak growth of all processes
 * together and each kind's own peak growth, in MB.
 */
async function withPeak(pids, fn) {
  const before = residentKb(pids);
  const peaks = new Map(before);
  let peak = total(before);
  const sample = () => {
    const now = residentKb(pids);
    peak = Math.max(peak, total(now));
    for (const [pid, kb] of now) peaks.set(pid, Math.max(peaks.get(pid) ?? 0, kb));
  };
  const timer = setInterval(sample, 10);
  try {
    const result = await fn();
    sample();
    const byKind = {};
    for (const [pid, kb] of peaks) {
      const kind = kindOf(pid);
      byKind[kind] = (byKind[kind] ?? 0) + (kb - (before.get(pid) ?? kb)) / 1024;
    }
    return { result, growthMb: (peak - total(before)) / 1024, byKind };
  } finally {
    clearInterval(timer);
  }
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// "channel": the page's channel as the interface calls it; "loopback" and "scheme": the same call
// made directly on the loopback endpoint or as one raw byte call of the channel's scheme;
// "numbers": JSON number lists over the channel.
const cross = (app, address, mode, direction) =>
  app.executeAsync(
    `const [mode, direction, address, done] = arguments;
     const src = mode === "numbers" ? window.__zt_bytes.subarray(0, window.__zt_bytes.length / 10) : window.__zt_bytes;
     const ipc = window.__ZENTROVE_IPC__;
     const args = { path: "bench/page.bin", options: { baseDir: ${AppData} } };
     const scheme = async (command, callArgs, data) => {
       const r = data
         ? await fetch("ipc://localhost/invoke-bytes?" + encodeURIComponent(JSON.stringify({ command, args: callArgs, bytes: "data", size: data.byteLength })),
             { method: "POST", headers: { "Content-Type": "text/plain;charset=UTF-8" }, body: data })
         : await fetch("ipc://localhost/invoke", { method: "POST", headers: { "Content-Type": "text/plain;charset=UTF-8" },
             body: JSON.stringify({ command, args: callArgs }) });
       if (!r.ok) throw new Error(await r.text());
       return data ? null : new Uint8Array(await r.arrayBuffer());
     };
     const loopback = async (command, callArgs, data) => {
       const r = await fetch(address.url + "/" + command, { method: "POST", body: data, headers: {
         "X-Zentrove-Key": address.key, "X-Zentrove-Args": encodeURIComponent(JSON.stringify(callArgs)), "Content-Type": "application/octet-stream" } });
       if (!r.ok) throw new Error(await r.text());
       return data ? null : new Uint8Array(await r.arrayBuffer());
     };
     const t0 = performance.now();
     const step = direction === "write"
       ? (mode === "loopback" ? loopback("write_file", args, src) : mode === "scheme" ? scheme("plugin:fs|write_file", args, src)
           : ipc.invoke("plugin:fs|write_file", { ...args, data: mode === "numbers" ? window.__zt_numbers : src }))
       : (mode === "loopback" ? loopback("read_file", args) : mode === "scheme" ? scheme("plugin:fs|read_file", args)
           : ipc.invoke("plugin:fs|read_file", args)).then((v) => {
           const bytes = v instanceof Uint8Array ? v : Uint8Array.from(v);
           if (bytes.length !== src.length) throw new Error("short read " + bytes.length);
         });
     step.then(() => done({ ms: performance.now() - t0 }), (e) => done({ error: String(e) }));`,
    [mode, direction, address],
  );

/**
 * One road in one direction, in a program of its own: what an earlier road left in the allocators
 * of the program and its web view helpers (freed but still resident memory, or memory handed back
 * meanwhile) changed the growth of every later road. The file a read takes is written natively.
 */
async function measure(mode, direction) {
  const profile = tempProfile();
  const app = await startDesktop(profile);
  try {
    const pids = processesOf(profile.root);
    await app.invoke("plugin:fs|mkdir", { path: "bench", options: { baseDir: AppData, recursive: true } });
    const dataDir = (await app.invoke("plugin:path|resolve_directory", { directory: AppData })).ok;
    writeFileSync(path.join(dataDir, "bench", "page.bin"), Buffer.alloc(mode === "numbers" ? size / 10 : size, 7));
    // The page makes the bytes (and the number list) once, before any baseline sample, so neither
    // the time nor the memory growth of a run counts the payload's creation, only its crossing.
    await app.execute(
      `window.__zt_bytes = new Uint8Array(arguments[0]);
       for (let i = 0; i < window.__zt_bytes.length; i++) window.__zt_bytes[i] = (i * 31 + 7) & 255;
       window.__zt_numbers = Array.from(window.__zt_bytes.subarray(0, window.__zt_bytes.length / 10));
       return true;`,
      [size],
    );
    const address = (await app.invoke("byte_endpoint")).ok;
    // One crossing first, uncounted: the first large buffers of the road would count as its growth.
    const warm = await cross(app, address, mode, direction);
    if (warm.error) throw new Error(`warm-up ${mode} ${direction}: ${warm.error}`);
    const each = [];
    for (let i = 0; i < runs; i++) {
      await pause(300);
      const { result, growthMb, byKind } = await withPeak(pids, () => cross(app, address, mode, direction));
      if (result.error) throw new Error(`${mode} ${direction}: ${result.error}`);
      each.push({ ms: result.ms, growthMb, byKind });
    }
    return each;
  } finally {
    await app.close();
    rmSync(profile.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const rows = [];
const paths = [
  ["channel", "channel"],
  ["loopback endpoint", "loopback"],
  ["channel scheme", "scheme"],
  [`JSON numbers (${megabytes / 10} MB)`, "numbers"],
];
for (const [name, mode] of paths) {
  for (const direction of ["write", "read"]) {
    const each = await measure(mode, direction);
    const kinds = {};
    for (const k of ["core", "page", "network"]) kinds[k] = median(each.map((e) => e.byKind[k] ?? 0));
    rows.push({
      path: name,
      direction,
      ms: median(each.map((e) => e.ms)),
      growthMb: median(each.map((e) => e.growthMb)),
      maxGrowthMb: Math.max(...each.map((e) => e.growthMb)),
      kinds,
    });
  }
}
const scratch = tempProfile();
const target = path.join(scratch.root, "native.bin");
const payload = Buffer.alloc(size, 7);
const native = { write: [], read: [] };
for (let i = 0; i < runs; i++) {
  let t0 = performance.now();
  writeFileSync(target, payload);
  native.write.push(performance.now() - t0);
  t0 = performance.now();
  readFileSync(target);
  native.read.push(performance.now() - t0);
}
rmSync(scratch.root, { recursive: true, force: true });
console.log(`channel benchmark: ${megabytes} MB, median of ${runs} runs, each road and direction in a program of its own`);
console.log(
  "  (payload made in the page before the baseline samples; growth: peak resident memory of the program" +
    " and its web view helpers over the sample taken just before the crossing, median over the runs and their" +
    " largest, then each process kind's own peak, median over the runs)",
);
for (const r of rows) {
  const base = median(native[r.direction]) / (r.path.startsWith("JSON") ? 10 : 1);
  console.log(
    `  ${r.path.padEnd(24)} ${r.direction.padEnd(5)} ${r.ms.toFixed(1).padStart(8)} ms  ` +
      `(${(r.ms / base).toFixed(1)}x native ${base.toFixed(1)} ms)  peak memory growth ${r.growthMb.toFixed(0)} MB, ` +
      `largest ${r.maxGrowthMb.toFixed(0)} ` +
      `(${["core", "page", "network"].map((k) => `${k} ${r.kinds[k].toFixed(0)}`).join(", ")})`,
  );
}
// Only JSON peers (the agent bridge, zt-invoke) get a read's bytes as numbers.
console.log("  (the page's channel answers every read raw: the JSON numbers read row is a raw read of the smaller file)");
