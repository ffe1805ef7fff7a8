// The synchronisation's baseline against one bucket shared by two profiles, through the core's own
// commands (zt-invoke, no window on this road). A moved data folder keeps what the last run recorded,
// so the next one transfers nothing of its own and an edit made on the other computer survives; a
// data folder that cannot take the baseline is a failed run that changed nothing.

import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { desktopAvailable, freePort, ownSecretService, pageHelpers, repoRoot, removeProfile, startDesktop, tempProfile, waitUntilEnded, writeMapFile } from "./harness.mjs";
import { startS3Front } from "../standins/s3/start.mjs";

const invokeBinary = path.resolve(repoRoot, process.env.ZT_BUILD_DIR ?? "build", "zt-invoke");
const skip = existsSync(invokeBinary) ? false : `no program at ${invokeBinary}`;
const ACCESS = "AKIDMOVEDFOLDER001";
const SECRET = "moved/folder+secret";
const BUCKET = "zt-moved";
const MAP = "1765100000000-0c0c0c0c";
const BIN = "1765100000001-0d0d0d0d";

// Runs the rest of its arguments with the data folder (its first) read-only, but for the three
// synchronised folders: in a mount namespace of its own, so nothing outlives the command.
const readOnlyRoot = `set -e
root="$1"; shift
for f in maps trash images; do mkdir -p "$root/$f"; mount --bind "$root/$f" "$root/$f"; done
mount --rbind "$root" "$root"
mount -o remount,bind,ro "$root"
exec "$@"`;
const canUnshare = () => spawnSync("unshare", ["--mount", "--propagation", "private", "true"]).status === 0;

/**
 * Runs one command in `profile`; answers its JSON answer, or fails with its error text. With
 * `readOnly`, the profile's data folder cannot be written but for its synchronised folders.
 */
