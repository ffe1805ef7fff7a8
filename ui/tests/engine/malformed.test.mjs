// Random malformed maps fed to every entry point: nothing throws, the map stays usable,
// getData always answers a map the engine reads back unchanged, and no request leaves the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "./harness.mjs";

const outside = [];
const h = engineHarnessPerFile({
  prepare: (page) =>
    page.on("request", (r) => {
      if (r.url().includes("evil.test")) outside.push(r.url());
    }),
});

/** Runs in the page: a seeded generator of hostile values and maps. */
function pageSide() {
  const rng = (seed) => window.kit.seededRandom(seed).next;
  const STYLES = [
    { background: "u\\72l(http://evil.test/s1)" },
    { backgroundImage: "\\75 rl(http://evil.test/s2)" },
    { cssText: "position: fixed; inset: 0; background: url(http://evil.test/s3)" },
    { position: "fixed", inset: "0" },
    { position: "absolute", width: "5000px", height: "5000px" },
    { "--x": "url(http://evil.test/s4)", background: "var(--x)" },
    { background: "image-set(\"http://evil.test/s5\" 1x)" },
    { color: "red", fontSize: 12, bogus: null, length: "3", setProperty: "x" },
    "color: red",
    ["color", "red"],
    null,
  ];
  const HTML = [
    '<div style="position:absolute;inset:0;width:5000px;height:5000px;z-index:9">cover</div>',
    '<span style="background:\\75rl(http://evil.test/h1)">esc</span>',
    '<span style="background:u&#x72;l(http://evil.test/h2)">ent</span>',
    '<style>@import "http://evil.test/h3";</style><link rel="stylesheet" href="http://evil.test/h4">',
    '<svg><image href="http://evil.test/h5"/></svg><object data="http://evil.test/h6"></object>',
    '<b onclick="x()">bold</b><div style="position: fixed">fixed</div>',
    123,
    { html: "x" },
  ];
  const THEMES = [
    { name: "t", palette: ["red"], cssVar: { "--bgcolor": "url(http://evil.test/t1)", "--main-color": "\\75rl(http://evil.test/t2)" } },
    { name: 7, palette: "red", cssVar: [1, 2] },
    { palette: [null, 3, ""], cssVar: { "--color": null, "--selected": { x: 1 } } },
    "Latte",
    null,
  ];
  const junk = (r) => {
    const k = Math.floor(r() * 9);
    return [null, [], [null], 5, "text", true, {}, { id: null }, [[{}]]][k];
  };
  function node(r, depth, ids) {
    const pick = (xs) => xs[Math.floor(r() * xs.length)];
    if (r() < 0.08) return junk(r);
    const n = {};
    const id = r() < 0.1 ? pick([null, 5, {}, ""]) : "n" + ids.next++;
    if (id !== undefined) n.id = id;
    n.topic = r() < 0.15 ? pick([null, 42, {}, ["a"]]) : "t" + ids.next;
    if (r() < 0.3) n.style = pick(STYLES);
    if (r() < 0.2) n.dangerouslySetInnerHTML = pick(HTML);
    if (r() < 0.1) n.tags = pick([[null, { text: 3, style: STYLES[0] }, "ok"], "tag", [{}]]);
    if (r() < 0.1) n.icons = pick([[null, 3], "x", [{}]]);
    if (r() < 0.1) n.image = pick([{ url: 3, width: "x" }, "img", { url: "data:image/png;base64,", width: 10, height: 10 }, null]);
    if (r() < 0.1) n.expanded = pick([false, "no", 0, null]);
    if (r() < 0.1) n.hyperLink = pick(["javascript:alert(1)", 5, null]);
    if (r() < 0.1) n.direction = pick([0, 1, 7, "left", null]);
    if (r() < 0.1) n.branchColor = pick([null, 3, "url(http://evil.test/b1)"]);
    if (depth < 4 && r() < 0.7) {
      const count = Math.floor(r() * 5);
      const kids = [];
      for (let i = 0; i < count; i++) kids.push(node(r, depth + 1, ids));
      n.children = r() < 0.1 ? pick([null, "kids", { a: 1 }]) : kids;
    }
    return n;
  }
  function map(seed) {
    const r = rng(seed);
    const pick = (xs) => xs[Math.floor(r() * xs.length)];
    const ids = { next: 0 };
    const root = node(r, 0, ids);
    const data = { nodeData: r() < 0.05 ? pick([[root], null, "x"]) : root && typeof root === "object" && !Array.isArray(root) ? root : { id: "r", topic: "r" } };
    data.arrows = pick([[null], null, "a", [{ from: "n1", to: "n2", label: 3, delta1: { x: "a" } }, { id: 3 }, []], [{ from: "n1", to: "n999" }]]);
    data.summaries = pick([[null], null, {}, [{ parent: "n0", start: 0, end: 9 }, { parent: "n1", start: "a", end: 1 }, { parent: null }], [{ parent: "n0", start: 2, end: 1 }]]);
    if (r() < 0.5) data.theme = pick(THEMES);
    if (r() < 0.3) data.direction = pick([0, 1, 2, 3, 9, "x", null]);
    if (r() < 0.3) data.meta = pick([null, [], { fontFamily: 3 }]);
    if (r() < 0.2) data.compact = pick([true, "yes", null]);
    return data;
  }
  window.malformed = { map, rng, STYLES, HTML };
}

