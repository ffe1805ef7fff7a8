// Engine instance and view control: construction, start-up, tear-down, zoom, pan, focus, refresh.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { engineHarnessPerFile } from "./harness.mjs";

const h = engineHarnessPerFile();

const ev = (fn, arg) => h.page.evaluate(fn, arg);

test("construction: host resolution, elements and statics", async () => {
  const r = await ev(() => {
    const { Zentrove } = window;
    const errors = [];
    for (const el of ["#nothing-here", null, 42, document.body]) {
      try {
        new Zentrove({ el });
        errors.push("none");
      } catch (e) {
        errors.push(e.message);
      }
    }
    const host = document.getElementById("host");
    host.innerHTML = "<p>old</p>";
    const zt = new Zentrove({ el: "#host" });
    const s = {
      errors,
      position: host.style.position,
      tree: host.innerHTML.replace(/ style="[^"]*"/g, ""),
      tabindex: zt.container.getAttribute("tabindex"),
      handles: [zt.P2.className, zt.P2.style.display, zt.linkController.children.length],
      statics: [Zentrove.LEFT, Zentrove.RIGHT, Zentrove.SIDE, Zentrove.DOWN, Zentrove.version, Zentrove.THEME.name, Zentrove.DARK_THEME.name],
      fresh: Zentrove.new(""),
      fresh2: Zentrove.new("T").nodeData.topic,
      defaults: [zt.direction, zt.editable, zt.scaleMin, zt.scaleMax, zt.scaleSensitivity, zt.alignment, zt.newTopicName, zt.allowUndo, zt.currentArrow, zt.scaleVal, zt.tempDirection],
      hidden: new Zentrove({ el: host, overflowHidden: true }).container.style.overflow,
    };
    return s;
  });
  assert.deepEqual(r.errors.slice(0, 4), [
    "Zentrove: el is not a valid element",
    "Zentrove: el is not a valid element",
    "Zentrove: el is not a valid element",
    "Zentrove: el is not a valid element",
  ]);
  assert.equal(r.position, "relative");
  assert.equal(r.tree, '<div class="map-container" tabindex="0"><div class="map-canvas"><div class="zt-nodes"></div></div></div>');
  assert.equal(r.tabindex, "0");
  assert.deepEqual(r.handles, ["circle", "none", 2]);
  assert.deepEqual(r.statics, [0, 1, 2, 3, "1.0.0", "Latte", "Dark"]);
  assert.equal(r.fresh.nodeData.topic, "new topic");
  assert.deepEqual(r.fresh.nodeData.children, []);
  assert.deepEqual(Object.keys(r.fresh), ["nodeData"]);
  assert.equal(r.fresh2, "T");
  assert.deepEqual(r.defaults, [1, true, 0.2, 1.4, 0.1, "root", "New Node", true, null, 1, null]);
  assert.equal(r.hidden, "hidden");
});

