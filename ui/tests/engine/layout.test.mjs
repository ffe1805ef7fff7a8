// Layout, topic rendering and the sanitiser in a real browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "./harness.mjs";

const h = engineHarnessPerFile();

const FIXTURES = ["flat", "deep", "wide", "collapsed", "sides", "rich", "strange"];
const DIRECTIONS = [0, 1, 2, 3];

test("every fixture renders in all four directions with the documented element tree", async () => {
  for (const name of FIXTURES) {
    for (const direction of DIRECTIONS) {
      const r = await h.page.evaluate(
        async ([name, direction]) => {
          const data = window.fixtures[name]();
          delete data.direction;
          const zt = await window.mount(data, { direction });
          const nodes = zt.nodes;
          const kids = Array.from(nodes.children).map((c) => c.getAttribute("class"));
          // Every visible node has one topic; collapsed subtrees have none.
          const visible = [];
          const walk = (n) => {
            visible.push(n.id);
            if (n.children && n.expanded !== false) n.children.forEach(walk);
          };
          walk(zt.nodeData);
          const topics = Array.from(nodes.querySelectorAll(".zt-tpc")).map((t) => t.dataset.nodeid);
          const problems = [];
          for (const tpc of nodes.querySelectorAll(".zt-wrapper > .zt-parent > .zt-tpc")) {
            const n = tpc.nodeObj;
            const top = tpc.parentElement;
            const wrapper = top.parentElement;
            const hasKids = !!(n.children && n.children.length);
            const epd = top.querySelector(":scope > .zt-epd");
            if (hasKids !== !!epd) problems.push("button " + n.id);
            if (epd && epd.classList.contains("minus") !== (n.expanded !== false)) problems.push("minus " + n.id);
            const box = wrapper.querySelector(":scope > .zt-children");
            if (!!box !== (hasKids && n.expanded !== false)) problems.push("children box " + n.id);
            if (box && box.children.length !== n.children.length) problems.push("children count " + n.id);
            if (tpc.nodeObj !== zt.getObjById(n.id)) problems.push("live node " + n.id);
          }
          const root = nodes.querySelector(".zt-root");
          return {
            kids,
            down: nodes.classList.contains("down"),
            visible: visible.map((id) => "zt" + id),
            topics,
            problems,
            rootOnly: root.children.length === 1 && root.firstElementChild.draggable === false,
            wrappers: nodes.querySelectorAll(":scope > .zt-main > .zt-wrapper").length,
            mains: (zt.nodeData.children || []).length,
            lines: nodes.querySelectorAll("svg.lines > path").length,
          };
        },
        [name, direction],
      );
      const where = `${name} direction ${direction}`;
      // Arrow and summary drawing append their layers after the labels.
      if (direction === 3) assert.deepEqual(r.kids, ["zt-root", "zt-main down", "lines", "label-container", "topiclinks", "summary"], where);
      else assert.deepEqual(r.kids, ["zt-main lhs", "zt-root", "zt-main rhs", "lines", "label-container", "topiclinks", "summary"], where);
      assert.equal(r.down, direction === 3, where);
      assert.deepEqual(r.topics.slice().sort(), r.visible.slice().sort(), where);
      assert.deepEqual(r.problems, [], where);
      assert.ok(r.rootOnly, where);
      assert.equal(r.wrappers, r.mains, where);
      assert.equal(r.lines, r.mains, where);
    }
  }
  assert.deepEqual(h.errors.map(String), []);
});

