// The map's topics in the editor page, in Chromium on the in-page fake core: a topic of plain words
// holds them alone, without the paragraph the Markdown renderer makes of them, and draws the same
// boxes and pixels as the renderer's topic (text span and paragraph), which an edit or a refresh
// gives it; Markdown, formulas, links and colours keep the renderer's markup.

import { test } from "node:test";
import assert from "node:assert/strict";
import { editorHarnessPerFile, node, waitReady, withMapFile } from "./harness.mjs";

const h = editorHarnessPerFile();

const ID = "1700000000000-abcdef03";

// Plain words (the converter's fast path and the full conversion's single paragraph alike), and
// topics of markup.
const plain = [
  "Short",
  "Plain words, a comma",
  "A topic of many words that runs well past the widest a topic may grow, so that its words wrap onto a second and a third line inside the box",
  "Two\nlines  with   spaces",
  "Averyveryverylongwordwithoutanybreakthatoverflowsitsboxwhateverwidthitisgivenbythetopicrule",
  "שלום עולם and mixed",
  "日本語のトピックと絵文字 🎉",
  "Ends with a point.",
];
const markup = ["**bold** and *em*", "**%:red:red words**", "Formula $x^2 + y$", "[a link](https://example.invalid/)", "`code` here", "# Heading"];

const tree = () => {
  const topics = [...plain, ...markup];
  const under = [plain[0], plain[3], plain[5], markup[0], markup[2]];
  const kids = topics.map((t, i) => node("m" + i, t, under.map((v, j) => node(`m${i}c${j}`, v))));
  return node("root", "Root words", kids);
};

// What the map shows: every topic's children and box relative to the node layer, and its lines.
const look = (page) =>
  page.evaluate(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const zt = window.__zentroveEditor.getState().zti;
    const base = zt.nodes.getBoundingClientRect();
    const topics = {};
    for (const tpc of zt.nodes.querySelectorAll(".zt-tpc")) {
      const r = tpc.getBoundingClientRect();
      topics[tpc.nodeObj.id] = { html: tpc.innerHTML, box: [r.x - base.x, r.y - base.y, r.width, r.height] };
    }
    const lines = Array.from(zt.container.querySelectorAll("path"), (p) => p.getAttribute("d"));
    const m = document.getElementById("map").getBoundingClientRect();
    return { topics, lines, clip: { x: m.x, y: m.y, width: m.width, height: m.height } };
  });

test("plain topics hold their words alone and draw as the renderer's paragraphs; markup topics keep the renderer's output", async () => {
  const { page, errors } = await h.openEditor(ID, withMapFile(ID, tree()));
  const bare = await look(page);
  const bareShot = await page.screenshot({ clip: bare.clip });

  // The next visit builds every topic through the renderer: a replaced renderTopic leaves the
  // engine's fast path for plain topics.
  await page.evaluate(async (id) => {
    const proto = Object.getPrototypeOf(window.__zentroveEditor.getState().zti);
    const own = proto.renderTopic;
    proto.renderTopic = function (tpc, n) {
      return own.call(this, tpc, n);
    };
    const go = (to) => {
      history.pushState({}, "", to);
      dispatchEvent(new PopStateEvent("popstate"));
    };
    go("/maps");
    await new Promise((r) => setTimeout(r, 300));
    go(`/edit?id=${encodeURIComponent(id)}`);
  }, ID);
  await waitReady(page);
  const rendered = await look(page);
  const renderedShot = await page.screenshot({ clip: rendered.clip });

  const ids = Object.keys(bare.topics);
  assert.deepEqual(Object.keys(rendered.topics), ids);
  const plainIds = ids.filter((id) => id !== "root" && plain.includes(bare.topics[id].html));
  const plainCount = (n) => (n.id !== "root" && plain.includes(n.topic) ? 1 : 0) + n.children.reduce((sum, c) => sum + plainCount(c), 0);
  assert.equal(plainIds.length, plainCount(tree()), "every plain topic below the root holds its words alone");
  for (const id of plainIds) assert.match(rendered.topics[id].html, /^<span class="text"><p>[^<]+<\/p><\/span>$/, id);
  for (const id of ids.filter((i) => !plainIds.includes(i) && i !== "root")) {
    assert.equal(bare.topics[id].html, rendered.topics[id].html, `${id} keeps the renderer's markup`);
  }
  const shown = Object.values(bare.topics).map((t) => t.html).join("");
  for (const part of ["<strong", "<em>", "katex", "<a href=", "<code>", "<h1>", "color: red"]) assert.ok(shown.includes(part), part);
  for (const id of ids) assert.deepEqual(bare.topics[id].box, rendered.topics[id].box, `${id} has the renderer's box`);
  assert.deepEqual(bare.lines, rendered.lines);
  assert.ok(bareShot.equals(renderedShot), "the same pixels");
  assert.deepEqual(errors, []);
  await page.close();
});
