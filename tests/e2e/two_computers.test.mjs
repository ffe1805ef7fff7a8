// Two computers and one bucket: two real windows, each with a profile and a Secret Service of its own,
// synchronise with one S3 stand-in. A staged file of an interrupted save never travels; a map deleted
// for good on one side and restored on the other keeps its pictures; the open editor shows the copy
// a synchronisation downloaded, and asks before unsaved changes are written over it.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";

import { KEY, buildXHelper, closeDialogs, desktopAvailable, freePort, ownSecretService, pageHelpers, removeProfile, screenshotDir, startDesktop, tempProfile, waitUntilEnded } from "./harness.mjs";
import { startS3Front } from "../standins/s3/start.mjs";

const skip = desktopAvailable() ?? false;
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const ACCESS = "AKIDTWOCOMPUTERS01";
const SECRET = "two/computers+secret";
const BUCKET = "zt-two";
const MAP = "1765000000000-0a0a0a0a";
const BIN = "1765000000001-0b0b0b0b";
const STAGED = `${MAP}.0123456789abcdef.tmp`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const mapText = (id, topic, child, updatedAt) =>
  JSON.stringify({ id, content: { nodeData: { id: "root", topic, children: [{ id: "c1", topic: child }] }, arrows: [], summaries: [], direction: 2 }, createdAt: 1765000000000, updatedAt }, null, 2);
const childOf = (file) => JSON.parse(readFileSync(file, "utf8")).content.nodeData.children.map((c) => c.topic);