test("init: missing data, data settings, once only, and copies", async () => {
  const r = await ev(async () => {
    const { Zentrove } = window;
    const host = document.getElementById("host");
    const zt = new Zentrove({ el: host, direction: 1 });
    const errs = [];
    for (const d of [undefined, null, {}]) {
      const res = await zt.init(d);
      errs.push(res && res.message);
    }
    const data = { nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a" }] }, direction: 0, compact: true, arrows: [{ id: "x", label: "", from: "r", to: "gone" }, { id: "y", label: "", from: "r", to: "a" }] };
    const ok = await zt.init(data);
    zt.nodeData.topic = "changed";
    const second = await zt.init({ nodeData: { id: "z", topic: "z" } });
    const out = {
      errs,
      ok,
      second,
      callerUntouched: data.nodeData.topic,
      dir: zt.direction,
      compact: zt.compact,
      gap: zt.container.style.getPropertyValue("--node-gap-x"),
      arrows: zt.arrows.map((a) => a.id),
      lhs: zt.nodes.querySelector(".zt-main.lhs").children.length,
      opacity: zt.container.style.opacity,
      data: zt.getData(),
    };
    zt.destroy();
    out.afterDestroy = await zt.init({ nodeData: { id: "q", topic: "q" } });
    out.hostEmpty = host.innerHTML;
    const keep = new Zentrove({ el: host, direction: 3 });
    await keep.init({ nodeData: { id: "r", topic: "r" } });
    out.keepDir = keep.direction;
    return out;
  });
  assert.deepEqual(r.errs, ["Zentrove: `data` is required", "Zentrove: `data` is required", "Zentrove: `data` is required"]);
  assert.equal(r.ok, undefined);
  assert.equal(r.second, undefined);
  assert.equal(r.callerUntouched, "r");
  assert.equal(r.dir, 0);
  assert.equal(r.compact, true);
  assert.equal(r.gap, "15px");
  assert.deepEqual(r.arrows, ["y"]);
  assert.equal(r.lhs, 1);
  assert.equal(r.opacity, "");
  assert.deepEqual(Object.keys(r.data), ["nodeData", "arrows", "summaries", "direction", "theme", "compact"]);
  assert.deepEqual(r.data.summaries, []);
  assert.equal(r.data.nodeData.topic, "changed");
  assert.equal(r.afterDestroy, undefined);
  assert.equal(r.hostEmpty, "");
  assert.equal(r.keepDir, 3);
});

test("features install in order and their removers run on destroy", async () => {
  const r = await ev(async () => {
    const { Zentrove, engine } = window;
    const order = [];
    const slots = ["pointer", "keyboard", "selection", "diffRefresh", "history"];
    for (const s of slots) engine.registerFeature(s, () => { order.push("+" + s); return () => order.push("-" + s); });
    try {
      const zt = new Zentrove({ el: document.getElementById("host") });
      await zt.init({ nodeData: { id: "r", topic: "r" } });
      zt.destroy();
      const quiet = [];
      order.push("|");
      const z2 = new Zentrove({ el: document.getElementById("host"), keypress: false, allowUndo: false, overflowHidden: true });
      await z2.init({ nodeData: { id: "r", topic: "r" } });
      z2.destroy();
      return order;
    } finally {
      for (const s of slots) engine.registerFeature(s, null);
    }
  });
  assert.deepEqual(r, [
    "+pointer", "+keyboard", "+selection", "+diffRefresh", "+history",
    "-pointer", "-keyboard", "-selection", "-diffRefresh", "-history",
    "|", "+selection", "+diffRefresh", "-selection", "-diffRefresh",
  ]);
});

test("destroy stops timers, drops references and survives a pending font wait", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("deep");
    zt.move(-30, 0, true);
    const pending = zt.timers.size;
    let fired = false;
    zt.later(() => (fired = true), 10);
    let frame = false;
    zt.frame(() => (frame = true));
    zt.destroy();
    await new Promise((r) => setTimeout(r, 350));
    const z2 = new window.Zentrove({ el: document.getElementById("host") });
    const p = z2.init({ nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a" }] } });
    z2.destroy();
    const res = await p;
    return { pending, fired, frame, timers: zt.timers.size, refs: [zt.el, zt.nodeData, zt.bus, zt.container, zt.dragged], res, lines: z2.lines };
  });
  assert.ok(r.pending >= 1);
  assert.equal(r.fired, false);
  assert.equal(r.frame, false);
  assert.equal(r.timers, 0);
  assert.ok(r.refs.every((x) => x == null), JSON.stringify(r.refs));
  assert.equal(r.res, undefined);
});

