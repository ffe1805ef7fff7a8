// Branch drawing, palette cycling, themes and branch styles in a real browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "./harness.mjs";

const h = engineHarnessPerFile();

async function checkPaths(setup) {
  return h.page.evaluate(async (setup) => {
    const zt = await window.mount(setup.map, setup.options ?? {});
    if (setup.style) window.engine.applyMapStyle(zt, setup.style.theme ?? "", setup.style.key, false);
    const want = window.kit.expectedBranches(zt);
    const got = window.kit.drawnBranches(zt);
    return {
      main: [got.main, want.main],
      sub: [got.sub.map((s) => s.join(" ")), want.sub.map((s) => s.join(" "))],
      count: got.main.length,
    };
  }, setup);
}

test("branch paths equal the generators applied to the measured boxes", async () => {
  const maps = ["flat", "deep", "wide", "collapsed", "sides", "rich"];
  for (const map of maps) {
    for (const direction of [0, 1, 2, 3]) {
      const r = await checkPaths({ map, options: { direction } });
      assert.deepEqual(r.main[0], r.main[1], `${map} ${direction} main`);
      assert.deepEqual(r.sub[0], r.sub[1], `${map} ${direction} sub`);
    }
  }
  for (const key of ["markmap", "straight", "straightUnderline", "rounded", "roundedUnderline", "handDrawn"]) {
    for (const map of ["sides", "deep"]) {
      const r = await checkPaths({ map, style: { key } });
      assert.deepEqual(r.main[0], r.main[1], `${key} ${map} main`);
      assert.deepEqual(r.sub[0], r.sub[1], `${key} ${map} sub`);
      assert.ok(r.count > 0);
    }
  }
});

// Lines drawn where the map stands: moved by fractions, zoomed, or reaching far from the page's
// origin (a tall topic pushes the boxes after it a quarter of a million pixels down).
const viewCases = [
  ["a large map as loaded", { count: 3000 }, ""],
  ["moved by fractions of a pixel", { count: 1111 }, "zt.move(13.3, 7.7)"],
  ["moved by whole 64ths of a pixel", { count: 1111 }, "zt.move(20.25, -3.015625)"],
  ["zoomed out", { count: 1111 }, "zt.scale(0.9)"],
  ["zoomed in and moved", { count: 1111 }, "zt.scale(1.3); zt.move(-40.5, 11)"],
  ["reaching far down", { count: 400, tall: true }, ""],
  ["with topics of fractional heights", { count: 1111, fractional: true }, ""],
];
test("branch paths equal the generators applied to the measured boxes wherever the map stands", async () => {
  const r = await h.page.evaluate(async (cases) => {
    const out = [];
    for (const [name, opts, view] of cases) {
      const data = window.balanced(opts.count, 10);
      if (opts.tall) data.nodeData.children[1].children[0].style = { height: "270000px" };
      // Boxes off the whole pixel in height and place.
      if (opts.fractional) data.nodeData.children.forEach((m, i) => m.children.forEach((c, j) => (c.style = { paddingTop: `${(i * 10 + j) / 16}px`, height: `${30 + (i + j) / 7}px` })));
      const zt = await window.mount(data, { direction: 2 });
      eval(view);
      zt.linkDiv();
      const want = window.kit.expectedBranches(zt);
      const got = window.kit.drawnBranches(zt);
      out.push({ name, main: [got.main, want.main], sub: [got.sub.map((s) => s.join(" ")), want.sub.map((s) => s.join(" "))], far: zt.nodes.offsetHeight });
    }
    return out;
  }, viewCases);
  for (const x of r) {
    assert.deepEqual(x.main[0], x.main[1], `${x.name}: main lines`);
    assert.deepEqual(x.sub[0], x.sub[1], `${x.name}: sub-branch lines`);
  }
  assert.ok(r.find((x) => x.name === "reaching far down").far > 2 ** 18);
});