describe("two computers and one bucket", { skip }, () => {
  test("staged files stay home, pictures follow their map, and the open editor follows a download", async (t) => {
    const front = await startS3Front({ bucket: BUCKET, access: ACCESS, secret: SECRET, prefix: "zt-two-store-" });
    t.after(front.stop);
    const { port } = front;
    const putDelay = (ms) => fetch(`http://127.0.0.1:${port}/__front/config`, { method: "POST", body: JSON.stringify({ putDelayMs: ms }) });
    const env = { ...process.env };
    for (const k of Object.keys(env)) if (/^AWS_|proxy$/i.test(k)) delete env[k];
    const bucketKeys = () => {
      const r = spawnSync("aws", ["--endpoint-url", `http://127.0.0.1:${port}`, "s3", "ls", "--recursive", `s3://${BUCKET}/`], {
        encoding: "utf8",
        env: { ...env, AWS_ACCESS_KEY_ID: ACCESS, AWS_SECRET_ACCESS_KEY: SECRET, AWS_DEFAULT_REGION: "us-east-1", AWS_CONFIG_FILE: "/dev/null", AWS_SHARED_CREDENTIALS_FILE: "/dev/null", AWS_EC2_METADATA_DISABLED: "true", AWS_PAGER: "" },
      });
      assert.equal(r.status, 0, r.stderr);
      return r.stdout.split("\n").filter(Boolean).map((l) => l.trim().split(/\s+/).at(-1)).sort();
    };

    // Computer A holds a map, a map in the bin with a picture, and the staged file of a save that never ended.
    const a = tempProfile();
    const b = tempProfile();
    await ownSecretService(a);
    await ownSecretService(b);
    for (const dir of ["maps", "trash", `images/${BIN}`]) mkdirSync(path.join(a.appData, dir), { recursive: true });
    writeFileSync(path.join(a.appData, "maps", MAP), mapText(MAP, "Plans", "Written on A", 1765000000000));
    writeFileSync(path.join(a.appData, "maps", STAGED), mapText(MAP, "Plans", "Half-saved", 1765000000000).slice(0, 40));
    writeFileSync(path.join(a.appData, "trash", BIN), mapText(BIN, "Old trip", "Photos", 1765000000001));
    writeFileSync(path.join(a.appData, "images", BIN, "p.png"), "png-bytes");

    const apps = [];
    t.after(async () => {
      for (const app of apps) await app.close().catch(() => undefined);
      for (const p of [a, b]) {
        await waitUntilEnded(p).catch(() => undefined);
        await removeProfile(p).catch(() => undefined);
      }
    });
    const open = async (profile) => {
      const app = await startDesktop(profile, { extraEnv: { ...localeEnv, ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
      apps.push(app);
      await app.waitForChannel();
      const page = pageHelpers(app);
      await page.openSettings();
      await page.recordToasts();
      await page.enterS3({ endpoint: `http://127.0.0.1:${port}`, accessKey: ACCESS, secretKey: SECRET, bucket: BUCKET });
      // Counts the synchronisations that ended: each run's toast turns into "Sync completed" once.
      await app.execute(`
        window.__syncEnds = 0;
        const look = () => document.querySelectorAll("[data-sonner-toast]").forEach((el) => {
          if (el.__counted || !(el.querySelector("[data-title]")?.textContent ?? "").startsWith("Sync completed")) return;
          el.__counted = true;
          window.__syncEnds += 1;
        });
        new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
        return true;`);
      const ends = () => app.execute(`return window.__syncEnds;`);
      /** Starts "Sync Now" on the settings page; answers a wait for that run's end. */
      const startSync = async () => {
        const before = await ends();
        await page.click("Sync Now");
        return () => app.waitFor(async () => (await ends()) > before, { what: "the sync's end", timeoutMs: 60000 });
      };
      const sync = async () => (await startSync())();
      return { app, page, sync, startSync };
    };
    const A = await open(a);
    const B = await open(b);

    // 1. The staged file never reaches the bucket, nor the other computer.
    await A.sync();
    assert.deepEqual(bucketKeys(), [`images/${BIN}/p.png`, `maps/${MAP}`, `trash/${BIN}`]);
    await B.sync();
    assert.equal(existsSync(path.join(b.appData, "maps", STAGED)), false);
    assert.deepEqual(childOf(path.join(b.appData, "maps", MAP)), ["Written on A"]);
    assert.equal(readFileSync(path.join(b.appData, "images", BIN, "p.png"), "utf8"), "png-bytes");

    // 2. A deletes the bin's map for good while B restores it (the library's file moves); both sync,
    //    and the picture lives on with the restored map on both computers.
    rmSync(path.join(a.appData, "trash", BIN));
    rmSync(path.join(a.appData, "images", BIN), { recursive: true });
    renameSync(path.join(b.appData, "trash", BIN), path.join(b.appData, "maps", BIN));
    await A.sync();
    await B.sync();
    assert.equal(readFileSync(path.join(b.appData, "images", BIN, "p.png"), "utf8"), "png-bytes");
    assert.ok(bucketKeys().includes(`images/${BIN}/p.png`));
    await A.sync();
    assert.equal(readFileSync(path.join(a.appData, "images", BIN, "p.png"), "utf8"), "png-bytes");
    assert.ok(existsSync(path.join(a.appData, "maps", BIN)));

    // 3. A's newer copy arrives while B's editor shows the map without unsaved changes: B shows it.
    const editOnA = async (child, at) => {
      writeFileSync(path.join(a.appData, "maps", MAP), mapText(MAP, "Plans", child, at));
      await sleep(1100); // a new second: the sync compares whole-second times
      await A.sync();
    };
    await editOnA("Newer on A", 1765000100000);
    // B's run is held in its uploads (a new map of B's), so the editor opens before the download.
    writeFileSync(path.join(b.appData, "maps", "1765000000002-0c0c0c0c"), mapText("1765000000002-0c0c0c0c", "B's own", "x", 1765000000002));
    await putDelay(6000);
    const downloaded = await B.startSync();
    await B.app.go(`/edit?id=${MAP}`);
    await B.app.waitFor(async () => (await B.app.topics()).includes("Written on A"), { what: "the older copy in B's editor", timeoutMs: 15000 });
    await closeDialogs(B.app);
    await B.app.waitFor(async () => (await B.app.topics()).includes("Newer on A"), { what: "the downloaded copy in B's editor", timeoutMs: 60000 });
    await downloaded();
    await putDelay(0);
    await B.app.screenshot("two-computers-editor-follows-download");

    // 4. Unsaved changes on B when A's next copy arrives: B's save asks, and Cancel writes nothing.
    await editOnA("Newest on A", 1765000200000);
    writeFileSync(path.join(b.appData, "maps", "1765000000003-0d0d0d0d"), mapText("1765000000003-0d0d0d0d", "B's second", "x", 1765000000003));
    await putDelay(10000);
    await B.app.go("/settings");
    await B.page.waitFor('[data-testid="settings-page"]', "the settings page");
    const ended = await B.startSync();
    await B.app.go(`/edit?id=${MAP}`);
    await B.app.waitFor(async () => (await B.app.topics()).includes("Newer on A"), { what: "B's editor again", timeoutMs: 15000 });
    await closeDialogs(B.app);
    await B.app.click("#map .zt-tpc");
    await B.app.keys(KEY.Tab);
    await sleep(300);
    await B.app.keys("Typed on B", KEY.Enter);
    await B.app.waitFor(async () => (await B.app.saveState()) === "unsaved", { what: "B's unsaved change" });
    await ended();
    await putDelay(0);
    assert.deepEqual(childOf(path.join(b.appData, "maps", MAP)), ["Newest on A"]);
    assert.ok((await B.app.topics()).includes("Typed on B"), "the unsaved change stays on screen");
    await B.app.keys([KEY.Control, "s"]);
    const xdialog = buildXHelper(mkdtempSync(path.join(tmpdir(), "zt-xdialog-")), "xdialog.c");
    await sleep(1500);
    mkdirSync(screenshotDir, { recursive: true });
    try {
      execFileSync("import", ["-window", "root", path.join(screenshotDir, "two-computers-save-question.png")], { stdio: "ignore" });
    } catch {
      // a picture of the whole screen is a help, not part of the check
    }
    execFileSync(xdialog, ["cancel"], { stdio: "pipe", timeout: 30000 });
    await sleep(1000);
    assert.deepEqual(childOf(path.join(b.appData, "maps", MAP)), ["Newest on A"], "Cancel wrote nothing over the downloaded copy");
    assert.equal(await B.app.saveState(), "unsaved");
    await B.app.screenshot("two-computers-after-cancel");
  });
});