test("start-up measures the lines in a face the topics still load, and a destroy during that wait is safe", async () => {
  // A face served late: start-up must wait for it, since it changes every topic's width.
  const face = readFileSync("/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf");
  let served = 0;
  await h.page.route("**/late-face-*.otf", async (route) => {
    served++;
    await new Promise((r) => setTimeout(r, 400));
    await route.fulfill({ status: 200, contentType: "font/otf", body: face }).catch(() => {});
  });
  try {
    const r = await ev(async () => {
      const map = (family) => ({
        nodeData: {
          id: "r",
          topic: "root",
          children: ["a", "b"].map((id) => ({
            id,
            topic: "a topic of some width " + id,
            style: { fontFamily: family },
            children: [{ id: id + "1", topic: "a child of some width", style: { fontFamily: family } }],
          })),
        },
      });
      const sheet = document.createElement("style");
      sheet.textContent = ["LateA", "LateB"].map((f) => `@font-face { font-family: "${f}"; src: url("/late-face-${f}.otf"); }`).join("\n");
      document.head.appendChild(sheet);
      const paths = (zt) => Array.from(zt.nodes.querySelectorAll("svg path"), (p) => p.getAttribute("d"));
      const faceOf = (f) => [...document.fonts].find((x) => x.family.replace(/"/g, "") === f);

      const zt = await window.mount(map("LateA"));
      const loaded = faceOf("LateA").status;
      const drawn = paths(zt);
      zt.linkDiv();
      const again = paths(zt);

      // Destroyed while the face still loads: the start-up ends without touching the page.
      const z2 = new window.Zentrove({ el: document.getElementById("host") });
      const p = z2.init(map("LateB"));
      const waiting = document.fonts.status;
      z2.destroy();
      const res = await p;
      return { loaded, drawn, again, waiting, res, host: document.getElementById("host").childElementCount, nodes: z2.nodes };
    });
    assert.equal(r.loaded, "loaded");
    assert.ok(r.drawn.length >= 4);
    assert.deepEqual(r.drawn, r.again);
    assert.equal(r.waiting, "loading");
    assert.equal(r.res, undefined);
    assert.equal(r.host, 0);
    assert.equal(r.nodes, undefined);
    assert.equal(served, 2);
  } finally {
    await h.page.unroute("**/late-face-*.otf");
  }
});

test("a style applied in start-up's prepare step is drawn by start-up alone, as init and then applyMapStyle draw it", async () => {
  const r = await ev(async () => {
    const { Zentrove, engine } = window;
    window.zt?.destroy();
    window.zt = undefined;
    const host = document.getElementById("host");
    const data = () => ({
      nodeData: { id: "r", topic: "root", children: [{ id: "a", topic: "a topic", children: [{ id: "a1", topic: "a child" }] }, { id: "b", topic: "b", children: [{ id: "b1", topic: "b child" }] }] },
      direction: 2,
      theme: { name: "Dracula", palette: ["#000000"], cssVar: {} },
      meta: { branchStyle: "straight", textColor: "#123456" },
    });
    const style = (zt) => engine.applyMapStyle(zt, zt.theme.name, zt.meta.branchStyle);
    const look = (zt) => ({
      paths: Array.from(zt.container.querySelectorAll("svg path"), (p) => p.getAttribute("d")),
      attr: zt.container.getAttribute("data-branch-style"),
      theme: zt.theme.name,
      vars: zt.theme.cssVar,
      meta: zt.meta,
      color: getComputedStyle(zt.findEle("a1")).color,
    });
    const later = new Zentrove({ el: host, theme: Zentrove.THEME });
    await later.init(data());
    style(later);
    const drawnTwice = look(later);
    later.destroy();

    const zt = new Zentrove({ el: host, theme: Zentrove.THEME });
    let layouts = 0;
    const layout = zt.layout;
    zt.layout = function () {
      layouts++;
      return layout.call(this);
    };
    let seen = null;
    await zt.init(data(), (z) => {
      seen = { topic: z.nodeData.topic, meta: z.meta, theme: z.theme.name, topics: z.container.querySelectorAll(".zt-tpc").length };
      style(z);
    });
    const prepared = look(zt);
    zt.destroy();
    return { drawnTwice, prepared, layouts, seen };
  });
  assert.deepEqual(r.prepared, r.drawnTwice);
  assert.equal(r.prepared.attr, "straight");
  assert.equal(r.prepared.theme, "Dracula");
  assert.equal(r.prepared.color, "rgb(18, 52, 86)");
  assert.ok(r.prepared.paths.length >= 2);
  assert.equal(r.layouts, 1);
  assert.deepEqual(r.seen, { topic: "root", meta: { branchStyle: "straight", textColor: "#123456" }, theme: "Dracula", topics: 0 });
});

test("getData and getDataString", async () => {
  const r = await ev(async () => {
    const zt = await window.mount({ nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a", children: [{ id: "b", topic: "b" }] }] }, summaries: [{ id: "s", label: "s", parent: "a", start: 0, end: 0 }], meta: { fontFamily: "f" } });
    const text = zt.getDataString();
    zt.focusNode(zt.findEle("a"));
    const focused = zt.getData();
    return { noParent: !/"parent":\{/.test(text), summaryParent: JSON.parse(text).summaries[0].parent, meta: JSON.parse(text).meta, focusedRoot: focused.nodeData.id, focusedDir: focused.direction, noIndent: !text.includes("\n") };
  });
  assert.deepEqual(r, { noParent: true, summaryParent: "a", meta: { fontFamily: "f" }, focusedRoot: "r", focusedDir: 1, noIndent: true });
});

test("scale: bounds, refused values, point handling", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("flat");
    const scales = [];
    zt.bus.addListener("scale", (s) => scales.push(s));
    const t0 = zt.map.style.transform;
    zt.scale(1.2);
    const t1 = window.engine.parseTranslate(zt.map.style.transform);
    const p0 = window.engine.parseTranslate(t0);
    zt.scale(0.25);
    zt.scale(0.15);
    const refused = zt.scaleVal;
    zt.scaleVal = 0.1;
    zt.scale(0.15);
    const accepted = zt.scaleVal;
    zt.scale(2);
    // A point away from the centre stays put on screen.
    zt.scale(1);
    const rect = zt.container.getBoundingClientRect();
    const a = zt.findEle("A").getBoundingClientRect();
    const px = a.left + 3;
    const py = a.top + 3;
    zt.scale(1.3, { x: px, y: py });
    const a2 = zt.findEle("A").getBoundingClientRect();
    // The same screen point maps to the same place of the topic.
    const fx = (px - a.left) / a.width;
    const fx2 = (px - a2.left) / a2.width;
    return { same: [t1.x === p0.x, t1.y === p0.y], scales, refused, accepted, fx, fx2, transform: zt.map.style.transform };
  });
  assert.deepEqual(r.same, [true, true]);
  assert.deepEqual(r.scales, [1.2, 0.25, 0.15, 1, 1.3]);
  assert.equal(r.refused, 0.25);
  assert.equal(r.accepted, 0.15);
  assert.ok(Math.abs(r.fx - r.fx2) < 0.02, JSON.stringify(r));
  assert.match(r.transform, /^translate3d\(.+px, .+px, 0px\) scale\(1\.3\)$/);
});

test("scaleFit fits a wide tree and never zooms above 1", async () => {
  const r = await ev(async () => {
    const small = await window.mount("flat");
    small.scaleFit();
    const s1 = small.scaleVal;
    let chain = { id: "c9", topic: "y".repeat(40) };
    for (let i = 8; i >= 0; i--) chain = { id: "c" + i, topic: "y".repeat(40), children: [chain] };
    const wide = await window.mount({ nodeData: { id: "r", topic: "r", children: [chain] } });
    wide.scaleFit();
    const ratio = wide.nodes.offsetWidth / wide.container.offsetWidth;
    return { s1, s2: wide.scaleVal, expect: 1 / Math.max(1, ratio, wide.nodes.offsetHeight / wide.container.offsetHeight) };
  });
  assert.equal(r.s1, 1);
  assert.ok(r.s2 < 1);
  assert.equal(r.s2, r.expect);
});

test("move: limits, answers and smooth moves", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("flat");
    const moves = [];
    zt.bus.addListener("move", (m) => moves.push(m));
    const c = zt.container.getBoundingClientRect();
    const cx = c.left + c.width / 2;
    // Put the tree's left edge 40 px left of the centre line.
    const n0 = zt.nodes.getBoundingClientRect();
    const { x, y } = window.engine.parseTranslate(zt.map.style.transform);
    zt.map.style.transform = `translate3d(${x + (cx - 40 - n0.left)}px, ${y}px, 0px) scale(1)`;
    const moved = zt.move(100, 0);
    const blocked = zt.move(100, 0);
    const s1 = zt.move(-10, 0, true);
    const s2 = zt.move(-10, 0, true);
    const plain = zt.move(-10, 0);
    await new Promise((r) => setTimeout(r, 400));
    const transition = zt.map.style.transition;
    const after = window.engine.parseTranslate(zt.map.style.transform).x;
    const s3 = zt.move(-10, 0, true);
    return { moved, blocked, s1, s2, plain, s3, moves, transition, travelled: after - (x + (cx - 40 - n0.left)) };
  });
  assert.equal(r.moved, true);
  assert.ok(Math.abs(r.moves[0].dx - 40) < 0.01, JSON.stringify(r.moves));
  assert.equal(r.blocked, false);
  // A smooth move during a glide takes it over and adds its own distance: none is dropped.
  assert.deepEqual([r.s1, r.s2, r.plain, r.s3], [true, true, true, true]);
  assert.ok(Math.abs(r.travelled - (40 - 30)) < 0.01, JSON.stringify(r));
  assert.deepEqual(r.moves.slice(1).map((m) => Math.round(m.dx)), [-10, -10, -10, -10]);
  assert.equal(r.transition, "none");
});