test("main branch colours cycle through the palette, left column first", async () => {
  const r = await h.page.evaluate(async () => {
    const children = Array.from({ length: 11 }, (_, i) => ({ id: "m" + i, topic: "m" + i }));
    const zt = await window.mount({ nodeData: { id: "r", topic: "r", children } }, { direction: 1 });
    const strokes = Array.from(zt.lines.querySelectorAll("path")).map((p) => p.getAttribute("stroke"));
    const borders = children.map((c) => zt.findEle(c.id).style.borderColor);
    const side = await window.mount("sides");
    const order = Array.from(side.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper .zt-tpc")).filter((t) => t.nodeObj.parent === side.nodeData).map((t) => t.nodeObj.id);
    const sideStrokes = Array.from(side.lines.querySelectorAll("path")).map((p) => p.getAttribute("stroke"));
    const one = await window.mount({ nodeData: { id: "r", topic: "r", children: children.slice(0, 3) }, theme: { name: "one", palette: ["#123456"], cssVar: {} } });
    const oneStrokes = Array.from(one.lines.querySelectorAll("path")).map((p) => p.getAttribute("stroke"));
    const none = await window.mount({ nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a", children: [{ id: "b", topic: "b" }] }] }, theme: { name: "none", palette: [], cssVar: {} } });
    const noneStrokes = [...none.nodes.querySelectorAll("path")].map((p) => p.getAttribute("stroke"));
    const missing = await window.mount({ nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a" }] }, theme: { name: "nopal", cssVar: {} } });
    return { strokes, borders, palette: window.Zentrove.THEME.palette, order, sideStrokes, oneStrokes, noneStrokes, missing: missing.lines.querySelectorAll("path").length };
  });
  assert.equal(r.strokes.length, 11);
  r.strokes.forEach((s, i) => assert.equal(s, r.palette[i % 10]));
  assert.equal(r.strokes[10], "#dd7878");
  assert.equal(r.borders[3], "rgb(230, 69, 83)");
  // sides fixture: left column L1, Free1, Free2 (dealt), then right column R1, Weird.
  assert.deepEqual(r.order, ["L1", "Free1", "Free2", "R1", "Weird"]);
  assert.deepEqual(r.sideStrokes, r.palette.slice(0, 5));
  assert.deepEqual(r.oneStrokes, ["#123456", "#123456", "#123456"]);
  assert.deepEqual(r.noneStrokes, ["#666", "#666"]);
  assert.equal(r.missing, 1);
});

test("branchColor colours a branch and everything below until a node sets its own", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("rich", { direction: 1 });
    const w = zt.findEle("Coloured").closest(".zt-wrapper");
    const layer = w.lastElementChild;
    const runs = Array.from(layer.querySelectorAll("path")).map((p) => [p.getAttribute("stroke"), p.getAttribute("d").split("M").length - 1]);
    const idx = zt.nodeData.children.findIndex((n) => n.id === "Coloured");
    const mainStroke = zt.lines.querySelectorAll("path")[idx].getAttribute("stroke");
    const next = zt.lines.querySelectorAll("path")[idx + 1];
    return { runs, mainStroke, border: zt.findEle("Coloured").style.borderColor, nextStroke: next ? next.getAttribute("stroke") : null, idx, palette: window.Zentrove.THEME.palette };
  });
  // Inherits and Deeper share one black run; Own is green.
  assert.deepEqual(r.runs, [["#000000", 2], ["#00ff00", 1]]);
  assert.equal(r.mainStroke, "#000000");
  assert.equal(r.border, "rgb(0, 0, 0)");
});

test("a collapsed node keeps its branch but draws none below; a map without mains draws nothing", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("collapsed", { direction: 1 });
    const shut = zt.findEle("Shut").closest(".zt-main > .zt-wrapper");
    const shutPaths = shut.lastElementChild.querySelectorAll("path").length;
    let fired = 0;
    const empty = await window.mount({ nodeData: { id: "r", topic: "r" } });
    empty.bus.addListener("linkDiv", () => fired++);
    empty.linkDiv();
    return { shutPaths, lines: empty.lines.children.length, fired };
  });
  assert.deepEqual(r, { shutPaths: 0, lines: 0, fired: 1 });
});

test("linkDiv with one main wrapper redraws only that branch's layer, in place", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("sides");
    const w1 = zt.findEle("R1").closest(".zt-main > .zt-wrapper");
    const w2 = zt.findEle("L1").closest(".zt-main > .zt-wrapper");
    const l1 = w1.lastElementChild;
    const l2 = w2.lastElementChild;
    const mainBefore = zt.lines.firstElementChild;
    const d2 = [...l2.querySelectorAll("path")].map((p) => p.getAttribute("d"));
    const p1 = l1.querySelector("path");
    zt.linkDiv(w1);
    return [
      w1.lastElementChild === l1,
      !p1 || !p1.isConnected,
      l1.querySelectorAll("path").length > 0,
      w2.lastElementChild === l2,
      [...l2.querySelectorAll("path")].map((p) => p.getAttribute("d")).join() === d2.join(),
      zt.lines.firstElementChild !== mainBefore,
      w1.lastElementChild.getAttribute("class"),
    ];
  });
  assert.deepEqual(r, [true, true, true, true, true, true, "subLines"]);
});

// The arrow and summary layers stay where they are across redraws: each is a positioned layer, and
// taking one out and in again costs the browser the paint layers of the whole map. Put out of
// place, the next redraw puts them back last, arrows before summaries.
test("redraws keep the arrow and summary layers in place, and put them back last when moved", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("sides");
    const moves = [];
    const mo = new MutationObserver((list) => {
      for (const m of list) for (const n of [...m.addedNodes, ...m.removedNodes]) moves.push(n.getAttribute?.("class"));
    });
    mo.observe(zt.nodes, { childList: true });
    await zt.addChild(zt.findEle("R1"), { id: "x", topic: "New" });
    zt.linkDiv();
    mo.takeRecords();
    const quiet = moves.filter((c) => c === "topiclinks" || c === "summary").length;
    const tail = () => [...zt.nodes.children].slice(-2).map((e) => e.getAttribute("class"));
    const before = tail();
    zt.nodes.appendChild(document.createElement("i"));
    zt.linkDiv();
    const after = tail();
    zt.nodes.insertBefore(zt.summarySvg, zt.arrowSvg);
    zt.linkDiv();
    mo.disconnect();
    return { quiet, before, after, swapped: tail() };
  });
  assert.deepEqual(r, { quiet: 0, before: ["topiclinks", "summary"], after: ["topiclinks", "summary"], swapped: ["topiclinks", "summary"] });
});