test("random malformed maps at every entry point leave a usable, valid map and fetch nothing", async () => {
  await h.page.evaluate(pageSide);
  const failures = await h.page.evaluate(async () => {
    const { map, rng, STYLES, HTML } = window.malformed;
    const { normalizeMapData } = window.engine;
    const problems = [];
    const valid = (zt, where) => {
      const data = zt.getData();
      const again = normalizeMapData(data);
      if (!again.ok) return problems.push(`${where}: getData refused: ${again.error.message}`);
      if (JSON.stringify(again.data.nodeData) !== JSON.stringify(data.nodeData)) problems.push(`${where}: getData is not a normal map`);
      if (!zt.nodes.querySelector(".zt-root")) problems.push(`${where}: no root on screen`);
      for (const el of zt.nodes.querySelectorAll(".zt-tpc, .zt-tpc *")) {
        const pos = getComputedStyle(el).position;
        if (/absolute|fixed|sticky/.test(pos) && !el.classList.contains("insert-preview")) problems.push(`${where}: a topic part (${el.tagName}) is ${pos}`);
      }
      for (const [k, v] of Object.entries(zt.theme.cssVar ?? {})) if (/url|\\/.test(String(zt.container.style.getPropertyValue(k)))) problems.push(`${where}: theme variable ${k} set to ${v}`);
    };
    for (let seed = 1; seed <= (window.SEEDS ?? 40); seed++) {
      window.lastStep = "seed " + seed;
      const r = rng(seed * 7919);
      const pick = (xs) => xs[Math.floor(r() * xs.length)];
      const where = `seed ${seed}`;
      try {
        const zt = await window.mount({ nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a" }] } });
        const err = await zt.init(map(seed)); // ignored: init works once
        const fresh = new window.Zentrove({ el: document.getElementById("host"), theme: window.Zentrove.THEME });
        window.zt.destroy();
        window.zt = fresh;
        const startErr = await fresh.init(map(seed));
        if (startErr) await fresh.init({ nodeData: { id: "r", topic: "r" } });
        valid(fresh, where + " init");
        window.lastStep = where + " refresh";
        fresh.refresh(map(seed + 1000));
        valid(fresh, where + " refresh");
        window.lastStep = where + " diffRefresh";
        fresh.diffRefresh(map(seed + 2000));
        valid(fresh, where + " diffRefresh");
        const anyTopic = () => {
          const all = fresh.nodes.querySelectorAll(".zt-tpc");
          return all[Math.floor(r() * all.length)];
        };
        const bad = () => pick([map(seed + 3000).nodeData, null, [], "x", { id: 5, topic: null, children: [null, 3], style: pick(STYLES) }, { topic: "h", dangerouslySetInnerHTML: pick(HTML) }]);
        window.lastStep = where + " ops";
        await fresh.addChild(anyTopic(), bad());
        await fresh.insertSibling("after", anyTopic(), bad());
        await fresh.insertParent(anyTopic(), bad());
        await fresh.copyNodes([{ nodeObj: bad() }, null, { nodeObj: anyTopic().nodeObj }], anyTopic());
        await fresh.reshapeNode(anyTopic(), { style: pick(STYLES), children: null, id: 3, tags: "x", dangerouslySetInnerHTML: pick(HTML) });
        await fresh.setNodeTopic(anyTopic(), pick([null, 42, "ok"]));
        fresh.createSummaryFrom({ parent: anyTopic().nodeObj.id, start: pick([0, 5, -1, "a"]), end: pick([0, 9, 1]) });
        fresh.changeTheme(pick([{ name: "x", palette: ["red"], cssVar: { "--bgcolor": "url(http://evil.test/c1)" } }, fresh.theme]));
        valid(fresh, where + " operations");
        window.lastStep = where + " undo";
        if (fresh.undo) {
          for (let i = 0; i < 8; i++) fresh.undo();
          valid(fresh, where + " undo");
          for (let i = 0; i < 8; i++) fresh.redo();
          valid(fresh, where + " redo");
        }
        // The saved text loads again, in a fresh engine, as the same map.
        const saved = fresh.getDataString();
        fresh.destroy();
        const back = new window.Zentrove({ el: document.getElementById("host"), theme: window.Zentrove.THEME });
        window.zt = back;
        const backErr = await back.init(JSON.parse(saved));
        if (backErr) problems.push(`${where}: saved map does not load: ${backErr.message}`);
        else {
          const a = JSON.parse(saved);
          const b = back.getData();
          // Arrows and summaries are tidied when drawn (dangling ends, missing children): the tree must match.
          for (const k of ["nodeData", "direction", "compact", "meta"]) if (JSON.stringify(a[k]) !== JSON.stringify(b[k])) problems.push(`${where}: saved map reads back differently in ${k}: ${JSON.stringify(a[k]).slice(0, 200)} / ${JSON.stringify(b[k]).slice(0, 200)}`);
        }
        void err;
      } catch (e) {
        problems.push(`${where}: threw ${e && e.stack ? e.stack : e}`);
      }
    }
    await new Promise((r) => setTimeout(r, 300));
    return problems;
  });
  assert.deepEqual(failures.slice(0, 10), []);
  assert.deepEqual(h.errors.map(String), []);
  assert.deepEqual(outside, [], "no request leaves the page");
});

// What the page cannot draw stays in the map all the same, so saving does not lose it; ids
// repeated in a file stay with the first node in pre-order, where arrows and summaries look them up.
const kept = [
  ["a topic style that loads a resource", { id: "n", topic: "n", style: { color: "red", background: "url(http://evil.test/k1)" } }, (n) => n.style, { color: "red", background: "url(http://evil.test/k1)" }, []],
  ["a tag style that loads a resource", { id: "n", topic: "n", tags: [{ text: "t", style: { background: "image(http://evil.test/k2)" } }] }, (n) => n.tags, [{ text: "t", style: { background: "image(http://evil.test/k2)" } }], []],
  ["an image without a size", { id: "n", topic: "n", image: { url: "data:image/png;base64,AAAA" } }, (n) => n.image, { url: "data:image/png;base64,AAAA" }, ["Image url/width/height are required"]],
  ["an image without an address", { id: "n", topic: "n", image: { width: 10, height: 20, fit: "cover" } }, (n) => n.image, { width: 10, height: 20, fit: "cover" }, ["Image url/width/height are required"]],
];
for (const [name, n, pick, want, warnings] of kept) {
  test(`loading keeps ${name} in the map and draws none of it`, async () => {
    const r = await h.page.evaluate(async (n) => {
      const warned = [];
      const warn = console.warn;
      console.warn = (m) => warned.push(String(m));
      const out = {};
      try {
        for (const how of ["init", "refresh", "diffRefresh"]) {
          const data = { nodeData: { id: "r", topic: "r", children: [structuredClone(n)] } };
          const zt = await window.mount(how === "init" ? data : { nodeData: { id: "r", topic: "r", children: [{ id: "n", topic: "n" }] } });
          if (how === "refresh") zt.refresh(data);
          if (how === "diffRefresh") zt.diffRefresh(data);
          const tpc = zt.findEle("n");
          out[how] = {
            node: zt.getData().nodeData.children[0],
            saved: JSON.parse(zt.getDataString()).nodeData.children[0],
            style: tpc.getAttribute("style") ?? "",
            tags: Array.from(tpc.querySelectorAll(".tags span")).map((s) => s.getAttribute("style") ?? ""),
            img: !!tpc.querySelector("img"),
          };
        }
      } finally {
        console.warn = warn;
      }
      return { out, warned };
    }, n);
    for (const how of ["init", "refresh", "diffRefresh"]) {
      const o = r.out[how];
      assert.deepEqual(pick(o.node), want, `${how}: the map keeps the value`);
      assert.deepEqual(pick(o.saved), want, `${how}: the saved text keeps the value`);
      assert.doesNotMatch(o.style + o.tags.join(""), /evil|url|image\(/, `${how}: nothing that loads is applied`);
      assert.equal(o.img, false, `${how}: no picture is drawn`);
    }
    for (const w of warnings) assert.ok(r.warned.filter((x) => x === w).length >= 3, `the warning "${w}" at each load: ${JSON.stringify(r.warned)}`);
    await new Promise((res) => setTimeout(res, 100));
    assert.deepEqual(outside, [], "no request leaves the page");
  });
}

test("a repeated id stays with the first node in pre-order, and arrows and summaries with it", async () => {
  const r = await h.page.evaluate(async () => {
    const data = {
      nodeData: {
        id: "r", topic: "r",
        children: [
          { id: "a", topic: "a", children: [{ id: "dup", topic: "first", children: [{ id: "k", topic: "k" }] }] },
          { id: "dup", topic: "second", children: [{ id: "k", topic: "k2" }] },
        ],
      },
      arrows: [{ id: "ar", label: "L", from: "dup", to: "a" }],
      summaries: [{ id: "s", label: "S", parent: "dup", start: 0, end: 0 }],
    };
    const zt = await window.mount(data);
    const d = zt.getData();
    const ids = (n) => [n.topic + "=" + n.id, ...(n.children ?? []).flatMap(ids)];
    const arrow = zt.arrowSvg.querySelector("g[data-linkid='ar']");
    return {
      first: d.nodeData.children[0].children[0].id,
      firstChild: d.nodeData.children[0].children[0].children[0].id,
      second: d.nodeData.children[1].id,
      secondChild: d.nodeData.children[1].children[0].id,
      arrowFrom: zt.getObjById(d.arrows[0].from).topic,
      summaryOver: zt.getObjById(d.summaries[0].parent).topic,
      drawn: !!arrow && !!zt.summarySvg.querySelector("#s-s"),
    };
  });
  assert.equal(r.first, "dup");
  assert.equal(r.firstChild, "k");
  assert.notEqual(r.second, "dup");
  assert.notEqual(r.secondChild, "k");
  assert.equal(r.arrowFrom, "first");
  assert.equal(r.summaryOver, "first");
  assert.ok(r.drawn);
});