// Selecting topic after topic faster than a glide ends (a search typed key by key) shows the last
// one: the scroll check looks at where the running glide leaves the map, and a new glide takes
// over from where the map is.
for (const [name, ids, gapMs] of [
  ["far, farther, back", ["n1110", "n1000", "n500"], 0],
  ["far, farther, back, mid-glide", ["n1110", "n1000", "n500"], 120],
  // In view when selected, but not where the running glide is taking the map.
  ["far, then the root in view", ["n1110", "n0"], 0],
  ["far, then the root in view, mid-glide", ["n1110", "n0"], 60],
]) {
  test(`the last of several quick selections ends in view (${name})`, async () => {
    const r = await ev(async ({ ids, gapMs }) => {
      const zt = await window.mount(window.balanced(1111, 10), { direction: 1 });
      const wait = (ms) => new Promise((res) => setTimeout(res, ms));
      const inside = (id) => {
        const C = zt.container.getBoundingClientRect();
        const E = zt.findEle(id).getBoundingClientRect();
        return E.top >= C.top && E.bottom <= C.bottom && E.left >= C.left && E.right <= C.right;
      };
      const before = ids.map(inside);
      for (const id of ids) {
        zt.selectNode(zt.findEle(id));
        if (gapMs) await wait(gapMs);
      }
      await wait(500);
      return { before, after: inside(ids[ids.length - 1]), selected: zt.currentNodes.map((e) => e.nodeObj.id) };
    }, { ids, gapMs });
    assert.deepEqual(r.selected, [ids[ids.length - 1]]);
    assert.equal(r.before[0], false, "the first topic starts outside the window");
    assert.equal(r.before[ids.length - 1], ids[ids.length - 1] === "n0", JSON.stringify(r.before));
    assert.equal(r.after, true, JSON.stringify(r));
  });
}

