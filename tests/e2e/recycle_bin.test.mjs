// The recycle bin in the real window where its files meet the library's: a map that stands in both
// folders under one id (moved to the bin on one computer, edited on the other, then synchronised),
// whose Restore asks the native question, answered at the keyboard through xdotool; and files whose
// names are no map ids, which the bin neither lists nor deletes.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { answerQuestion, cardAction, desktopAvailable, freePort, hasCommand, reloadPage, startDesktop, tempProfile } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xdotool", ["version"]) ? null : "no xdotool to answer the native question");
const localeEnv = { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const MAP = "1765000000001-0a0a0a0a";
const OTHER = "1765000000002-0b0b0b0b";

const record = (id, topic, updatedAt) => ({
  id,
  content: { nodeData: { id: "root", topic, children: [{ id: "c1", topic: `Child of ${topic}` }] }, arrows: [], summaries: [], direction: 2 },
  createdAt: 1765000000000,
  updatedAt,
});

describe("the recycle bin beside the library in the real window", { skip: skip ?? false }, () => {
  let profile, app;
  const folder = (name) => path.join(profile.appData, name);
  const write = (where, name, value) => writeFileSync(path.join(folder(where), name), typeof value === "string" ? value : JSON.stringify(value, null, 2));
  const files = (where) => readdirSync(folder(where)).filter((n) => !n.endsWith(".tmp")).sort();
  const topicOf = (where, name) => JSON.parse(readFileSync(path.join(folder(where), name), "utf8")).content.nodeData.topic;

  before(async () => {
    profile = tempProfile();
    for (const dir of ["maps", "trash", "images"]) mkdirSync(folder(dir), { recursive: true });
    app = await startDesktop(profile, { extraEnv: { ...localeEnv, ZT_AGENT_BRIDGE_PORT: String(await freePort()) } });
    await app.waitForInterface();
    await app.execute(`localStorage.setItem("user-settings", JSON.stringify({ state: { language: "en" }, version: 0 })); return true;`);
    await reloadPage(app);
    await app.waitFor(() => app.execute(`return !!document.querySelector('[data-testid="dashboard"]');`), { what: "the dashboard", timeoutMs: 15000 });
  });

  after(async () => {
    await app?.close();
    profile?.cleanup();
  });

  const topics = () => app.execute(`return [...document.querySelectorAll('[data-testid="card-topic"]')].map((e) => e.textContent);`);
  const cards = () => app.execute(`return document.querySelectorAll('[data-testid="map-card"], [data-testid="corrupt-map-card"]').length;`);
  const q = (css) => app.execute(`return document.querySelector(arguments[0]) !== null;`, [css]);
  const clickSel = (css) =>
    app.execute(`const el = document.querySelector(arguments[0]); if (!el) throw new Error("nothing at " + arguments[0]); el.click(); return true;`, [css]);
  /** Shows the bin afresh (a new visit lists it anew) and waits for exactly these cards. */
  const showBin = async (expected) => {
    await app.go("/maps");
    await app.waitFor(() => q('[data-testid="dashboard"]'), { what: "the library" });
    await app.go("/recycle-bin");
    await app.waitFor(async () => JSON.stringify(await topics()) === JSON.stringify(expected) && (await cards()) === expected.length, {
      what: `the bin's cards ${expected.join(", ")}`,
      timeoutMs: 15000,
    });
  };
  /** The map in both folders: the library's copy edited on the other computer, the bin's older one. */
  const seedBoth = () => {
    for (const where of ["maps", "trash"]) for (const name of files(where)) rmSync(path.join(folder(where), name), { recursive: true });
    write("maps", MAP, record(MAP, "Edited on B", 1765000200000));
    write("trash", MAP, record(MAP, "Old on A", 1765000100000));
    write("maps", OTHER, record(OTHER, "Another map", 1765000050000));
  };

  test("Restore over the library's copy asks: Cancel keeps both files, Replace writes the bin's copy, Keep both adds it under a new id", async () => {
    seedBoth();
    const library = readFileSync(path.join(folder("maps"), MAP), "utf8");
    const bin = readFileSync(path.join(folder("trash"), MAP), "utf8");
    await showBin(["Old on A"]);
    await app.screenshot("recycle-bin-before-restore");

    // Cancel: nothing moves.
    await cardAction(app, MAP, "restore");
    await answerQuestion(app, "recycle-bin-restore-question", "Escape");
    assert.equal(readFileSync(path.join(folder("maps"), MAP), "utf8"), library);
    assert.equal(readFileSync(path.join(folder("trash"), MAP), "utf8"), bin);
    await showBin(["Old on A"]);
    assert.equal(readFileSync(path.join(folder("maps"), MAP), "utf8"), library, "the library's copy stays after Cancel");
    assert.deepEqual(files("maps"), [MAP, OTHER].sort());

    // Replace: the bin's copy takes the library's place.
    await cardAction(app, MAP, "restore");
    await answerQuestion(app, "recycle-bin-restore-question-replace", "alt+r");
    await app.waitFor(async () => (await cards()) === 0, { what: "the card to leave the bin" });
    assert.equal(readFileSync(path.join(folder("maps"), MAP), "utf8"), bin);
    assert.deepEqual(files("trash"), []);
    assert.deepEqual(files("maps"), [MAP, OTHER].sort());

    // Keep both: the library's copy stays, the bin's joins it under a new map id.
    seedBoth();
    await showBin(["Old on A"]);
    await cardAction(app, MAP, "restore");
    await answerQuestion(app, "recycle-bin-restore-question-keep-both", "alt+k");
    await app.waitFor(async () => (await cards()) === 0, { what: "the card to leave the bin again" });
    assert.equal(readFileSync(path.join(folder("maps"), MAP), "utf8"), library);
    assert.deepEqual(files("trash"), []);
    const added = files("maps").filter((n) => n !== MAP && n !== OTHER);
    assert.equal(added.length, 1, `maps: ${files("maps")}`);
    assert.match(added[0], /^\d{13}-[0-9a-f]{8}$/);
    const copy = JSON.parse(readFileSync(path.join(folder("maps"), added[0]), "utf8"));
    assert.deepEqual(copy, { ...JSON.parse(bin), id: added[0] });
    await app.go("/maps");
    await app.waitFor(async () => JSON.stringify(await topics()) === JSON.stringify(["Edited on B", "Old on A", "Another map"]), { what: "both maps in the library" });
    await app.screenshot("library-after-keep-both");
  });

  test("emptying the bin deletes only the maps it lists; files whose names are no map ids stay and are named in the log", async () => {
    for (const where of ["maps", "trash"]) for (const name of files(where)) rmSync(path.join(folder(where), name), { recursive: true });
    const odd = ["back\\slash", "x".repeat(201)];
    write("trash", MAP, record(MAP, "Listed map", 1765000100000));
    for (const name of odd) write("trash", name, record("odd", "Not listed", 1765000100000));
    await showBin(["Listed map"]);
    await app.screenshot("recycle-bin-one-of-three");

    await clickSel('[data-testid="empty-recycle-bin"]');
    await app.waitFor(() => q('[data-testid="clear-recycle-bin-dialog"]'), { what: "the confirmation" });
    await clickSel('[data-testid="clear-recycle-bin-confirm"]');
    await app.waitFor(() => app.execute(`return document.body.textContent.includes("No Data");`), { what: "the empty bin" });
    await app.waitFor(() => !existsSync(path.join(folder("trash"), MAP)), { what: "the listed map removed" });
    assert.deepEqual(files("trash"), [...odd].sort());
    const logged = await app.waitFor(
      () => {
        const log = existsSync(profile.logFile) ? readFileSync(profile.logFile, "utf8") : "";
        const line = log.split("\n").find((l) => l.includes("Emptying the recycle bin left 2 file(s)"));
        return line ?? null;
      },
      { what: "the log line naming the files left" },
    );
    for (const name of odd) assert.ok(logged.includes(JSON.stringify(name).slice(1, -1)), `${name} in: ${logged}`);
    await app.screenshot("recycle-bin-emptied");
  });
});
