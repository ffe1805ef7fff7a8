// A moved data folder against one bucket shared by two profiles, through the core's own commands
// (zt-invoke, no window on this road): the move keeps what the last synchronisation recorded, so the
// next one transfers nothing of its own, and an edit made on the other computer meanwhile survives.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { repoRoot, removeProfile, tempProfile, writeMapFile } from "./harness.mjs";
import { startS3Front } from "../standins/s3/start.mjs";

const invokeBinary = path.resolve(repoRoot, process.env.ZT_BUILD_DIR ?? "build", "zt-invoke");
const skip = existsSync(invokeBinary) ? false : `no program at ${invokeBinary}`;
const ACCESS = "AKIDMOVEDFOLDER001";
const SECRET = "moved/folder+secret";
const BUCKET = "zt-moved";
const MAP = "1765100000000-0c0c0c0c";
const BIN = "1765100000001-0d0d0d0d";

/** Runs one command in `profile`; answers its JSON answer, or fails with its error text. */
function invoke(profile, command, args) {
  const env = { ...profile.env };
  for (const k of Object.keys(env)) if (/^AWS_|proxy$/i.test(k)) delete env[k];
  return new Promise((resolve, reject) => {
    execFile(invokeBinary, [command, JSON.stringify(args)], { env, timeout: 60000 }, (error, stdout, stderr) => {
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