test("a smooth move steps by whole pixels and ends at the distance it announced", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("sides");
    const { parseTranslate } = window.engine;
    const start = parseTranslate(zt.map.style.transform);
    const moves = [];
    zt.bus.addListener("move", (m) => moves.push(m));
    const moved = zt.move(-37.6, 21.4, true);
    const steps = [];
    for (let i = 0; i < 40 && zt.map.style.transition !== "none"; i++) {
      await new Promise((res) => requestAnimationFrame(res));
      const t = parseTranslate(zt.map.style.transform);
      steps.push([t.x - start.x, t.y - start.y]);
    }
    await new Promise((res) => setTimeout(res, 400));
    const end = parseTranslate(zt.map.style.transform);
    return { moved, moves, steps, end: [end.x - start.x, end.y - start.y] };
  });
  assert.equal(r.moved, true);
  assert.deepEqual(r.moves, [{ dx: -37, dy: 21 }]);
  assert.ok(r.steps.length > 2, JSON.stringify(r.steps));
  for (const [x, y] of r.steps) assert.ok(Number.isInteger(Math.round(x * 1e6) / 1e6) && Number.isInteger(Math.round(y * 1e6) / 1e6), JSON.stringify(r.steps));
  assert.deepEqual(r.end.map((v) => Math.round(v * 1e6) / 1e6), [-37, 21]);
});

