// The outline and the map under a real keyboard and mouse in the real window: a row's bullet
// dragged with the mouse moves its item before, after or into the row it is dropped on, Shift+Tab
// outdents a row and keeps the focus in it, and Shift+Tab on the map adds a child as Tab does. The
// keys and the pointer are real X events (xdotool), so the GTK window's and the web view's own
// handling of them (how WebKitGTK names Shift+Tab, whether it runs a drag at all) is on the road.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { KEY, desktopAvailable, focusWindow, hasCommand, openMap, pageOrigin, removeProfile, startEditorDesktop, tempProfile, writeMapFile, zentroveWindow } from "./harness.mjs";

const hasXdotool = hasCommand("xdotool", ["version"]);
const skip = desktopAvailable() ?? (hasXdotool ? false : "no xdotool for real X events");
const ID = "1765800000000-0a71e5d2";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync("xdotool", args, { timeout: 15000 }).toString().trim();

describe("the outline and the map under a real keyboard and mouse", { skip }, () => {
  let profile, session, origin;

  before(async () => {
    profile = tempProfile();
    const content = {
      nodeData: {
        id: "root",
        topic: "Plan",
        children: [
          { id: "a", topic: "Alpha", children: [{ id: "a1", topic: "Alpha one" }, { id: "a2", topic: "Alpha two" }] },
          { id: "b", topic: "Beta" },
          { id: "c", topic: "Gamma" },
          { id: "d", topic: "Delta", children: [{ id: "d1", topic: "Delta one" }] },
        ],
      },
      arrows: [],
      summaries: [],
      direction: 2,
    };
    writeMapFile(profile, ID, content);
    session = await startEditorDesktop(profile);
    await openMap(session, ID, { topics: 8 });
    origin = await pageOrigin(session);
    focusWindow(origin.win);
  });

  after(async () => {
    await session?.close();
    if (profile) await removeProfile(profile);
  });

  /** The map's whole tree as the engine holds it: [topic, children] by topics. */
  const tree = () =>
    session.execute(`const shape = (n) => [n.topic, (n.children ?? []).map(shape)];
      let node = document.querySelector("#map .zt-tpc").nodeObj;
      while (node.parent) node = node.parent;
      return shape(node);`);
  /** The main topics with their children, Delta's branch left out (the drags never touch it). */
  const mains = async () => (await tree())[1].filter(([t]) => !t.startsWith("Delta"));
  /** Delta's branch: its main topics in order, with their children. */
  const delta = async () => (await tree())[1].filter(([t]) => t.startsWith("Delta"));
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const focusedRow = () => session.execute(`return document.activeElement?.dataset?.outlineItem !== undefined ? document.activeElement.dataset.itemId : document.activeElement?.tagName ?? null;`);
  const has = (css) => session.execute(`return !!document.querySelector(arguments[0]);`, [css]);
  /** A point of an element (fractions of its size) on the X screen. */
  const onScreen = async (css, fx = 0.5, fy = 0.5) => {
    const r = await session.execute(
      `const el = document.querySelector(arguments[0]);
       el.scrollIntoView({ block: "nearest" });
       const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height };`,
      [css],
    );
    return { x: Math.round(origin.x + r.x + r.w * fx), y: Math.round(origin.y + r.y + r.h * fy) };
  };
  // One xdotool call: the X server takes its move and its press in order (a synced move never
  // returns when the pointer is already there).
  const clickAt = (at) => xdotool("mousemove", String(at.x), String(at.y), "click", "1");
  const row = (id) => `.outline-item-container[data-item-id="${id}"] > .outline-item-wrapper`;
  const topicOf = (id) => `[data-outline-item][data-item-id="${id}"]`;
  const dotOf = (id) => `${row(id)} .outline-item-dot`;

  // The outline's own shortcut is not on the road here: the driver's keys toggle it.
  const openOutline = async () => {
    if (await has('[data-testid="outline-overlay"]')) return;
    await session.click("#map");
    await session.keys([KEY.Control, "o"]);
    await session.waitFor(() => has(`[data-testid="outline-overlay"] ${topicOf("a1")}`), { what: "the outline" });
  };
  const closeOutline = async () => {
    if (!(await has('[data-testid="outline-overlay"]'))) return;
    await session.keys([KEY.Control, "o"]);
    await session.waitFor(async () => !(await has('[data-testid="outline-overlay"]')), { what: "the outline closed" });
  };

  /**
   * Presses the mouse on the bullet of `from`, moves it in small steps to the point `fy` of the
   * row of `to` and lets go there, as a hand does. Answers the drop mark that row showed once the
   * drag had reached that point ("" for none), or null when no drag ever passed over the page.
   */
  const dragRow = async (from, to, fy) => {
    // Which row the last drag-over was on, and where: seen before the outline's own handling.
    await session.execute(`window.__ztOver = null;
      if (!window.__ztOverSeen) {
        window.__ztOverSeen = (e) => {
          const r = e.target instanceof Element ? e.target.closest(".outline-item-wrapper") : null;
          window.__ztOver = r ? { id: r.dataset.itemId, y: e.clientY } : null;
        };
        document.addEventListener("dragover", window.__ztOverSeen, true);
      }
      return true;`);
    const start = await onScreen(dotOf(from));
    const end = await onScreen(row(to), 0.3, fy);
    xdotool("mousemove", String(start.x), String(start.y), "mousedown", "1");
    const steps = 24;
    for (let i = 1; i <= steps; i++) {
      xdotool("mousemove", String(Math.round(start.x + ((end.x - start.x) * i) / steps)), String(Math.round(start.y + ((end.y - start.y) * i) / steps)));
      await sleep(25);
    }
    // The drag reports the pointer's place on its own beat: nudge it until a drag-over came from the end point.
    const mark = await session
      .waitFor(
        async () => {
          xdotool("mousemove", String(end.x), String(end.y + 1));
          xdotool("mousemove", String(end.x), String(end.y));
          return session.execute(
            `const [css, id, y] = arguments;
             const over = window.__ztOver;
             if (!over || over.id !== id || Math.abs(over.y - y) > 1) return null;
             return { mark: [...document.querySelector(css).classList].find((c) => c.startsWith("drag-over")) ?? "" };`,
            [row(to), to, end.y - origin.y],
          );
        },
        { what: `a drag over ${to}` },
      )
      .then((seen) => seen.mark)
      .catch(() => null);
    if (mark) await session.screenshot(`outline-drag-${from}-${mark}`);
    xdotool("mouseup", "1");
    return mark;
  };

  test("a bullet dragged with the mouse moves its item before, after and into the row it is dropped on", async () => {
    await openOutline();
    const dimmed = () => session.execute(`return document.querySelector('.outline-item-container[data-item-id="c"]').style.opacity;`);

    // The upper quarter of a row: before its item.
    assert.equal(await dragRow("c", "a", 0.12), "drag-over");
    await session.waitFor(async () => same(await mains(), [["Gamma", []], ["Alpha", [["Alpha one", []], ["Alpha two", []]]], ["Beta", []]]), {
      what: "Gamma before Alpha",
    });
    assert.equal(await dimmed(), "", "the dragged block is shown again");
    assert.equal(await has('[data-testid="outline-overlay"] .drag-over, [data-testid="outline-overlay"] .drag-over-bottom, [data-testid="outline-overlay"] .drag-over-inside'), false);

    // The lower quarter: after it.
    assert.equal(await dragRow("c", "b", 0.88), "drag-over-bottom");
    await session.waitFor(async () => same(await mains(), [["Alpha", [["Alpha one", []], ["Alpha two", []]]], ["Beta", []], ["Gamma", []]]), {
      what: "Gamma after Beta",
    });

    // The middle: inside, as its last child.
    assert.equal(await dragRow("c", "a1", 0.5), "drag-over-inside");
    await session.waitFor(
      async () => same(await mains(), [["Alpha", [["Alpha one", [["Gamma", []]]], ["Alpha two", []]]], ["Beta", []]]),
      { what: "Gamma inside Alpha one" },
    );
    await session.screenshot("outline-dropped-inside");

    // Onto its own descendant: no mark, and the tree stays.
    const held = await tree();
    assert.equal(await dragRow("a", "c", 0.5), "");
    await session.waitFor(() => session.execute(`return document.querySelector('.outline-item-container[data-item-id="a"]').style.opacity === "";`), { what: "the drag's end" });
    assert.deepEqual(await tree(), held);
    // The drags leave shown windows named "zentrove" behind (1×1, and the drag's 24×24 picture); the
    // lookup still finds the program's own.
    assert.equal(zentroveWindow(), origin.win);
  });

  test("Shift+Tab in a row outdents it and keeps the focus in it; Tab indents it back", async () => {
    await openOutline();
    assert.deepEqual(await delta(), [["Delta", [["Delta one", []]]]]);
    clickAt(await onScreen(topicOf("d1"), 0.9, 0.5));
    await session.waitFor(async () => (await focusedRow()) === "d1", { what: "the row focused" });

    xdotool("key", "--clearmodifiers", "shift+Tab");
    await session.waitFor(async () => same(await delta(), [["Delta", []], ["Delta one", []]]), { what: "Delta one outdented" });
    // The key's default (moving the focus on) would have run before this look.
    assert.equal(await focusedRow(), "d1", "the row keeps the focus");
    await session.screenshot("outline-shift-tab");

    xdotool("key", "--clearmodifiers", "Tab");
    await session.waitFor(async () => same(await delta(), [["Delta", [["Delta one", []]]]]), { what: "Delta one indented back" });
    assert.equal(await focusedRow(), "d1");
    await closeOutline();
  });

  test("Shift+Tab on the map adds a child to the selected topic, as Tab does", async () => {
    await closeOutline();
    // The map may still be settling after the outline closed: press Beta until it is the selected topic.
    await session.waitFor(
      async () => {
        const at = await session.execute(
          `const el = [...document.querySelectorAll("#map .zt-tpc")].find((t) => t.nodeObj?.id === "b");
           if (el.classList.contains("selected") && document.activeElement?.className === "map-container") return "selected";
           const r = el.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
        );
        if (at === "selected") return true;
        clickAt({ x: Math.round(origin.x + at.x), y: Math.round(origin.y + at.y) });
        return false;
      },
      { what: "Beta selected, the map holding the keyboard" },
    );
    const children = async () => (await tree())[1].find(([t]) => t === "Beta")[1];
    assert.deepEqual(await children(), []);

    xdotool("key", "--clearmodifiers", "shift+Tab");
    await session.waitFor(async () => (await children()).length === 1, { what: "a child of Beta" });
    await session.screenshot("map-shift-tab");
    // The new child's editor has the keyboard; its Enter commits it.
    xdotool("type", "--delay", "30", "Epsilon");
    xdotool("key", "Return");
    await session.waitFor(async () => same(await children(), [["Epsilon", []]]), { what: "the child named" });
  });
});
