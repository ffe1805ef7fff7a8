// The real window under a flood of connections to its loopback byte endpoint, and a save that
// fails: the program keeps its descriptors and saves on, and a failed write leaves the map unsaved
// with the error shown.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { connect } from "node:net";
import path from "node:path";
import { KEY, desktopAvailable, hasCommand, openMap, startEditorDesktop, tempProfile, zentroveBinary } from "./harness.mjs";

const skip = desktopAvailable();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The program's own process (not its web view's) for a profile. */
function programPid(home) {
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const env = readFileSync(`/proc/${pid}/environ`, "latin1").split("\0");
      if (env.includes(`HOME=${home}`) && readlinkSync(`/proc/${pid}/exe`) === zentroveBinary) return Number(pid);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}
const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

/** Opens `count` connections to the port that never send a byte; answers them for closing. */
async function flood(port, count) {
  const sockets = [];
  for (let i = 0; i < count; i++) {
    const s = connect(port, "127.0.0.1");
    s.on("error", () => undefined);
    sockets.push(s);
    if (i % 200 === 199) await sleep(20);
  }
  return sockets;
}

describe("the window under a flood of loopback connections", { skip: skip ?? false }, () => {
  let profile, session;

  before(async () => {
    profile = tempProfile();
    session = await startEditorDesktop(profile);
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });


  const openNewMap = (id) => openMap(session, id, { ready: async () => (await session.topics()).length === 1 });

  test("thousands of silent connections to the byte endpoint take no descriptors the saves need", { skip: hasCommand("prlimit", ["--version"]) ? false : "no prlimit here" }, async () => {
    const id = "1765800000000-e2e0f100";
    await openNewMap(id);
    await session.click("#map .zt-tpc");
    await session.keys(KEY.Tab);
    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the red Save icon" });

    const pid = programPid(profile.root);
    assert.ok(pid, "the program's process");
    const start = descriptors(pid);
    // A limit the flood would pass: descriptors the endpoint keeps would leave none for a save.
    execFileSync("prlimit", [`--pid=${pid}`, `--nofile=${start + 600}`]);
    const address = (await session.invoke("byte_endpoint")).ok;
    const sockets = await flood(Number(new URL(address.url).port), 1500);
    try {
      await sleep(1000);
      assert.ok(descriptors(pid) < start + 100, `the program holds ${descriptors(pid) - start} more descriptors`);
      await session.keys([KEY.Control, "s"]);
      await session.waitFor(() => existsSync(path.join(profile.appData, "maps", id)), { what: "the map file" });
      await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the saved mark" });
      assert.equal(JSON.parse(readFileSync(path.join(profile.appData, "maps", id), "utf8")).content.nodeData.children.length, 1);
      // Reads still come over the endpoint, or over the channel when it makes them wait.
      const read = await session.invoke("plugin:fs|read_file", { path: `maps/${id}`, options: { baseDir: 14 } });
      assert.ok(Array.isArray(read.ok) && read.ok.length > 0, JSON.stringify(read).slice(0, 200));
    } finally {
      for (const s of sockets) s.destroy();
    }
  });

  test("a save whose write fails leaves the new map unsaved and shows the error", async () => {
    const id = "1765800000000-e2e0f101";
    // A folder where the map file belongs: the write fails.
    const blocked = path.join(profile.appData, "maps", id);
    mkdirSync(blocked, { recursive: true });
    await openNewMap(id);
    assert.equal(await session.saveState(), "clean");
    await session.keys([KEY.Control, "s"]);
    await session.waitFor(async () => (await session.toastTexts()).some((t) => t.includes(id)), { what: "the error toast" });
    await session.waitFor(async () => (await session.saveState()) === "unsaved", { what: "the red Save icon" });
    await session.screenshot("save-failed-unsaved");
    // Once the write can succeed, the same map saves.
    rmdirSync(blocked);
    await session.keys([KEY.Control, "s"]);
    await session.waitFor(() => existsSync(blocked), { what: "the map file" });
    await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the saved mark" });
    await session.screenshot("save-failed-then-saved");
  });
});