// The map moves by its transform alone: a scroll of the window box itself (the browser revealing a
// caret or a focused element) is taken back at once, as a pan of the same distance, or dropped while
// a glide runs, which brings its topic into view by itself.
test("a scroll of the window box becomes a pan of the map", async () => {
  const r = await ev(async () => {
    const zt = await window.mount(window.wideMap(40, 30), { direction: 1 });
    const moves = [];
    zt.bus.addListener("move", (m) => moves.push(m));
    const box = () => { const b = zt.findEle("n0").getBoundingClientRect(); return [b.left, b.top]; };
    const before = box();
    zt.container.scrollTop = 120;
    zt.container.scrollLeft = 30;
    const scrolled = box();
    for (let i = 0; i < 3; i++) await new Promise((res) => requestAnimationFrame(res));
    return { before, scrolled, after: box(), scroll: [zt.container.scrollLeft, zt.container.scrollTop], moves };
  });
  assert.deepEqual(r.scrolled, [r.before[0] - 30, r.before[1] - 120], "the box scrolled");
  assert.deepEqual(r.scroll, [0, 0]);
  assert.deepEqual(r.after, r.scrolled, "the view stays where the scroll left it");
  assert.deepEqual(r.moves, [{ dx: -30, dy: -120 }]);
});

// An add selects its new topic, and selecting scrolls a topic outside the window into view. The
// boxes that check needs are read before the line redraw writes, so the add forces no layout after
// it; the glide is the one a reading after the add asks for.
for (const [name, body] of [
  ["addChild", (zt, el) => zt.addChild(el, { id: "x", topic: "New" })],
  ["insertSibling", (zt, el) => zt.insertSibling("after", el, { id: "x", topic: "New" })],
]) {
  test(`${name} scrolls to a new topic outside the window without a layout after its redraw`, async () => {
    const r = await h.page.evaluate(async (body) => {
      // The last topic of the map, far below the window.
      const zt = await window.mount(window.balanced(1111, 10), { direction: 1 });
      const el = zt.findEle("n1110");
      const moves = [];
      zt.bus.addListener("move", (m) => moves.push(m));
      let drawn = false;
      let reads = 0;
      const linkDiv = zt.linkDiv;
      zt.linkDiv = function (...args) {
        const out = linkDiv.apply(this, args);
        drawn = true;
        return out;
      };
      const saved = [];
      const count = (proto, key) => {
        const d = Object.getOwnPropertyDescriptor(proto, key);
        saved.push([proto, key, d]);
        const patch = d.get ? { get() { if (drawn) reads++; return d.get.call(this); } } : { value(...a) { if (drawn) reads++; return d.value.apply(this, a); } };
        Object.defineProperty(proto, key, { ...d, ...patch });
      };
      for (const key of ["offsetTop", "offsetLeft", "offsetWidth", "offsetHeight"]) count(HTMLElement.prototype, key);
      count(Element.prototype, "getBoundingClientRect");
      try {
        await eval(body)(zt, el);
      } finally {
        drawn = false;
        for (const [proto, key, d] of saved) Object.defineProperty(proto, key, d);
      }
      // What the scroll check asks for when it reads the boxes now, before the glide's first step.
      const C = zt.container.getBoundingClientRect();
      const E = zt.findEle("x").getBoundingClientRect();
      const N = zt.nodes.getBoundingClientRect();
      let dx = -(E.left + E.width / 2 - (C.left + C.width / 2));
      let dy = -(E.top + E.height / 2 - (C.top + C.height / 2));
      const cx = C.left + C.width / 2;
      const cy = C.top + C.height / 2;
      if (dx > 0) dx = Math.min(dx, Math.max(0, cx - N.left));
      else if (dx < 0) dx = Math.max(dx, Math.min(0, cx - N.right));
      if (dy > 0) dy = Math.min(dy, Math.max(0, cy - N.top));
      else if (dy < 0) dy = Math.max(dy, Math.min(0, cy - N.bottom));
      return { reads, moves, want: { dx: Math.trunc(dx), dy: Math.trunc(dy) } };
    }, body.toString());
    assert.equal(r.reads, 0, "layout reads after the line redraw");
    assert.equal(r.moves.length, 1, JSON.stringify(r.moves));
    assert.ok(r.want.dy < 0, JSON.stringify(r.want));
    assert.deepEqual(r.moves[0], r.want);
  });
}