test("themes put their 22 variables on the container; compact and dark defaults", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("flat");
    const vars = (el) => {
      const out = {};
      for (let i = 0; i < el.style.length; i++) {
        const k = el.style[i];
        if (k.startsWith("--")) out[k] = el.style.getPropertyValue(k).trim();
      }
      return out;
    };
    const light = vars(zt.container);
    zt.changeCompact(true);
    const compact = vars(zt.container);
    const subBefore = zt.nodes.querySelector(".subLines path")?.getAttribute("d") ?? null;
    zt.changeCompact(false);
    const back = vars(zt.container);
    zt.selectNode(zt.findEle("A"));
    const selBefore = zt.currentNodes.length;
    zt.changeTheme({ name: "red-dark", type: "dark", palette: ["red"] });
    const dark = vars(zt.container);
    const strokes = Array.from(zt.lines.querySelectorAll("path")).map((p) => p.getAttribute("stroke"));
    const selAfter = zt.currentNodes.length;
    const bg = getComputedStyle(zt.container).backgroundColor;
    const mainBorder = getComputedStyle(zt.findEle("A")).borderTopWidth + " " + getComputedStyle(zt.findEle("A")).borderTopStyle;
    return { light, compact, back, dark, strokes, selBefore, selAfter, bg, mainBorder, subBefore };
  });
  assert.equal(Object.keys(r.light).length, 21, "--main-border is empty and therefore removed");
  assert.equal(r.light["--bgcolor"], "#f6f6f6");
  assert.equal(r.light["--map-padding"], "50px 80px");
  assert.equal(r.light["--main-border"], undefined);
  assert.equal(r.compact["--node-gap-x"], "15px");
  assert.equal(r.compact["--main-gap-y"], "6px");
  assert.equal(r.back["--node-gap-x"], "30px");
  assert.equal(r.dark["--bgcolor"], "#252526");
  assert.equal(r.dark["--root-bgcolor"], "#2d3748");
  assert.deepEqual(r.strokes, ["red", "red", "red"]);
  assert.equal(r.selBefore, 1);
  assert.equal(r.selAfter, 0, "changeTheme refreshes and so clears the selection");
  assert.equal(r.bg, "rgb(37, 37, 38)");
  assert.equal(r.mainBorder, "2px solid");
});

test("changeTheme without refresh leaves the drawing until the next linkDiv", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("flat");
    const before = zt.lines.querySelector("path").getAttribute("stroke");
    zt.changeTheme({ name: "g", palette: ["#00ff00"], cssVar: {} }, false);
    const mid = zt.lines.querySelector("path").getAttribute("stroke");
    zt.linkDiv();
    return [before, mid, zt.lines.querySelector("path").getAttribute("stroke")];
  });
  assert.deepEqual(r, ["#dd7878", "#dd7878", "#00ff00"]);
});

test("applyMapStyle: theme, style key, compact, preview and text colour", async () => {
  const r = await h.page.evaluate(async () => {
    const { applyMapStyle } = window.engine;
    const v = (zt, k) => zt.container.style.getPropertyValue(k).trim();
    const a = await window.mount("flat", { compact: true });
    applyMapStyle(a, "Dracula", "straight");
    const A = {
      attr: a.container.getAttribute("data-branch-style"),
      palette: a.theme.palette[0],
      rootBg: v(a, "--root-bgcolor"),
      gap: v(a, "--main-gap-x"),
      meta: a.meta,
      firstPath: a.lines.querySelector("path").getAttribute("d"),
    };
    const b = await window.mount("flat");
    applyMapStyle(b, "", "handDrawn");
    const handGap = v(b, "--main-gap-x");
    applyMapStyle(b, "", "handDrawn", true);
    const previewGap = v(b, "--main-gap-x");
    applyMapStyle(b, "", "default", false, "#ff0000");
    const D = { attr: b.container.getAttribute("data-branch-style"), border: v(b, "--main-border"), color: v(b, "--color"), meta: { ...b.meta } };
    applyMapStyle(b, "", "markmap");
    const kept = [v(b, "--color"), b.meta.textColor];
    applyMapStyle(b, "", "markmap", false, "");
    const removed = [v(b, "--color"), "textColor" in b.meta];
    applyMapStyle(b, "", "nonsense");
    const unknown = [b.container.getAttribute("data-branch-style"), b.meta.branchStyle, b.generateMainBranch === window.engine.defaultMainBranch];
    const saved = b.getData().theme;
    const c = await window.mount({ nodeData: { id: "r", topic: "r" }, theme: { name: "Custom", palette: ["#abcdef"], cssVar: { "--bgcolor": "#010203" } } });
    applyMapStyle(c, "", "rounded");
    const custom = [c.theme.palette[0], v(c, "--bgcolor"), c.theme.name];
    return { A, handGap, previewGap, D, kept, removed, unknown, saved: Object.keys(saved), catalogueUntouched: window.engine.themesByName["Dracula"].cssVar["--root-bgcolor"], custom };
  });
  assert.equal(r.A.attr, "straight");
  assert.equal(r.A.palette, "#8be9fd");
  assert.equal(r.A.rootBg, "transparent");
  assert.equal(r.A.gap, "30px");
  assert.deepEqual(r.A.meta, { branchStyle: "straight" });
  assert.match(r.A.firstPath, /^M [\d.]+ [\d.]+ H [\d.]+ V [\d.]+ H [\d.]+$/);
  assert.equal(r.handGap, "85px");
  assert.equal(r.previewGap, "10px");
  assert.equal(r.D.attr, "");
  assert.equal(r.D.border, "");
  assert.equal(r.D.color, "#ff0000");
  assert.deepEqual(r.D.meta, { branchStyle: "default", textColor: "#ff0000" });
  assert.deepEqual(r.kept, ["#ff0000", "#ff0000"]);
  assert.deepEqual(r.removed, ["#777777", false]);
  assert.deepEqual(r.unknown, ["nonsense", "nonsense", true]);
  assert.deepEqual(r.saved, ["name", "type", "palette", "cssVar"]);
  assert.equal(r.catalogueUntouched, "#44475a");
  assert.deepEqual(r.custom, ["#abcdef", "#010203", "Custom"]);
});

