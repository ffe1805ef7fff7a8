// A topic of plain words holds them alone, without its text span or the Markdown hook's paragraph,
// until something asks for the span; it must draw the same pixels and boxes as with the span and as
// the renderer builds it (span and paragraph), which an edit or a refresh gives it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "./harness.mjs";

const h = engineHarnessPerFile({ width: 1200, height: 900 });

const words = [
  "Short",
  "A topic of many words that runs well past the widest a topic may grow, so that its words wrap onto a second and a third line inside the box",
  "Two\nlines  with   spaces",
  "  padded  ",
  "Averyveryverylongwordwithoutanybreakthatoverflowsitsboxwhateverwidthitisgivenbythetopicrule",
  "שלום עולם and mixed",
  "日本語のトピックと絵文字 🎉",
  "x",
];

function map() {
  const kids = words.map((w, i) => ({ id: "m" + i, topic: w, children: words.map((v, j) => ({ id: `m${i}c${j}`, topic: v })) }));
  return { nodeData: { id: "root", topic: "Root words", children: kids } };
}

// Each case mounts the map, measures and photographs it bare, gives every topic its span, and
// measures and photographs it again, and once more with every topic built by the renderer.
const cases = [
  { name: "both sides", options: "{ direction: 2 }" },
  { name: "left side", options: "{ direction: 0 }" },
  { name: "top-down", options: "{ direction: 3 }" },
  { name: "markdown paragraphs", options: "{ direction: 2, markdown: (t) => '<p>' + t + '</p>' }" },
  { name: "engine style alone (pre-wrap)", options: "{ direction: 1 }", outsideApp: true },
];

for (const c of cases) {
  test(`bare topics draw as spanned ones: ${c.name}`, async () => {
    const shot = async () => {
      const clip = await h.page.evaluate(() => {
        const r = document.getElementById("host").getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      });
      return h.page.screenshot({ clip });
    };
    const measure = () =>
      h.page.evaluate(() => {
        const zt = window.zt;
        const base = zt.nodes.getBoundingClientRect();
        const boxes = [];
        for (const el of zt.nodes.querySelectorAll(".zt-tpc, .zt-parent, .zt-wrapper, .zt-children")) {
          const r = el.getBoundingClientRect();
          boxes.push([el.className, r.x - base.x, r.y - base.y, r.width, r.height].join(" "));
        }
        const lines = Array.from(zt.nodes.querySelectorAll("path"), (p) => p.getAttribute("d"));
        const wrapped = Array.from(zt.nodes.querySelectorAll(".zt-wrapper .zt-tpc"));
        return {
          boxes,
          lines,
          spans: zt.nodes.querySelectorAll(".zt-tpc > .text").length,
          bare: zt.nodes.querySelectorAll(".zt-wrapper .zt-tpc:not(:has(> .text))").length,
          wordsAlone: wrapped.filter((t) => t.childNodes.length === 1 && t.firstChild.nodeType === Node.TEXT_NODE).length,
        };
      });
    // `byRenderer` builds every topic through the renderer one by one (a replaced `renderTopic`
    // leaves the built-in fast path), as an edit or a refresh would render it.
    const mount = (byRenderer) =>
      h.page.evaluate(
        async ([options, outsideApp, byRenderer]) => {
          const host = document.getElementById("host");
          if (outsideApp) document.body.appendChild(host);
          else document.getElementById("zentrove-app").appendChild(host);
          const proto = window.Zentrove.prototype;
          const own = proto.renderTopic;
          if (byRenderer) proto.renderTopic = function (tpc, node) { return own.call(this, tpc, node); };
          try {
            await window.mount(window.__map, new Function(`return (${options})`)());
          } finally {
            proto.renderTopic = own;
          }
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        },
        [c.options, !!c.outsideApp, byRenderer],
      );
    await h.page.evaluate((m) => (window.__map = m), map());
    await mount(false);
    const bare = await measure();
    const bareShot = await shot();
    await h.page.evaluate(async () => {
      for (const tpc of window.zt.nodes.querySelectorAll(".zt-tpc")) void tpc.text;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    });
    const spanned = await measure();
    const spannedShot = await shot();
    await mount(true);
    const rendered = await measure();
    const renderedShot = await shot();
    await h.page.evaluate(() => document.getElementById("zentrove-app").appendChild(document.getElementById("host")));

    assert.equal(bare.bare, words.length * (words.length + 1), "every topic of plain words below the root is built bare");
    assert.equal(bare.wordsAlone, bare.bare, "a bare topic holds its words alone, no paragraph around them");
    assert.equal(spanned.spans, words.length * (words.length + 1) + 1, "asking for the span makes it");
    assert.deepEqual(spanned.boxes, bare.boxes);
    assert.deepEqual(spanned.lines, bare.lines);
    assert.ok(bareShot.equals(spannedShot), "the same pixels");
    assert.equal(rendered.bare, 0, "the renderer spans every topic");
    assert.deepEqual(rendered.boxes, bare.boxes, "the renderer's topics have the same boxes");
    assert.deepEqual(rendered.lines, bare.lines);
    assert.ok(bareShot.equals(renderedShot), "the renderer's topics have the same pixels");
  });
}

test("blank topics and other markup keep the span; editing a bare topic fades its words only", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount({
      nodeData: {
        id: "root",
        topic: "Root",
        children: [
          { id: "empty", topic: "" },
          { id: "blank", topic: "   " },
          { id: "plain", topic: "Plain words" },
          { id: "styled", topic: "Styled", style: { color: "red" } },
        ],
      },
    });
    const E = (id) => zt.findEle(id);
    const kept = ["empty", "blank", "plain", "styled"].map((id) => Array.from(E(id).children, (c) => c.className).join(","));
    const plain = E("plain");
    const before = { text: plain.textContent, child: plain.firstChild.nodeType };
    zt.beginEdit(plain);
    const box = document.getElementById("input-box");
    const editing = {
      box: !!box,
      span: plain.text.className,
      spanWords: plain.text.textContent,
      fadedSpan: plain.text.style.opacity,
      fadedTopic: plain.style.opacity,
    };
    box.textContent = "New words";
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await new Promise((r) => setTimeout(r, 50));
    const afterEdit = { topic: zt.getData().nodeData.children[2].topic, shown: E("plain").textContent };
    zt.setNodeTopic(E("root"), "Renamed");
    return { kept, before, editing, afterEdit, root: [E("root").textContent, zt.getData().nodeData.topic] };
  });
  assert.deepEqual(r.kept, ["text", "text", "", "text"]);
  assert.deepEqual(r.before, { text: "Plain words", child: 3 });
  assert.deepEqual(r.editing, { box: true, span: "text", spanWords: "Plain words", fadedSpan: "0", fadedTopic: "" });
  assert.deepEqual(r.afterEdit, { topic: "New words", shown: "New words" });
  assert.deepEqual(r.root, ["Renamed", "Renamed"]);
});
