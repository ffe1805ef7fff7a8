// Another program rewrites the open map's file in the real window: the save never writes over it
// unasked. Tab, a topic and Ctrl+S (real X events through xdotool) show the native question: Cancel
// keeps the other program's file, Yes writes the map over it, No opens the file's version; with
// auto-save on the question comes by itself, once. The editor's own saves and a file deleted while
// open ask nothing. The whole screen is photographed with each question, since the web view's own
// pictures do not show it.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { answerQuestion, desktopAvailable, focusWindow, hasCommand, openMap, questionWindow, setAutoSave, startDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xdotool", ["version"]) ? null : "no xdotool to press real keys");
const ID = "1765800000000-c0ffee01";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const content = (children) => ({ nodeData: { id: "root", topic: "Plans", children: children.map((topic, i) => ({ id: `c${i}`, topic })) }, arrows: [], summaries: [], direction: 2 });

describe("a save over a file another program rewrote, in the real window", { skip: skip ?? false }, () => {
  let profile, session, file;

  before(async () => {
    profile = tempProfile();
    file = writeMapFile(profile, ID, content(["Holiday"]));
    session = await startDesktop(profile);
    await session.waitForInterface();
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const children = () => JSON.parse(readFileSync(file, "utf8")).content.nodeData.children.map((c) => c.topic);
  /** Another program writes the map's file with these main topics, as a second editor would. */
  const rewrite = (topics) => writeFileSync(file, JSON.stringify({ id: ID, createdAt: 1765800000000, updatedAt: Date.now(), content: content(topics) }, null, 2));
  const xkey = (...keys) => execFileSync("xdotool", ["key", "--clearmodifiers", ...keys]);
  /** A new main topic as the user types it: the root selected, Tab, the text, Enter. */
  const addTopic = async (topic) => {
    await session.click('#map .zt-tpc[data-nodeid="ztroot"]');
    focusWindow();
    xkey("Tab");
    await sleep(300);
    execFileSync("xdotool", ["type", "--delay", "40", topic]);
    xkey("Return");
    await session.waitFor(async () => (await session.topics()).includes(topic), { what: `the topic ${topic}` });
    await session.waitFor(async () => (await session.saveState()) === "unsaved" || !(await session.topics()).includes(topic), { what: "the map marked unsaved" });
  };
  const ctrlS = () => {
    focusWindow();
    xkey("ctrl+s");
  };
  /** Answers the native question with `keys` (see `answerQuestion`), then lets the answer take effect. */
  const answer = async (shot, keys) => {
    await answerQuestion(session, shot, keys);
    await sleep(300);
  };
  /** No question shows within `ms`. */
  const noQuestion = async (ms = 2500) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) assert.equal(questionWindow(), null, "no question");
  };

  test("auto-save off: Ctrl+S asks; Cancel keeps their file, Yes writes mine, No opens theirs", async () => {
    await setAutoSave(session, false);
    await openMap(session, ID, { topics: 2 });
    rewrite(["Holiday", "Theirs"]);
    await addTopic("Mine");
    ctrlS();
    await answer("changed-file-question", "Escape");
    assert.deepEqual(children(), ["Holiday", "Theirs"], "Cancel wrote nothing");
    assert.equal(await session.saveState(), "unsaved");
    await session.screenshot("changed-file-after-cancel");

    ctrlS();
    await answer("changed-file-question-again", "alt+y");
    await session.waitFor(async () => children().includes("Mine"), { what: "the map written over the file" });
    assert.deepEqual(children(), ["Holiday", "Mine"]);
    await session.waitFor(async () => (await session.saveState()) !== "unsaved", { what: "the map saved" });

    // The editor's own saves, one right after another: no question.
    await addTopic("Mine too");
    ctrlS();
    await session.waitFor(async () => children().includes("Mine too"), { what: "the own save" });
    await addTopic("And more");
    ctrlS();
    await session.waitFor(async () => children().includes("And more"), { what: "the next own save" });
    await noQuestion(1500);

    rewrite(["Holiday", "Theirs, later"]);
    await addTopic("Dropped");
    ctrlS();
    await answer("changed-file-question-open", "alt+n");
    await session.waitFor(async () => JSON.stringify((await session.topics()).sort()) === JSON.stringify(["Holiday", "Plans", "Theirs, later"]), { what: "the file's version shown" });
    assert.deepEqual(children(), ["Holiday", "Theirs, later"]);
    assert.notEqual(await session.saveState(), "unsaved");
    await session.screenshot("changed-file-opened-theirs");
  });

  test("a file deleted while the map is open is written back whole, unasked", async () => {
    await openMap(session, ID, { topics: 3 });
    rmSync(file);
    await addTopic("Back again");
    ctrlS();
    await session.waitFor(() => existsSync(file) && children().includes("Back again"), { what: "the file written back" });
    assert.deepEqual(children(), ["Holiday", "Theirs, later", "Back again"]);
    await noQuestion(1000);
  });

  test("auto-save on: the question comes once by itself; Cancel, and later edits write nothing until Ctrl+S", async () => {
    await setAutoSave(session, true);
    await openMap(session, ID, { topics: 4 });
    // Auto-save writes the editor's own changes unasked.
    await addTopic("Auto one");
    await session.waitFor(() => children().includes("Auto one"), { what: "the auto-save", timeoutMs: 10000 });
    await noQuestion(500);

    rewrite(["Holiday", "Theirs at last"]);
    await addTopic("Auto two");
    await answer("changed-file-auto-save-question", "Escape");
    assert.deepEqual(children(), ["Holiday", "Theirs at last"]);
    await addTopic("Auto three");
    await noQuestion(2500);
    assert.deepEqual(children(), ["Holiday", "Theirs at last"], "auto-save wrote nothing over their file");
    assert.equal(await session.saveState(), "unsaved");

    ctrlS();
    await answer("changed-file-auto-save-ctrl-s", "alt+y");
    await session.waitFor(() => children().includes("Auto three"), { what: "Ctrl+S writing the map" });
    assert.deepEqual(children(), ["Holiday", "Theirs, later", "Back again", "Auto one", "Auto two", "Auto three"]);
    await session.screenshot("changed-file-auto-save-written");
    await setAutoSave(session, false);
  });
});