// Top-down, every style runs its lines from the middle of a parent's bottom edge down to the middle
// of a child's top edge, as the default style does, and keeps the expander under its topic.
const downMap = {
  nodeData: {
    id: "root",
    topic: "Root topic",
    children: [
      { id: "a", topic: "Alpha", children: [{ id: "a1", topic: "A one" }, { id: "a2", topic: "A two", children: [{ id: "a21", topic: "deep" }, { id: "a22", topic: "deeper" }] }] },
      { id: "b", topic: "Beta", children: [{ id: "b1", topic: "B one" }] },
      { id: "c", topic: "Gamma", expanded: false, children: [{ id: "c1", topic: "C one" }] },
    ],
  },
};
for (const key of ["default", "markmap", "straight", "straightUnderline", "rounded", "roundedUnderline", "handDrawn"]) {
  test(`top-down ${key} lines run from each parent's bottom down to its children's tops`, async () => {
    const r = await h.page.evaluate(async ([map, key]) => {
      const zt = await window.mount(structuredClone(map), { direction: 3 });
      window.engine.applyMapStyle(zt, "Latte", key);
      const rect = (el, within) => {
        const a = el.getBoundingClientRect();
        const b = within.getBoundingClientRect();
        return { x: a.left - b.left + a.width / 2, top: a.top - b.top, bottom: a.bottom - b.top };
      };
      // Each path's pieces (one per line, a hand-drawn line in two strokes) as start and end points,
      // following the absolute commands the generators write.
      const pieces = (d) => {
        const out = [];
        let at = null;
        for (const [, cmd, args] of d.matchAll(/([MLHVQC])([^MLHVQC]*)/g)) {
          const n = (args.match(/-?[\d.]+(e-?\d+)?/g) ?? []).map(Number);
          if (cmd === "M") out.push({ from: [n[0], n[1]], to: (at = [n[0], n[1]]) });
          else if (cmd === "H") at[0] = n[n.length - 1];
          else if (cmd === "V") at[1] = n[n.length - 1];
          else [at[0], at[1]] = n.slice(-2);
        }
        return out;
      };
      const near = (p, x, y) => Math.abs(p[0] - x) < 1 && Math.abs(p[1] - y) < 1;
      const bad = [];
      const root = rect(zt.nodes.querySelector(".zt-root"), zt.nodes);
      const wrappers = [...zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")];
      [...zt.lines.querySelectorAll("path")].forEach((p, i) => {
        const topic = rect(wrappers[i].querySelector(".zt-tpc"), zt.nodes);
        for (const piece of pieces(p.getAttribute("d"))) {
          if (!near(piece.from, root.x, root.bottom) || !near(piece.to, topic.x, topic.top)) bad.push(`main ${i}: ${JSON.stringify(piece)}`);
        }
      });
      for (const w of wrappers) {
        const boxes = [...w.querySelectorAll(".zt-parent")].map((b) => rect(b, w));
        const main = rect(w.querySelector(".zt-tpc"), w);
        for (const p of w.lastElementChild.querySelectorAll("path")) {
          for (const piece of pieces(p.getAttribute("d"))) {
            const from = [main, ...boxes].some((b) => near(piece.from, b.x, b.bottom));
            const to = boxes.some((b) => near(piece.to, b.x, b.top));
            if (!from || !to || piece.to[1] <= piece.from[1]) bad.push(`sub: ${JSON.stringify(piece)}`);
          }
        }
      }
      const tpc = zt.findEle("c");
      const epd = tpc.nextElementSibling.getBoundingClientRect();
      const t = tpc.getBoundingClientRect();
      return { bad, epd: { dx: epd.left + epd.width / 2 - (t.left + t.width / 2), below: epd.top + epd.height / 2 - t.bottom } };
    }, [downMap, key]);
    assert.deepEqual(r.bad, []);
    // The expander sits on the middle of its topic's bottom edge, where the lines to its children leave.
    assert.ok(Math.abs(r.epd.dx) < 1 && Math.abs(r.epd.below) < 2, JSON.stringify(r.epd));
  });
}

test("hand-drawn redraws are identical for unchanged geometry", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("deep");
    window.engine.applyMapStyle(zt, "", "handDrawn");
    const a = zt.nodes.innerHTML.match(/ d="[^"]+"/g).join("");
    zt.linkDiv();
    const b = zt.nodes.innerHTML.match(/ d="[^"]+"/g).join("");
    return a === b;
  });
  assert.equal(r, true);
});

// Three main branches, two of them deep enough for partial redraws to matter.
const threeBranches = {
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      { id: "a", topic: "A", direction: 0, children: [{ id: "a1", topic: "A1", children: [{ id: "a11", topic: "A11" }, { id: "a12", topic: "A12" }] }, { id: "a2", topic: "A2" }] },
      { id: "b", topic: "B", direction: 1, children: [{ id: "b1", topic: "B1", children: [{ id: "b11", topic: "B11" }] }, { id: "b2", topic: "B2" }] },
      { id: "c", topic: "C", direction: 1, children: [{ id: "c1", topic: "C1" }] },
    ],
  },
};

