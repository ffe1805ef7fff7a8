// The map's data in the real window: saved while one branch is focused it keeps its own layout,
// and indented plaintext put in with Ctrl+J goes in whole or is refused with the reason. The node
// menu is opened and chosen from with the real mouse (xdotool): the driver's pointer actions land
// a press after a right press on the topic below the menu.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { KEY, desktopAvailable, focusWindow, hasCommand, openMap, pageOrigin, pressWhenReachable, reachablePoint, startEditorDesktop, tempProfile, writeMapFile } from "./harness.mjs";

const skip = desktopAvailable() ?? (hasCommand("xdotool", ["version"]) ? null : "no xdotool for the real mouse");
const xdotool = (...args) => execFileSync("xdotool", args, { timeout: 15000 }).toString().trim();
const SIDES_ID = "1765800000000-e2e0f0c5";
const INSERT_ID = "1765800000001-e2e01a5e";

describe("map data in the real window", { skip: skip ?? false }, () => {
  let profile, session, origin;

  before(async () => {
    profile = tempProfile();
    session = await startEditorDesktop(profile);
    origin = await pageOrigin(session);
    focusWindow(origin.win);
  });

  after(async () => {
    await session?.close();
    profile?.cleanup();
  });

  const mapPath = (id) => path.join(profile.appData, "maps", id);
  const readMap = (id) => JSON.parse(readFileSync(mapPath(id), "utf8"));
  const topic = (id) => `#map .zt-tpc[data-nodeid="zt${id}"]`;
  /** Ctrl+S, then waits until the file on disk is newer than `since`. */
  const save = async (id, since) => {
    await session.keys([KEY.Control, "s"]);
    return session.waitFor(
      () => {
        try {
          const record = readMap(id);
          return record.updatedAt > since ? record : null;
        } catch {
          return null; // caught mid-write
        }
      },
      { what: "the saved file" },
    );
  };
  /** A real press of mouse `button` (1 left, 3 right) at the middle of what `css` finds, once nothing lies over it. */
  const mousePress = async (css, button, what = css) => {
    const at = await reachablePoint(session, css, { what });
    xdotool("mousemove", "--sync", String(origin.x + at.x), String(origin.y + at.y));
    xdotool("click", String(button));
  };
  const sideOf = (id) =>
    session.execute(`const t = document.querySelector(arguments[0]); const col = t && t.closest(".zt-main"); return col ? (col.classList.contains("lhs") ? "lhs" : "rhs") : null;`, [topic(id)]);

  test("saving while a main topic is focused keeps the map on both sides", async () => {
    const main = (id, name, side) => ({ id, topic: name, direction: side, children: [{ id: id + "1", topic: name + " one" }] });
    writeMapFile(profile, SIDES_ID, {
      nodeData: { id: "root", topic: "Sides", children: [main("l", "Left", 0), main("r", "Right", 1), main("m", "More left", 0)] },
      arrows: [],
      summaries: [],
      direction: 2,
    });
    await openMap(session, SIDES_ID, { topics: 7 });
    assert.deepEqual([await sideOf("l"), await sideOf("r"), await sideOf("m")], ["lhs", "rhs", "lhs"]);

    await mousePress(topic("l"), 3, "the topic Left");
    await session.waitFor(() => session.execute(`return !!document.querySelector('[data-testid="node-context-menu"]');`), { what: "the node menu" });
    await mousePress('[data-testid="node-context-menu"] button[data-label="operation.focus"]', 1, "Focus in the node menu");
    await session.waitFor(async () => JSON.stringify(await session.topics()) === JSON.stringify(["Left", "Left one"]), { what: "the focused branch alone" });

    // An edit in the focused branch: a sibling of "Left one", typed in.
    await session.click(topic("l1"));
    await session.keys(KEY.Enter);
    await session.waitFor(() => session.execute(`return !!document.querySelector("#map #input-box");`), { what: "the new topic's editor" });
    await session.keys("Added", KEY.Enter);
    await session.waitFor(async () => (await session.topics()).includes("Added"), { what: "the added topic" });
    await session.screenshot("focus-edit-before-save");

    const saved = await save(SIDES_ID, 1765800000000);
    assert.equal(saved.content.direction, 2, "the file keeps the map's own direction");
    assert.deepEqual(
      saved.content.nodeData.children.map((c) => [c.topic, c.direction]),
      [["Left", 0], ["Right", 1], ["More left", 0]],
    );
    assert.deepEqual(saved.content.nodeData.children[0].children.map((c) => c.topic), ["Left one", "Added"]);

    // Reopened, the map lies on both sides again.
    await session.go("/maps");
    await session.waitFor(() => session.execute(`return !document.querySelector('[data-testid="editor-page"]');`), { what: "the library" });
    await openMap(session, SIDES_ID, { ready: async () => (await session.topics()).includes("More left one") });
    assert.deepEqual([await sideOf("l"), await sideOf("r"), await sideOf("m")], ["lhs", "rhs", "lhs"]);
    await session.screenshot("focus-saved-reopened");
  });

  test("Ctrl+J plaintext: a topic with an arrow beside it goes in whole, an arrow to nothing is refused", async () => {
    const kids = [0, 1, 2].map((i) => ({ id: `k${i}`, topic: `Kid ${i}` }));
    writeMapFile(profile, INSERT_ID, {
      nodeData: { id: "root", topic: "Project", children: [{ id: "t", topic: "Target", children: kids }, { id: "o", topic: "Other" }] },
      arrows: [],
      summaries: [],
      direction: 1,
    });
    await openMap(session, INSERT_ID, { topics: 6 });
    const box = "#insert-content";
    const openDialog = async () => {
      await session.click(topic("t"));
      await session.keys([KEY.Control, "j"]);
      await session.waitFor(() => session.execute(`return !!document.querySelector(arguments[0]);`, [box]), { what: "the insert dialog" });
      await session.click(box);
    };
    const type = (lines) => session.keys(...lines.flatMap((l, i) => (i ? [KEY.Enter, l] : [l])));
    const pressInsert = () =>
      session.execute(`[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === "Insert").setAttribute("data-e2e-insert", ""); return true;`).then(() =>
        pressWhenReachable(session, "[data-e2e-insert]", { what: "the Insert button" }),
      );

    await openDialog();
    await type(["- A [^p]", "- > [^p] >-lnk-> [^nowhere]"]);
    await pressInsert();
    await session.waitForToast("Invalid plaintext format");
    const refusal = (await session.toastTexts()).find((t) => t.includes("Invalid plaintext format"));
    assert.match(refusal, /names \[\^nowhere\], which is no topic of the text or the map/);
    // Nothing went in, and the dialog keeps the text for mending.
    assert.deepEqual(await session.topics(), ["Project", "Target", "Kid 0", "Kid 1", "Kid 2", "Other"]);
    assert.equal(await session.execute(`return document.querySelector(arguments[0]).value;`, [box]), "- A [^p]\n- > [^p] >-lnk-> [^nowhere]");
    await session.screenshot("insert-plaintext-refused");

    await session.click(box);
    await session.keys([KEY.Control, "a"]);
    await type(["- A [^p]", "- > [^p] >-lnk-> [^o]"]);
    await pressInsert();
    await session.waitForToast("Plaintext inserted successfully");
    await session.waitFor(async () => (await session.topics()).includes("A"), { what: "the inserted topic" });
    assert.deepEqual(await session.topics(), ["Project", "Target", "Kid 0", "Kid 1", "Kid 2", "A", "Other"]);
    await session.waitFor(() => session.execute(`return document.querySelectorAll("#map svg.topiclinks > g").length === 1;`), { what: "the arrow drawn" });
    await session.screenshot("insert-plaintext-with-arrow");

    const saved = await save(INSERT_ID, 1765800000000);
    const target = saved.content.nodeData.children[0];
    assert.deepEqual(target.children.map((c) => c.topic), ["Kid 0", "Kid 1", "Kid 2", "A"]);
    assert.equal(saved.content.arrows.length, 1);
    const arrow = saved.content.arrows[0];
    assert.equal(arrow.from, target.children[3].id);
    assert.equal(arrow.to, "o");
    assert.equal(arrow.label, "lnk");
    assert.deepEqual(arrow.metadata, { parentId: "t", index: 4 });
    assert.ok(arrow.metadata.index <= target.children.length, "the arrow's place is among the target's children");
  });
});