test("main nodes are dealt to the sides under SIDE, LEFT and RIGHT", async () => {
  const cases = [
    { dirs: [undefined, undefined, undefined], dealt: [0, 1, 0], cols: ["lhs", "rhs", "lhs"] },
    { dirs: [1, 1, undefined], dealt: [1, 1, 0], cols: ["rhs", "rhs", "lhs"] },
    { dirs: [undefined, 0, undefined], dealt: [0, 0, 1], cols: ["lhs", "lhs", "rhs"] },
    { dirs: [3, undefined, 7], dealt: [0, 1, 0], cols: ["lhs", "rhs", "lhs"] },
  ];
  for (const c of cases) {
    const r = await h.page.evaluate(async (dirs) => {
      const children = dirs.map((d, i) => (d === undefined ? { id: "m" + i, topic: "m" + i } : { id: "m" + i, topic: "m" + i, direction: d }));
      const zt = await window.mount({ nodeData: { id: "r", topic: "r", children }, direction: 2 });
      return {
        dealt: zt.nodeData.children.map((n) => n.direction),
        cols: zt.nodeData.children.map((n) => (zt.findEle(n.id).closest(".zt-main").classList.contains("lhs") ? "lhs" : "rhs")),
        saved: zt.getData().nodeData.children.map((n) => n.direction),
      };
    }, c.dirs);
    assert.deepEqual(r.dealt, c.dealt, JSON.stringify(c.dirs));
    assert.deepEqual(r.cols, c.cols, JSON.stringify(c.dirs));
    assert.deepEqual(r.saved, c.dealt);
  }
  const left = await h.page.evaluate(async () => {
    const zt = await window.mount({ nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a", direction: 1 }] }, direction: 0 });
    return [zt.findEle("a").closest(".zt-main").className, zt.nodeData.children[0].direction];
  });
  assert.deepEqual(left, ["zt-main lhs", 1]);
  const empty = await h.page.evaluate(async () => {
    const zt = await window.mount({ nodeData: { id: "r", topic: "r" } }, { direction: 3 });
    return [zt.nodes.querySelector(".zt-main.down").children.length, !!zt.nodes.querySelector(".zt-root .zt-tpc")];
  });
  assert.deepEqual(empty, [0, true]);
});

test("topics render image, text, link, icons and tags in order; raw HTML is sanitised", async () => {
  const r = await h.page.evaluate(async () => {
    window.__owned = undefined;
    const warnings = [];
    const warn = console.warn;
    console.warn = (...a) => warnings.push(a.join(" "));
    const zt = await window.mount("rich", { imageProxy: (u) => u + "#proxied" });
    const order = (id) => Array.from(zt.findEle(id).children).map((c) => c.tagName.toLowerCase() + (c.className ? "." + c.className : ""));
    const raw = zt.findEle("Raw");
    const img = zt.findEle("Pic").image;
    const tags = zt.findEle("Tagged").tags;
    const link = zt.findEle("Linked").link;
    const styled = zt.findEle("Styled");
    const before = { pic: order("Pic"), tagged: order("Tagged"), linked: order("Linked"), badLink: order("BadLink") };
    // A node image without a size is skipped with a warning.
    await zt.reshapeNode(zt.findEle("Pic"), { image: { url: "x.png", width: 0, height: 10 } });
    console.warn = warn;
    await new Promise((r) => setTimeout(r, 100));
    return {
      ...before,
      imgSrc: img.getAttribute("src"),
      imgStyle: [img.style.width, img.style.height, img.style.objectFit],
      icons: zt.findEle("Icons").icons.innerHTML,
      tagHtml: tags.innerHTML,
      linkAttrs: [link.getAttribute("href"), link.target, link.rel, link.textContent],
      rawHtml: raw.innerHTML,
      rawText: raw.text === undefined,
      owned: window.__owned,
      styled: [styled.style.color, styled.style.fontSize, styled.style.background],
      dataRaw: zt.getData().nodeData.children.find((n) => n.id === "Raw").dangerouslySetInnerHTML,
      warnings,
      picAfter: order("Pic"),
    };
  });
  assert.deepEqual(r.pic, ["img", "span.text"]);
  assert.deepEqual(r.tagged, ["span.text", "div.tags"]);
  assert.deepEqual(r.linked, ["span.text", "a.hyper-link"]);
  assert.deepEqual(r.badLink, ["span.text"]);
  assert.match(r.imgSrc, /#proxied$/);
  assert.deepEqual(r.imgStyle, ["40px", "30px", "contain"]);
  assert.equal(r.icons, "<span>😀</span><span>&lt;b&gt;&amp;\"x</span>");
  assert.equal(r.tagHtml, '<span>plain</span><span class="hot" style="color: red;">styled</span>');
  assert.deepEqual(r.linkAttrs, ["https://example.com/a", "_blank", "noopener noreferrer", "🔗"]);
  assert.ok(r.rawText);
  assert.equal(r.owned, undefined);
  assert.doesNotMatch(r.rawHtml, /script|onclick|onerror|javascript:|evil\.example|input-box|zt-tpc|fixed/);
  assert.match(r.rawHtml, /<div class="zt-md"><h2>Title<\/h2>/);
  assert.match(r.rawHtml, /<a href="https:\/\/ok.example\/" target="_blank" rel="noopener noreferrer">ok<\/a>/);
  assert.match(r.rawHtml, /<span style="color: red">styled<\/span>/);
  assert.deepEqual(r.styled, ["rgb(255, 0, 0)", "24px", ""]);
  assert.match(r.dataRaw, /<script>window.__owned=1<\/script>/, "map data keep the string unchanged");
  assert.ok(r.warnings.includes("Image url/width/height are required"));
  assert.deepEqual(r.picAfter, ["span.text"]);
});

test("markdown hook output passes the sanitiser", async () => {
  const html = await h.page.evaluate(async () => {
    const zt = await window.mount("flat", {
      markdown: (t) => `<strong class="asterisk" style="color: red">${t}</strong><a href="javascript:x">l</a><img src=x onerror="window.__owned=2">`,
    });
    await new Promise((r) => setTimeout(r, 50));
    return [zt.findEle("A").text.innerHTML, window.__owned];
  });
  assert.equal(html[0], '<strong class="asterisk" style="color: red">A</strong><a rel="noopener noreferrer">l</a><img src="x">');
  assert.equal(html[1], undefined);
});

test("a markdown hook's paragraphs of plain words are drawn as their markup parses, on both rendering paths", async () => {
  const r = await h.page.evaluate(async () => {
    const topics = ["plain words", `quotes " and '`, "a & b", "x > y", "", "tab\there", "two\nlines", "a\u00a0b"];
    const children = topics.map((topic, i) => ({ id: `n${i}`, topic }));
    // The same topics again with a style, which takes the full rendering of a topic.
    const styled = topics.map((topic, i) => ({ id: `s${i}`, topic, style: { color: "#ff0000" } }));
    const zt = await window.mount({ nodeData: { id: "r", topic: "root", children: [...children, ...styled] } }, { markdown: (t) => `<p>${t}</p>` });
    const parsed = (t) => {
      const span = document.createElement("span");
      span.innerHTML = window.engine.sanitizeTopicHtml(`<p>${t}</p>`);
      return span.innerHTML;
    };
    return topics.map((t, i) => [zt.findEle(`n${i}`).text.innerHTML, zt.findEle(`s${i}`).text.innerHTML, parsed(t)]);
  });
  for (const [plain, styled, expected] of r) {
    assert.equal(plain, expected);
    assert.equal(styled, expected);
  }
  assert.equal(r[0][0], "<p>plain words</p>");
  assert.equal(r[2][0], "<p>a &amp; b</p>");
});

test("a map built from markup is the map the element builders make, line for line", async () => {
  const r = await h.page.evaluate(async ([names]) => {
    const { Zentrove, fixtures } = window;
    const odd = () => ({
      nodeData: {
        id: "root",
        topic: "Odd",
        children: [
          { id: 'q"&<>', topic: "a & b <c> \"d\"" },
          { id: "cr\rid", topic: "line\r\nend" },
          { id: "nul", topic: "nul\u0000x", children: [{ id: "lone", topic: "half \ud83d pair" }, { id: "pair", topic: "emoji \ud83d\ude00" }] },
          { id: "bom", topic: "\ufeffmark", expanded: false, children: [{ id: "hid", topic: "hidden" }] },
          { id: "blank", topic: "   ", children: [] },
          { id: "empty", topic: "", children: [{ id: "deep", topic: "*em*", children: [{ id: "deeper", topic: "x" }] }] },
          { id: "tabs", topic: "tab\there\nnext", style: { color: "#ff0000" } },
          { id: "raw", topic: "t", dangerouslySetInnerHTML: "<b>raw</b>", children: [{ id: "under", topic: "u" }] },
        ],
      },
    });
    const maps = [...names.map((n) => [n, fixtures[n]]), ["odd", odd]];
    const hooks = { none: undefined, markdown: (t) => (t.startsWith("*") ? `<p><em>${t.slice(1, -1)}</em></p>` : `<p>${t}</p>`) };
    const host = document.getElementById("host");
    const draw = async (data, direction, markdown, byElements) => {
      window.zt?.destroy();
      const zt = new Zentrove({ el: host, theme: Zentrove.THEME, direction, markdown });
      // Any replaced builder makes the engine build element by element.
      if (byElements) zt.createChildren = function (...a) { return Zentrove.prototype.createChildren.apply(this, a); };
      await zt.init(data);
      window.zt = zt;
      const topics = Array.from(zt.nodes.querySelectorAll(".zt-tpc")).map((t) => {
        const d = Object.getOwnPropertyDescriptor(t, "text");
        return [t.nodeObj && t.nodeObj.id, zt.nodeIndex.get(t.nodeObj.id) === t, d ? (d.get ? "lazy" : typeof d.value) : "none", t.text ? t.text.outerHTML : null];
      });
      const epds = Array.from(zt.nodes.querySelectorAll(".zt-epd")).map((e) => e.expanded);
      const data2 = zt.getData();
      return { html: zt.nodes.innerHTML, topics, epds, index: zt.nodeIndex.size, data: JSON.stringify(data2.nodeData) };
    };
    const out = [];
    for (const [name, make] of maps) {
      for (const direction of [0, 1, 2, 3]) {
        for (const [hook, markdown] of Object.entries(hooks)) {
          const a = await draw(make(), direction, markdown, false);
          const b = await draw(make(), direction, markdown, true);
          out.push({ at: `${name} ${direction} ${hook}`, a, b });
        }
      }
    }
    return out;
  }, [FIXTURES]);
  for (const { at, a, b } of r) assert.deepEqual(a, b, at);
  assert.ok(r.some(({ a }) => a.topics.some((t) => t[2] === "lazy")), "some topics are bare words");
});

test("findEle escapes ids from data and reports hidden nodes", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("strange");
    const ids = ['q"uo\\te]', "a b", "x'y", "1starts-with-digit"];
    const found = ids.map((id) => zt.findEle(id).nodeObj.id);
    const viaStatic = window.Zentrove.E("x'y").nodeObj.id;
    // The index is only a cache: a stale entry falls back to the page.
    zt.nodeIndex.set("a b", document.createElement("div"));
    const again = zt.findEle("a b").nodeObj.id;
    let msg = "";
    try {
      zt.findEle("missing");
    } catch (e) {
      msg = e.message;
    }
    const c = await window.mount("collapsed");
    let hidden = "";
    try {
      c.findEle("Hidden1");
    } catch (e) {
      hidden = e.message;
    }
    return { found, viaStatic, again, msg, hidden };
  });
  assert.deepEqual(r.found, ['q"uo\\te]', "a b", "x'y", "1starts-with-digit"]);
  assert.equal(r.viaStatic, "x'y");
  assert.equal(r.again, "a b");
  assert.equal(r.msg, "Zentrove: no node missing is shown, it may be inside a collapsed branch.");
  assert.equal(r.hidden, "Zentrove: no node Hidden1 is shown, it may be inside a collapsed branch.");
});