// A topic changed in place (reshapeNode, setNodeTopic, the inline editor) redraws as few lines as
// its new size allows; the lines always equal a full redraw. `keep`: which main branches keep
// their line layer ("all", "others": all but the changed one's, "rhs": all on the right-hand side).
const inPlaceCases = [
  ["a leaf's colour", "a12", (zt, el) => zt.reshapeNode(el, { style: { color: "#ff0000" } }), "all"],
  ["a leaf grows wider", "a12", (zt, el) => zt.reshapeNode(el, { topic: "A much wider leaf topic" }), "rhs"],
  ["an inner topic grows wider", "b1", (zt, el) => zt.setNodeTopic(el, "A wider inner topic"), "rhs"],
  ["a topic grows taller", "a1", (zt, el) => zt.reshapeNode(el, { style: { fontSize: "32px" } }), "others"],
  ["a branch colour", "b1", (zt, el) => zt.reshapeNode(el, { branchColor: "#00aa00" }), "others"],
  ["a main topic's colour", "b", (zt, el) => zt.reshapeNode(el, { style: { color: "#0000ff" } }), "all"],
  ["a main topic grows wider", "a", (zt, el) => zt.reshapeNode(el, { topic: "A much wider main topic" }), "others"],
  ["the root grows wider", "root", (zt, el) => zt.reshapeNode(el, { topic: "A much wider root topic" }), "all"],
  ["the root's colour", "root", (zt, el) => zt.reshapeNode(el, { style: { background: "#ffeeee" } }), "all"],
];
for (const direction of [0, 1, 2, 3]) {
  test(`topics changed in place redraw only the lines they move (direction ${direction})`, async () => {
    const r = await h.page.evaluate(async ([cases, direction, map]) => {
      const make = () => structuredClone(map);
      const out = [];
      for (const [name, id, body] of cases) {
        const zt = await window.mount(make(), { direction });
        const layers = () => window.kit.subLineLayers(zt);
        const before = layers();
        const el = zt.findEle(id);
        const mw = window.engine.mainWrapperOf(el);
        await eval(body)(zt, el);
        const partial = window.kit.drawnLines(zt);
        const now = layers();
        const kept = before.map((l, i) => l === now[i]);
        const wrappers = [...zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")];
        const sides = wrappers.map((w) => (w.parentElement.classList.contains("lhs") ? "lhs" : "rhs"));
        const own = wrappers.indexOf(mw);
        zt.linkDiv();
        out.push({ name, same: partial === window.kit.drawnLines(zt), kept, sides, own });
      }
      return out;
    }, [inPlaceCases.map(([n, id, body, keep]) => [n, id, body.toString(), keep]), direction, threeBranches]);
    for (const x of r) {
      assert.ok(x.same, `${x.name}: lines differ from a full redraw`);
      if (direction === 3) continue;
      const keep = inPlaceCases.find((c) => c[0] === x.name)[3];
      x.kept.forEach((k, i) => {
        const want = i !== x.own || keep === "all" || (keep === "rhs" && x.sides[i] === "rhs");
        if (want) assert.ok(k, `${x.name}: branch ${i} was drawn anew`);
      });
    }
  });
}

// A topic that grows by a fraction of a pixel keeps its whole pixels but moves the boxes after it
// (below it, or beside it on the right-to-left side) by that fraction, which rounds some of them a
// pixel further (a main topic moves its children box): stepping through fractions, each redraw
// equals a full one.
const fractionCases = [
  ["wider", (k) => ({ paddingLeft: k * 0.13 + "px" })],
  ["taller", (k) => ({ paddingTop: k * 0.13 + "px" })],
  ["wider with its letters spaced", (k) => ({ letterSpacing: k * 0.07 + "px" })],
];
for (const direction of [0, 1, 2]) {
  test(`a topic growing by fractions of a pixel redraws the lines it moves (direction ${direction})`, async () => {
    const r = await h.page.evaluate(async ([cases, direction, map]) => {
      const out = [];
      for (const [name, style] of cases) {
        const zt = await window.mount(structuredClone(map), { direction });
        for (const id of ["a", "a1", "b1", "a11"]) {
          for (let k = 1; k <= 8; k++) {
            await zt.reshapeNode(zt.findEle(id), { style: eval(style)(k) });
            const partial = window.kit.drawnLines(zt);
            zt.linkDiv();
            if (partial !== window.kit.drawnLines(zt)) out.push(`${name}, ${id}, step ${k}`);
          }
        }
      }
      return out;
    }, [fractionCases.map(([n, style]) => [n, style.toString()]), direction, threeBranches]);
    assert.deepEqual(r, [], "lines differ from a full redraw");
  });
}

// Removals, collapse and expand inside one main branch redraw that branch alone (a main topic
// removed redraws all); the lines always equal a full redraw.
const structureCases = [
  ["a leaf removed", (zt) => zt.removeNodes([zt.findEle("a12")]), "others"],
  ["an inner node removed", (zt) => zt.removeNodes([zt.findEle("b1")]), "others"],
  ["two nodes of one branch removed", (zt) => zt.removeNodes([zt.findEle("a11"), zt.findEle("a2")]), "others"],
  ["nodes of two branches removed", (zt) => zt.removeNodes([zt.findEle("a11"), zt.findEle("b2")]), "none"],
  ["a main topic removed", (zt) => zt.removeNodes([zt.findEle("c")]), "none"],
  ["a node collapsed", (zt) => zt.expandNode(zt.findEle("a1"), false), "others"],
  ["a node collapsed and expanded", (zt) => (zt.expandNode(zt.findEle("a1"), false), zt.expandNode(zt.findEle("a1"), true)), "others"],
  ["a main topic collapsed and expanded", (zt) => (zt.expandNode(zt.findEle("b"), false), zt.expandNode(zt.findEle("b"), true)), "others"],
];
for (const direction of [0, 1, 2, 3]) {
  test(`removals, collapse and expand redraw only their own branch (direction ${direction})`, async () => {
    const r = await h.page.evaluate(async ([cases, direction, map]) => {
      const make = () => structuredClone(map);
      const out = [];
      for (const [name, body] of cases) {
        const zt = await window.mount(make(), { direction });
        const wrappers = () => [...zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")];
        const before = new Map(wrappers().map((w) => [w, w.lastElementChild]));
        eval(body)(zt);
        const partial = window.kit.drawnLines(zt);
        // Branches other than the changed one that kept their line layer.
        const kept = wrappers().map((w) => before.get(w) === w.lastElementChild);
        zt.linkDiv();
        out.push({ name, same: partial === window.kit.drawnLines(zt), kept });
      }
      return out;
    }, [structureCases.map(([n, body, keep]) => [n, body.toString(), keep]), direction, threeBranches]);
    for (const x of r) {
      assert.ok(x.same, `${x.name}: lines differ from a full redraw`);
      const keep = structureCases.find((c) => c[0] === x.name)[2];
      if (keep === "others") assert.ok(x.kept.filter((k) => !k).length <= 1, `${x.name}: more than its own branch was drawn anew`);
    }
  });
}

// A new main topic (added under the root, or pasted there) draws its own branch alone: every other
// branch keeps its line layer, and one whose palette colour it moved keeps its paths too, only
// recoloured (a sub-branch with a colour of its own keeps that). A wide map would otherwise measure
// every topic again; the lines always equal a full redraw.
const newMainCases = [
  ["a main topic added under the root", (zt) => zt.addChild(zt.findEle("root"), { id: "n", topic: "New" }), "others"],
  ["a main topic with children added under the root", (zt) => zt.addChild(zt.findEle("root"), { id: "n", topic: "New", children: [{ id: "n1", topic: "N1" }] }), "others"],
  ["a copy pasted under the root", (zt) => zt.copyNodes([zt.findEle("a1")], zt.findEle("root")), "others"],
  ["two copies pasted under the root", (zt) => zt.copyNodes([zt.findEle("a1"), zt.findEle("b1")], zt.findEle("root")), "none"],
  ["two main topics added one after the other", async (zt) => (await zt.addChild(zt.findEle("root"), { id: "n", topic: "New" }), await zt.addChild(zt.findEle("root"), { id: "m", topic: "Newer" })), "others"],
];
for (const direction of [0, 1, 2, 3]) {
  test(`a new main topic draws only its own branch (direction ${direction})`, async () => {
    const r = await h.page.evaluate(async ([cases, direction, map]) => {
      const out = [];
      for (const [name, body] of cases) {
        const data = structuredClone(map);
        data.nodeData.children[1].children[0].branchColor = "#00aa00";
        const zt = await window.mount(data, { direction });
        const wrappers = () => [...zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")];
        const before = wrappers().map((w) => ({ w, layer: w.lastElementChild, paths: [...w.lastElementChild.children] }));
        await eval(body)(zt);
        const partial = window.kit.drawnLines(zt);
        const kept = before.map((b) => b.w.lastElementChild === b.layer);
        const pathsKept = before.map((b) => b.paths.length === b.layer.children.length && b.paths.every((p, k) => p === b.layer.children[k]));
        zt.linkDiv();
        out.push({ name, same: partial === window.kit.drawnLines(zt), kept, pathsKept });
      }
      return out;
    }, [newMainCases.map(([n, body]) => [n, body.toString()]), direction, threeBranches]);
    for (const x of r) {
      assert.ok(x.same, `${x.name}: lines differ from a full redraw`);
      const keep = newMainCases.find((c) => c[0] === x.name)[2];
      if (keep !== "others") continue;
      x.kept.forEach((k, i) => assert.ok(k, `${x.name}: branch ${i} was drawn anew`));
      x.pathsKept.forEach((k, i) => assert.ok(k, `${x.name}: branch ${i} got new paths`));
    }
  });
}

// Adds, inserts and removals inside one main branch measure again only the boxes that may have
// moved; the lines always equal a full redraw. Each case edits a branch of 40 topics (ids "m…").
const wideBranch = (opts = {}) => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: [
      {
        id: "m",
        topic: opts.mainTopic ?? "Main",
        children: Array.from({ length: 10 }, (_, i) => ({
          id: "m" + i,
          topic: "Topic " + i,
          ...(i === 3 && (opts.smallInner || opts.tallInner) ? { style: { fontSize: opts.tallInner ? "90px" : "6px" } } : {}),
          children: Array.from({ length: i === 3 && opts.tallInner ? 1 : 3 }, (_, j) => ({ id: `m${i}_${j}`, topic: `Leaf ${i}.${j}`, ...(opts.smallLeaves ? { style: { fontSize: "6px" } } : {}) })),
        })),
      },
      { id: "o", topic: "Other", children: [{ id: "o1", topic: "O1" }] },
    ],
  },
});
const addCases = [
  ["a child added to a late leaf", {}, (zt) => zt.addChild(zt.findEle("m9_2"), { id: "x", topic: "New" })],
  ["a child added to an early inner node", {}, (zt) => zt.addChild(zt.findEle("m1"), { id: "x", topic: "New" })],
  ["a child added to an early leaf", {}, (zt) => zt.addChild(zt.findEle("m1_0"), { id: "x", topic: "New" })],
  ["a tall child added to an early leaf", {}, (zt) => zt.addChild(zt.findEle("m1_0"), { id: "x", topic: "Tall", style: { fontSize: "40px" } })],
  ["a child added to an early leaf, zoomed out", {}, (zt) => (zt.scale(0.7), zt.addChild(zt.findEle("m1_0"), { id: "x", topic: "New" }))],
  ["a wide child added (the branch grows wider)", {}, (zt) => zt.addChild(zt.findEle("m8_0"), { id: "x", topic: "A much much much wider new topic" })],
  ["a sibling inserted before the first topic", {}, (zt) => zt.insertSibling("before", zt.findEle("m0"), { id: "x", topic: "New" })],
  ["a sibling inserted in the middle", {}, (zt) => zt.insertSibling("after", zt.findEle("m4_1"), { id: "x", topic: "New" })],
  ["a leaf removed", {}, (zt) => zt.removeNodes([zt.findEle("m6_1")])],
  ["a child added under a topic taller than its children", { tallInner: true }, (zt) => zt.addChild(zt.findEle("m3"), { id: "x", topic: "New" })],
  ["a child added after a topic taller than its children", { tallInner: true }, (zt) => zt.addChild(zt.findEle("m7_0"), { id: "x", topic: "New" })],
  ["a child added under tiny topics", { smallLeaves: true }, (zt) => zt.addChild(zt.findEle("m5_2"), { id: "x", topic: "New" })],
  ["a tiny topic's first child", { smallInner: true, smallLeaves: true }, (zt) => zt.addChild(zt.findEle("m3_0"), { id: "x", topic: "New" })],
  ["undo and redo of an add", {}, async (zt) => (await zt.addChild(zt.findEle("m9_2"), { id: "x", topic: "New" }), zt.undo(), zt.redo())],
  // The main lines keep each main topic's place while its branch stands as drawn: a branch taken
  // back from memory, then an edit elsewhere, must not reuse a place read for another layout.
  ["undo and redo of an add, then an add in another branch", {}, async (zt) => (await zt.addChild(zt.findEle("m9_2"), { id: "x", topic: "New" }), zt.undo(), zt.redo(), zt.undo(), await zt.addChild(zt.findEle("o1"), { id: "y", topic: "New" }))],
];
for (const direction of [0, 1, 3]) {
  test(`adds and removals inside a branch measure only what may have moved (direction ${direction})`, async () => {
    const r = await h.page.evaluate(async ([cases, direction, source]) => {
      const make = eval(source);
      const out = [];
      // Counts reads of the offsets along the offset parents, which measuring a box takes.
      const desc = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetTop");
      let reads = 0;
      Object.defineProperty(HTMLElement.prototype, "offsetTop", { configurable: true, get() { reads++; return desc.get.call(this); } });
      try {
        for (const [name, opts, body] of cases) {
          const zt = await window.mount(make(opts), { direction });
          reads = 0;
          await eval(body)(zt);
          const counted = reads;
          const partial = window.kit.drawnLines(zt);
          zt.linkDiv();
          out.push({ name, same: partial === window.kit.drawnLines(zt), reads: counted, boxes: zt.nodes.querySelectorAll(".zt-parent").length });
        }
      } finally {
        Object.defineProperty(HTMLElement.prototype, "offsetTop", desc);
      }
      return out;
    }, [addCases.map(([n, o, body]) => [n, o, body.toString()]), direction, wideBranch.toString()]);
    for (const x of r) {
      assert.ok(x.same, `${x.name}: lines differ from a full redraw`);
      // A late change in a two-column layout measures a fraction of the branch again.
      if (direction !== 3 && x.name === "a child added to a late leaf") assert.ok(x.reads < x.boxes / 2, `${x.name}: ${x.reads} reads for ${x.boxes} boxes`);
      // A leaf's first child that keeps its wrapper's height moves no other box: only it is measured.
      if (direction !== 3 && x.name.startsWith("a child added to an early leaf")) assert.ok(x.reads < x.boxes / 3, `${x.name}: ${x.reads} reads for ${x.boxes} boxes`);
    }
  });
}