test("focus mode shows a subtree alone and restores the first direction", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("deep", { direction: 0 });
    const dirs = [];
    zt.bus.addListener("changeDirection", (d) => dirs.push(d));
    let cleared = 0;
    zt.clearHistory = () => cleared++;
    zt.focusNode(zt.findEle("Root"));
    const rootNoop = zt.isFocusMode;
    zt.focusNode(zt.findEle("L1"));
    const shown = Array.from(zt.nodes.querySelectorAll(".zt-tpc")).map((t) => t.nodeObj.id);
    const rootBox = zt.nodes.querySelector(".zt-root .zt-tpc").nodeObj.id;
    zt.focusNode(zt.findEle("L3"));
    const whole = zt.getData().nodeData.id;
    zt.cancelFocus();
    const after = { dir: zt.direction, root: zt.nodeData.id, tmp: zt.tempDirection, parent: zt.getObjById("L1").parent.id };
    zt.cancelFocus();
    return { rootNoop, shown, rootBox, whole, after, dirs, cleared };
  });
  assert.equal(r.rootNoop, false);
  assert.deepEqual(r.shown, ["L1", "L2", "L3", "L4", "L5"]);
  assert.equal(r.rootBox, "L1");
  assert.equal(r.whole, "Root");
  assert.deepEqual(r.after, { dir: 0, root: "Root", tmp: null, parent: "Root" });
  assert.deepEqual(r.dirs, [1, 1]);
  assert.equal(r.cleared, 3);
});

test("direction switches always fire and re-render", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("flat");
    const dirs = [];
    zt.bus.addListener("changeDirection", (d) => dirs.push(d));
    zt.initSide();
    zt.initSide();
    const sideDealt = zt.nodeData.children.map((n) => n.direction);
    zt.initDown();
    const down = zt.nodes.classList.contains("down");
    zt.initLeft();
    zt.initRight();
    return { dirs, sideDealt, down, kept: zt.nodeData.children.map((n) => n.direction) };
  });
  assert.deepEqual(r.dirs, [2, 2, 3, 0, 1]);
  assert.deepEqual(r.sideDealt, [0, 1, 0]);
  assert.equal(r.down, true);
  assert.deepEqual(r.kept, [0, 1, 0]);
});

test("refresh: with and without data, and refusing data without a tree", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("flat");
    const events = [];
    zt.bus.addListener("refresh", () => events.push("refresh"));
    zt.bus.addListener("linkDiv", () => events.push("linkDiv"));
    zt.selectNode(zt.findEle("A"));
    zt.refresh();
    const noData = { sel: zt.currentNodes.length, events: events.splice(0) };
    const errors = [];
    const err = console.error;
    console.error = (...a) => errors.push(a.join(" "));
    const before = zt.getDataString();
    const bad = [zt.refresh({}), zt.refresh({ arrows: [] }), zt.refresh({ nodeData: null })].map((e) => e && e.message);
    console.error = err;
    const unchanged = zt.getDataString() === before && zt.nodes.querySelectorAll(".zt-tpc").length === 4;
    const badEvents = events.splice(0);
    zt.refresh({ nodeData: { id: "n", topic: "n", children: [{ id: "c", topic: "c" }] }, direction: 0, theme: { name: "x", palette: ["red"], cssVar: {} }, meta: { branchStyle: "straight" } });
    return { noData, bad, errors, unchanged, badEvents, withData: events, dir: zt.direction, theme: zt.theme.name, meta: zt.meta, shown: zt.nodes.querySelectorAll(".zt-tpc").length };
  });
  assert.deepEqual(r.noData, { sel: 0, events: ["linkDiv"] });
  assert.deepEqual(r.bad, ["Zentrove: `data` is required", "Zentrove: `data` is required", "Zentrove: `data` is required"]);
  assert.equal(r.errors.length, 3);
  assert.equal(r.unchanged, true);
  assert.deepEqual(r.badEvents, []);
  assert.deepEqual(r.withData, ["refresh", "linkDiv"]);
  assert.equal(r.dir, 1);
  assert.equal(r.theme, "Latte");
  assert.deepEqual(r.meta, { branchStyle: "straight" });
  assert.equal(r.shown, 2);
});