test("findEle answers from the id index without searching the page", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount(window.balanced(300, 6));
    let searches = 0;
    const q = zt.el.querySelector.bind(zt.el);
    zt.el.querySelector = (sel) => {
      searches++;
      return q(sel);
    };
    for (let i = 0; i < 300; i++) zt.findEle("n" + i);
    const cached = searches;
    zt.expandNode(zt.findEle("n1"), false);
    const dropped = zt.nodeIndex.has("n7");
    return { cached, dropped, size: zt.nodeIndex.size };
  });
  assert.equal(r.cached, 0);
  assert.equal(r.dropped, false);
});

test("malformed map data from outside still draws", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount({
      nodeData: { id: "r", topic: 5, tags: "x", icons: 3, style: "bad", children: [{ id: "a", topic: "a", children: {} }, null, { id: 9, topic: "nine", image: "pic" }] },
      arrows: "none",
      summaries: 4,
    });
    return { topics: [...zt.nodes.querySelectorAll(".zt-tpc")].map((t) => t.textContent), arrows: zt.arrows, lines: zt.lines.children.length };
  });
  assert.deepEqual(r, { topics: ["5", "a", "nine"], arrows: [], lines: 2 });
  assert.deepEqual(h.errors.map(String), []);
});

test("createWrapper with the omit flag builds the node alone", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("flat");
    const { grp } = zt.createWrapper({ id: "x", topic: "x", children: [{ id: "y", topic: "y" }] }, true);
    return grp.innerHTML.includes("zt-epd") || grp.innerHTML.includes("zt-children");
  });
  assert.equal(r, false);
});