// A topic's second child makes its children box taller than the topic, which moves the topic and
// its first child inside their wrapper: only the boxes inside that wrapper and after it are measured
// again, not the branch whole. Reads count the second add alone; the lines equal a full redraw.
const secondChildCases = [
  ["under a late leaf", "m9_2", 0.5],
  ["under the last topic's first child", "m9_0", 0.6],
  ["under an early leaf", "m1_0", 1],
];
for (const direction of [0, 1]) {
  test(`a topic's second child measures only its own wrapper and what follows (direction ${direction})`, async () => {
    const r = await h.page.evaluate(async ([cases, direction, source]) => {
      const make = eval(source);
      const out = [];
      const top = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetTop");
      const rect = Element.prototype.getBoundingClientRect;
      let reads = 0;
      Object.defineProperty(HTMLElement.prototype, "offsetTop", { configurable: true, get() { reads++; return top.get.call(this); } });
      Element.prototype.getBoundingClientRect = function () {
        reads++;
        return rect.call(this);
      };
      try {
        for (const [name, id] of cases) {
          const zt = await window.mount(make(), { direction });
          await zt.addChild(zt.findEle(id), { id: "x", topic: "New" });
          const tall = zt.findEle(id).offsetHeight;
          reads = 0;
          await zt.addChild(zt.findEle(id), { id: "y", topic: "Newer" });
          const counted = reads;
          const kids = zt.findEle("x").closest(".zt-children");
          const partial = window.kit.drawnLines(zt);
          zt.linkDiv();
          out.push({ name, same: partial === window.kit.drawnLines(zt), reads: counted, grown: kids.offsetHeight > tall, boxes: zt.nodes.querySelectorAll(".zt-parent").length });
        }
      } finally {
        Object.defineProperty(HTMLElement.prototype, "offsetTop", top);
        Element.prototype.getBoundingClientRect = rect;
      }
      return out;
    }, [secondChildCases, direction, wideBranch.toString()]);
    for (const x of r) {
      assert.ok(x.same, `${x.name}: lines differ from a full redraw`);
      assert.ok(x.grown, `${x.name}: the children box did not grow past its topic`);
      const share = secondChildCases.find((c) => c[0] === x.name)[2];
      if (share < 1) assert.ok(x.reads < x.boxes * share, `${x.name}: ${x.reads} reads for ${x.boxes} boxes`);
    }
  });
}