test("toCenter centres the root; alignment nodes centres the tree", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("flat");
    const c = zt.container.getBoundingClientRect();
    const root = zt.nodes.querySelector(".zt-root").getBoundingClientRect();
    const z2 = await window.mount("flat", { alignment: "nodes" });
    const c2 = z2.container.getBoundingClientRect();
    const n2 = z2.nodes.getBoundingClientRect();
    return [
      root.left + root.width / 2 - (c.left + c.width / 2),
      root.top + root.height / 2 - (c.top + c.height / 2),
      n2.left + n2.width / 2 - (c2.left + c2.width / 2),
      n2.top + n2.height / 2 - (c2.top + c2.height / 2),
    ];
  });
  for (const d of r) assert.ok(Math.abs(d) < 1, JSON.stringify(r));
});

test("editable switch, install, and selection events", async () => {
  const r = await ev(async () => {
    const zt = await window.mount("flat");
    zt.disableEdit();
    const off = zt.editable;
    zt.enableEdit();
    let got = null;
    zt.install((e) => (got = e));
    const log = [];
    for (const n of ["selectNodes", "unselectNodes", "unselectArrow", "unselectSummary"]) zt.bus.addListener(n, (p) => log.push(n + (p ? ":" + p.map((x) => x.id).join(",") : "")));
    zt.clearSelection();
    zt.selectNodes([zt.findEle("A"), zt.findEle("B")]);
    zt.selectNodes(zt.findEle("A"));
    const cur = zt.currentNode.nodeObj.id;
    zt.unselectNodes(zt.findEle("B"));
    const cur2 = zt.currentNode.nodeObj.id;
    zt.unselectNodes(zt.findEle("C"));
    return { off, on: zt.editable, same: got === zt, log, cur, cur2, cls: zt.findEle("A").classList.contains("selected") };
  });
  assert.deepEqual(r, {
    off: false, on: true, same: true,
    log: ["unselectSummary", "unselectArrow", "selectNodes:A,B", "unselectNodes:B"],
    cur: "B", cur2: "A", cls: true,
  });
});

test("extensions replace table methods; replaced node operations keep their hooks", async () => {
  const r = await ev(async () => {
    const { Zentrove, engine } = window;
    const proto = Zentrove.prototype;
    const saved = { renderArrow: proto.renderArrow, setNodeTopic: proto.setNodeTopic, plain: engine.plainOperations.setNodeTopic };
    const calls = [];
    try {
      Zentrove.extend({
        renderArrow() { calls.push("renderArrow"); },
        setNodeTopic(tpc, text) { calls.push("set:" + text); },
      });
      const zt = await window.mount("flat", { before: { setNodeTopic: (e, t, text) => text !== "no" } });
      calls.length = 0;
      zt.linkDiv();
      await zt.setNodeTopic(zt.findEle("A"), "no");
      await zt.setNodeTopic(zt.findEle("A"), "yes");
      return calls;
    } finally {
      proto.renderArrow = saved.renderArrow;
      proto.setNodeTopic = saved.setNodeTopic;
      engine.plainOperations.setNodeTopic = saved.plain;
    }
  });
  assert.deepEqual(r, ["renderArrow", "set:yes"]);
});