// Wrappers lay out as flex rows for speed; the boxes must stand where the two middle-aligned inline
// blocks of one line put them. The line layout is put back by a sheet of its own for the comparison.
test("wrapper rows place every box where a line of two middle-aligned inline blocks did", async () => {
  const cases = [
    ["sides", { direction: 2 }],
    ["rich", { direction: 1 }],
    ["rich", { direction: 0 }],
    ["wide", { direction: 2, compact: true }],
    ["deep", { direction: 1 }],
    ["collapsed", { direction: 0 }],
    ["words", { direction: 2 }],
    ["words", { direction: 0, compact: true }],
  ];
  for (const [map, options] of cases) {
    const r = await h.page.evaluate(
      async ([map, options]) => {
        const words = ["Short", "A topic of many words that runs well past the widest a topic may grow, so that it wraps onto more lines", "Two\nlines", "שלום עולם and mixed", "x"];
        const data =
          map === "words"
            ? { nodeData: { id: "r", topic: "Root", children: words.map((w, i) => ({ id: "m" + i, topic: w, style: i === 1 ? { fontSize: "10px" } : undefined, children: words.map((v, j) => ({ id: `m${i}c${j}`, topic: v, style: j === 2 ? { fontSize: "30px" } : undefined })) })) } }
            : window.fixtures[map]();
        const line = document.createElement("style");
        line.textContent = ".map-container .zt-wrapper:not(.zz) { display: block; }";
        const measure = async (sheet) => {
          if (sheet) document.head.appendChild(line);
          const zt = await window.mount(data, options);
          const base = zt.nodes.getBoundingClientRect();
          const boxes = Array.from(zt.nodes.querySelectorAll(".zt-wrapper, .zt-parent, .zt-children, .zt-tpc, .zt-epd"), (el) => {
            const b = el.getBoundingClientRect();
            return [el.className, b.x - base.x, b.y - base.y, b.width, b.height].join(" ");
          });
          const lines = Array.from(zt.container.querySelectorAll("path"), (p) => p.getAttribute("d"));
          const display = getComputedStyle(zt.nodes.querySelector(".zt-children > .zt-wrapper")).display;
          line.remove();
          return { boxes, lines, display };
        };
        const inline = await measure(true);
        const row = await measure(false);
        return { inline, row };
      },
      [map, options],
    );
    const label = `${map} ${JSON.stringify(options)}`;
    assert.equal(r.inline.display, "block", label);
    assert.equal(r.row.display, "flex", label);
    assert.ok(r.row.boxes.length > 5, label);
    assert.deepEqual(r.row.boxes, r.inline.boxes, label);
    assert.deepEqual(r.row.lines, r.inline.lines, label);
  }
});