// A deeper child widens a right-to-left branch, which moves every box sideways by the same exact
// amount: boxes measured on the layout's 1/64 pixel grid take their new left offsets from it, the
// others read theirs. The lines always equal a full redraw.
const widenCases = [
  ["on whole pixels", "translate3d(100px, 50px, 0px) scale(1)", true],
  ["moved by quarters of a pixel", "translate3d(100.25px, 50.5px, 0px) scale(1)", true],
  ["moved by fractions of a pixel", "translate3d(100.3px, 50.7px, 0px) scale(1)", false],
  ["zoomed out", "translate3d(100px, 50px, 0px) scale(0.9)", false],
];
test("a widening add on the right-to-left side shifts the boxes without reading them", async () => {
  const r = await h.page.evaluate(async ([cases, source]) => {
    const make = eval(source);
    const out = [];
    const desc = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetLeft");
    let reads = 0;
    Object.defineProperty(HTMLElement.prototype, "offsetLeft", { configurable: true, get() { reads++; return desc.get.call(this); } });
    try {
      for (const [name, transform] of cases) {
        const zt = await window.mount(make(), { direction: 0 });
        zt.map.style.transform = transform;
        zt.scaleVal = Number(/scale\(([^)]+)\)/.exec(transform)[1]);
        zt.linkDiv();
        const w = window.engine.mainWrapperOf(zt.findEle("m1_0"));
        const width = w.getBoundingClientRect().width;
        reads = 0;
        await zt.addChild(zt.findEle("m1_0"), { id: "x", topic: "New" });
        const counted = reads;
        const partial = window.kit.drawnLines(zt);
        const widened = w.getBoundingClientRect().width > width;
        zt.linkDiv();
        out.push({ name, same: partial === window.kit.drawnLines(zt), reads: counted, widened, boxes: zt.nodes.querySelectorAll(".zt-parent").length });
      }
    } finally {
      Object.defineProperty(HTMLElement.prototype, "offsetLeft", desc);
    }
    return out;
  }, [widenCases, wideBranch.toString()]);
  for (const x of r) {
    assert.ok(x.same, `${x.name}: lines differ from a full redraw`);
    assert.ok(x.widened, `${x.name}: the branch did not widen`);
    const onGrid = widenCases.find((c) => c[0] === x.name)[2];
    if (onGrid) assert.ok(x.reads < x.boxes / 3, `${x.name}: ${x.reads} left offsets read for ${x.boxes} boxes`);
    else assert.ok(x.reads >= x.boxes / 2, `${x.name}: ${x.reads} left offsets read for ${x.boxes} boxes`);
  }
});