function invoke(profile, command, args, { readOnly = false } = {}) {
  const env = { ...profile.env };
  for (const k of Object.keys(env)) if (/^AWS_|proxy$/i.test(k)) delete env[k];
  const argv = [command, JSON.stringify(args)];
  const [program, programArgs] = readOnly
    ? ["unshare", ["--mount", "--propagation", "private", "sh", "-c", readOnlyRoot, "sh", profile.appData, invokeBinary, ...argv]]
    : [invokeBinary, argv];
  return new Promise((resolve, reject) => {
    execFile(program, programArgs, { env, timeout: 60000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command}: ${stderr.split("\n").filter((l) => !l.startsWith("{")).join("\n") || error.message}`));
      else resolve(JSON.parse(stdout));
    });
  });
}

/** Waits until the clock has passed `n` whole-second boundaries. */
async function laterSecond(n) {
  const until = (Math.floor(Date.now() / 1000) + n) * 1000;
  while (Date.now() < until) await new Promise((r) => setTimeout(r, until - Date.now()));
}

const topicsOf = (file) => JSON.parse(readFileSync(file, "utf8")).content.nodeData.children.map((c) => c.topic);
const content = (child) => ({ nodeData: { id: "root", topic: "Plans", children: [{ id: "c1", topic: child }] }, arrows: [], summaries: [], direction: 2 });

/** Two profiles sharing one bucket, both holding MAP as A wrote it. */
async function sharedMap(t) {
  const front = await startS3Front({ bucket: BUCKET, access: ACCESS, secret: SECRET, prefix: "zt-baseline-store-" });
  t.after(front.stop);
  const config = { endpoint: `http://127.0.0.1:${front.port}`, region: "us-east-1", access_key: ACCESS, secret_key: SECRET, bucket: BUCKET, prefix: "shared/" };
  const a = tempProfile();
  const b = tempProfile();
  t.after(async () => {
    for (const p of [a, b]) await removeProfile(p).catch(() => undefined);
  });
  const sync = (profile, options) => invoke(profile, "s3_sync", { config }, options);
  writeMapFile(a, MAP, content("Written on A"));
  return { a, b, sync };
}

describe("a data folder that cannot take the baseline", { skip: skip || (canUnshare() ? false : "no mount namespace here") }, () => {
  test("fails the run before any transfer, and the next run takes the other computer's edit", async (t) => {
    const { a, b, sync } = await sharedMap(t);
    assert.deepEqual((await sync(a)).uploaded, [`maps/${MAP}`]);
    assert.deepEqual((await sync(b)).downloaded, [`maps/${MAP}`]);
    writeMapFile(b, MAP, content("Edited on B, a longer topic"));
    assert.deepEqual((await sync(b)).uploaded, [`maps/${MAP}`]);

    const state = path.join(a.appData, ".s3-sync-state.json");
    const baseline = readFileSync(state, "utf8");
    await assert.rejects(sync(a, { readOnly: true }), (error) => {
      assert.match(error.message, /^s3_sync: Cannot save the sync state: Read-only file system$/m);
      return true;
    });
    assert.deepEqual(topicsOf(path.join(a.appData, "maps", MAP)), ["Written on A"]);
    assert.equal(readFileSync(state, "utf8"), baseline);
    assert.match(readFileSync(a.logFile, "utf8"), /\[S3\] Sync state cannot be saved: Read-only file system/);

    const r = await sync(a);
    assert.deepEqual(r.downloaded, [`maps/${MAP}`], JSON.stringify(r));
    assert.deepEqual([r.uploaded, r.errors], [[], []]);
    assert.deepEqual(topicsOf(path.join(a.appData, "maps", MAP)), ["Edited on B, a longer topic"]);
    const back = await sync(b);
    assert.deepEqual([back.uploaded, back.downloaded, back.deleted, back.local_deleted], [[], [], [], []]);
  });
});

describe("a moved data folder", { skip }, () => {
  test("keeps its files' times: the next synchronisation transfers nothing and keeps the other computer's edit", async (t) => {
    const front = await startS3Front({ bucket: BUCKET, access: ACCESS, secret: SECRET, prefix: "zt-moved-store-" });
    t.after(front.stop);
    const config = { endpoint: `http://127.0.0.1:${front.port}`, region: "us-east-1", access_key: ACCESS, secret_key: SECRET, bucket: BUCKET, prefix: "shared/" };
    const sync = (profile) => invoke(profile, "s3_sync", { config });
    const moved = (r) => [...r.uploaded, ...r.downloaded, ...r.deleted, ...r.local_deleted];

    const a = tempProfile();
    const b = tempProfile();
    t.after(async () => {
      for (const p of [a, b]) await removeProfile(p).catch(() => undefined);
    });
    writeMapFile(a, MAP, content("Written on A"));
    mkdirSync(path.join(a.appData, "trash"), { recursive: true });
    writeFileSync(path.join(a.appData, "trash", BIN), JSON.stringify({ id: BIN, createdAt: 1, updatedAt: 1, content: content("Old") }));
    mkdirSync(path.join(a.appData, "images", MAP), { recursive: true });
    writeFileSync(path.join(a.appData, "images", MAP, "p.png"), "png-bytes");

    assert.deepEqual((await sync(a)).uploaded, [`images/${MAP}/p.png`, `maps/${MAP}`, `trash/${BIN}`]);
    assert.deepEqual((await sync(b)).downloaded, [`images/${MAP}/p.png`, `maps/${MAP}`, `trash/${BIN}`]);

    // B edits the map and syncs; A, which never touched it, moves its data folder and syncs.
    writeMapFile(b, MAP, content("Edited on B, a longer topic"));
    assert.deepEqual((await sync(b)).uploaded, [`maps/${MAP}`]);
    // The move comes later than the edit, as it does in use: a later whole second on every clock
    // (the bucket's times are whole seconds and may be rounded up).
    await laterSecond(2);
    const first = path.join(a.root, "Moved once");
    assert.equal(await invoke(a, "set_storage_path", { path: first, migrate: true }), null);
    const r = await sync(a);
    assert.deepEqual(r.uploaded, [], JSON.stringify(r));
    assert.deepEqual(r.downloaded, [`maps/${MAP}`]);
    assert.deepEqual(r.errors, []);
    assert.deepEqual(topicsOf(path.join(first, "maps", MAP)), ["Edited on B, a longer topic"]);

    // A sync right after a second move: the library is the one the baseline describes.
    const second = path.join(a.root, "Moved twice");
    const mtime = (root) => statSync(path.join(root, "images", MAP, "p.png"), { bigint: true }).mtimeNs;
    assert.equal(await invoke(a, "set_storage_path", { path: second, migrate: true }), null);
    assert.equal(mtime(second), mtime(first));
    const afterMove = await sync(a);
    assert.deepEqual(moved(afterMove), [], JSON.stringify(afterMove));
    assert.deepEqual(afterMove.errors, []);
    assert.equal(afterMove.skipped, 3);

    // B's next sync keeps its edit; both computers now hold it.
    const back = await sync(b);
    assert.deepEqual(moved(back), [], JSON.stringify(back));
    assert.deepEqual(topicsOf(path.join(b.appData, "maps", MAP)), ["Edited on B, a longer topic"]);
  });
});

describe("the sync page", { skip: skip || (desktopAvailable() ?? false) }, () => {
  test("says when a run's baseline could not be saved, never that it completed", async (t) => {
    const front = await startS3Front({ bucket: BUCKET, access: ACCESS, secret: SECRET, prefix: "zt-baseline-store-" });
    t.after(front.stop);
    const a = tempProfile();
    await ownSecretService(a);
    writeMapFile(a, MAP, content("Written on A"));
    // A folder where the baseline's file belongs: the run's transfers go through, its record cannot.
    mkdirSync(path.join(a.appData, ".s3-sync-state.json", "kept"), { recursive: true });
    const app = await startDesktop(a, { extraEnv: { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "", ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
    t.after(async () => {
      await app.close().catch(() => undefined);
      await waitUntilEnded(a).catch(() => undefined);
      await removeProfile(a).catch(() => undefined);
    });
    await app.waitForChannel();
    const page = pageHelpers(app);
    await page.openSettings();
    await page.recordToasts();
    await page.enterS3({ endpoint: `http://127.0.0.1:${front.port}`, accessKey: ACCESS, secretKey: SECRET, bucket: BUCKET });
    await page.click("Sync Now");
    const shown = await page.waitToast("could not be saved", 60000);
    await app.screenshot("sync-baseline-not-saved");
    assert.match(shown, /^Sync finished, but its record could not be saved: Is a directory\. The next sync compares both sides afresh\.$/);
    assert.equal((await page.toasts()).some((text) => text.startsWith("Sync completed")), false);
    assert.match(readFileSync(a.logFile, "utf8"), /\[S3\] Sync state not saved: Is a directory/);
  });
});