// On a map whose boxes sit at fractions of a pixel, offsets summed through more offset parents round
// differently; lines, arrows and braces are drawn from the boxes' offsets along the offset parents,
// of which inside a main branch there are only positioned boxes: no wrapper below the main level is
// contained (each contained box is a layer of its own in WebKit, which a wide map paid for dearly).
const fractionalMap = () => ({
  nodeData: {
    id: "root",
    topic: "Root",
    children: Array.from({ length: 4 }, (_, i) => ({
      id: "m" + i,
      topic: "Main " + i,
      direction: i % 2,
      children: Array.from({ length: 3 }, (_, j) => ({
        id: `m${i}_${j}`,
        topic: `Second ${i}.${j}`,
        style: { fontSize: 13.3 + j * 0.7 + "px" },
        children: Array.from({ length: 3 }, (_, k) => ({
          id: `m${i}_${j}_${k}`,
          topic: `Third ${k}`,
          style: { fontSize: 11.1 + k * 0.9 + "px" },
          children: [{ id: `m${i}_${j}_${k}_0`, topic: "Leaf", style: { fontSize: "12.6px" } }],
        })),
      })),
    })),
  },
  summaries: [{ id: "s1", label: "S", parent: "m1_1", start: 0, end: 1 }],
});
const fractionalCases = [
  // [direction, scale]
  [0, 1],
  [1, 1],
  [2, 1],
  [2, 0.7],
  [3, 1],
];
for (const [direction, scale] of fractionalCases) {
  test(`boxes at fractions of a pixel are measured along positioned offset parents only (direction ${direction}, scale ${scale})`, async () => {
    const r = await h.page.evaluate(async ([source, direction, scale]) => {
      const zt = await window.mount(eval(source)(), { direction });
      if (scale !== 1) {
        zt.scale(scale);
        zt.linkDiv();
      }
      // Every offset parent between a box and its main wrapper, by class: only positioned boxes.
      const parents = new Set();
      for (const w of zt.nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper")) {
        for (const b of w.querySelectorAll(".zt-parent, .zt-tpc")) {
          for (let c = b.offsetParent; c && c !== w; c = c.offsetParent) parents.add(c.className.replace(/ selected\b/, ""));
        }
      }
      const contained = Array.from(zt.nodes.querySelectorAll(".zt-wrapper")).filter((w) => getComputedStyle(w).contain !== "none").length;
      const lines = () => {
        const want = window.kit.expectedBranches(zt);
        const got = window.kit.drawnBranches(zt);
        return JSON.stringify([got.main, got.sub.map((s) => s.join(" "))]) === JSON.stringify([want.main, want.sub.map((s) => s.join(" "))]);
      };
      zt.createArrow(zt.findEle("m0_2_1"), zt.findEle("m3_0_2_0"));
      const out = { parents: [...parents].sort(), contained, first: lines() };
      await zt.addChild(zt.findEle("m2_1_0_0"), { id: "x", topic: "New", style: { fontSize: "15.3px" } });
      out.added = lines();
      zt.undo();
      out.undone = lines();
      zt.redo();
      out.redone = lines();
      return out;
    }, [fractionalMap.toString(), direction, scale]);
    // The main wrappers alone are contained; the parent boxes holding an expander are positioned.
    assert.deepEqual(r, { parents: ["zt-parent with-epd"], contained: 4, first: true, added: true, undone: true, redone: true });
  });
}
