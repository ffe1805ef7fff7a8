// The engine style sheet places and styles the boxes as the layout expects.
import { test } from "node:test";
import assert from "node:assert/strict";
import { engineHarnessPerFile } from "./harness.mjs";

const h = engineHarnessPerFile();

test("container, root and main topics", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("flat");
    const cs = (el) => getComputedStyle(el);
    const root = zt.findEle("Root");
    const a = zt.findEle("A");
    const c = cs(zt.container);
    const early = {
      container: [c.overflow, c.touchAction, c.userSelect, c.fontSize, c.backgroundColor],
      root: [cs(root).fontSize, cs(root).paddingLeft, cs(root).color, cs(root).borderTopLeftRadius, cs(root.parentElement).marginTop],
      main: [cs(a).borderTopWidth, cs(a).borderTopStyle, cs(a).paddingLeft, cs(a).borderTopLeftRadius, cs(a).borderTopColor],
      canvasPointer: cs(zt.map).pointerEvents,
      nodesPointer: cs(zt.nodes).pointerEvents,
      columnPointer: cs(zt.nodes.querySelector(".zt-main")).pointerEvents,
      topicPointer: cs(a).pointerEvents,
      textPointer: cs(a.text).pointerEvents,
    };
    const themed = await window.mount({ nodeData: { id: "r", topic: "r", children: [{ id: "a", topic: "a" }] }, theme: { name: "t", palette: ["red"], cssVar: { "--main-border": "4px dashed rgb(1, 2, 3)" } } });
    const ta = cs(themed.findEle("a"));
    return { ...early, themed: [ta.borderTopWidth, ta.borderTopStyle] };
  });
  assert.deepEqual(r.container, ["hidden", "none", "none", "16px", "rgb(246, 246, 246)"]);
  assert.deepEqual(r.root, ["25px", "30px", "rgb(255, 255, 255)", "30px", "45px"]);
  assert.deepEqual(r.main.slice(0, 4), ["2px", "solid", "25px", "20px"]);
  assert.equal(r.main[4], "rgb(221, 120, 120)", "the branch colour recolours the main border");
  assert.deepEqual(r.themed, ["4px", "dashed"]);
  // The node layer takes presses between the topics, as the background; its boxes take none.
  assert.equal(r.canvasPointer, "none");
  assert.equal(r.nodesPointer, "auto");
  assert.equal(r.columnPointer, "none");
  assert.equal(r.topicPointer, "all");
  assert.equal(r.textPointer, "none");
});

test("left column: children lie left of their parent, text reads left to right", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("deep", { direction: 0 });
    const p = zt.findEle("L2").getBoundingClientRect();
    const c = zt.findEle("L3").getBoundingClientRect();
    const root = zt.findEle("Root").getBoundingClientRect();
    const main = zt.findEle("L1").getBoundingClientRect();
    return { childLeft: c.right < p.left, mainLeft: main.right < root.left, dir: getComputedStyle(zt.findEle("L3")).direction };
  });
  assert.deepEqual(r, { childLeft: true, mainLeft: true, dir: "ltr" });
});

test("sub-level spacing follows the gap variables", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("deep", { direction: 1 });
    const t2 = zt.findEle("L2").getBoundingClientRect();
    const t3 = zt.findEle("L3").getBoundingClientRect();
    const t1 = zt.findEle("L1").getBoundingClientRect();
    return { sub: t3.left - t2.right, main: t2.left - t1.right };
  });
  // From a sub topic to its child's topic: twice --node-gap-x; from a main topic: 10px + --node-gap-x.
  assert.ok(Math.abs(r.sub - 60) < 1, JSON.stringify(r));
  assert.ok(Math.abs(r.main - 40) < 1, JSON.stringify(r));
});

test("DOWN: distances, rows and boxed sub topics", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("collapsed", { direction: 3 });
    const root = zt.nodes.querySelector(".zt-root").getBoundingClientRect();
    const open = zt.findEle("Open").getBoundingClientRect();
    const shut = zt.findEle("Shut").getBoundingClientRect();
    const kid = zt.findEle("Kid1");
    const ks = getComputedStyle(kid);
    const epd = zt.findEle("Shut").parentElement.querySelector(".zt-epd").getBoundingClientRect();
    const sp = zt.findEle("Shut").parentElement.getBoundingClientRect();
    return {
      gap: open.top - root.bottom,
      row: Math.abs(open.top - shut.top) < 1,
      kid: [ks.borderTopWidth, ks.borderTopStyle, ks.borderTopLeftRadius, ks.paddingLeft],
      epd: [epd.left + 9 - (sp.left + sp.width / 2), epd.top + 9 - sp.bottom],
    };
  });
  assert.ok(Math.abs(r.gap - (45 + 65 + 10)) < 1, JSON.stringify(r));
  assert.equal(r.row, true);
  assert.deepEqual(r.kid, ["1px", "solid", "6px", "12px"]);
  assert.ok(Math.abs(r.epd[0]) < 1 && Math.abs(r.epd[1]) < 1, JSON.stringify(r.epd));
});

test("expand buttons: collapsed shows, expanded hides until hovered", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("collapsed", { direction: 1 });
    const shut = zt.findEle("Shut").parentElement.querySelector(".zt-epd");
    const open = zt.findEle("Open").parentElement.querySelector(".zt-epd");
    const sp = zt.findEle("Shut").parentElement.getBoundingClientRect();
    const b = shut.getBoundingClientRect();
    return { shut: getComputedStyle(shut).opacity, open: getComputedStyle(open).opacity, size: [b.width, b.height], right: b.right - (sp.right + 10), mid: b.top + 9 - (sp.top + sp.height / 2) };
  });
  assert.equal(r.shut, "0.8");
  assert.equal(r.open, "0");
  assert.deepEqual(r.size, [18, 18]);
  assert.ok(Math.abs(r.right) < 1 && Math.abs(r.mid) < 1, JSON.stringify(r));
});

test("expand buttons: an open branch's bar is drawn while hovered and while it fades out, as always", async () => {
  const bar = () =>
    h.page.evaluate(() => {
      const open = window.zt.findEle("Open").parentElement.querySelector(".zt-epd");
      const cs = getComputedStyle(open, "::before");
      return [cs.display, cs.position, cs.width, cs.height, cs.transform, getComputedStyle(open).opacity];
    });
  const box = await h.page.evaluate(async () => {
    const zt = await window.mount("collapsed", { direction: 1 });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const b = zt.findEle("Open").parentElement.querySelector(".zt-epd").getBoundingClientRect();
    const cs = getComputedStyle(zt.findEle("Shut").parentElement.querySelector(".zt-epd"), "::before");
    return { x: b.left + b.width / 2, y: b.top + b.height / 2, hover: matchMedia("(hover: hover)").matches, shut: [cs.display, cs.position, cs.width, cs.height, cs.transform] };
  });
  assert.ok(box.hover, "the browser has a pointer that hovers");
  assert.equal((await bar())[0], "none", "not drawn while nothing can see it");
  await h.page.mouse.move(box.x, box.y);
  await h.page.waitForFunction(() => getComputedStyle(window.zt.findEle("Open").parentElement.querySelector(".zt-epd")).opacity === "0.8");
  assert.deepEqual((await bar()).slice(0, 5), box.shut, "hovered, the minus bar is the plus's own");
  await h.page.mouse.move(box.x + 300, box.y + 300);
  // Halfway through the fade-out, paused: the same pixels as with the bar always there.
  const clip = { x: box.x - 15, y: box.y - 15, width: 30, height: 30 };
  const paused = await h.page.evaluate(() => {
    const open = window.zt.findEle("Open").parentElement.querySelector(".zt-epd");
    const running = open.getAnimations({ subtree: true });
    for (const a of running) {
      a.pause();
      a.currentTime = 150;
    }
    return running.length;
  });
  assert.ok(paused >= 1);
  const [display, , , , , opacity] = await bar();
  assert.equal(display, "block", "the bar stays while the button fades");
  assert.ok(Number(opacity) > 0 && Number(opacity) < 0.8, opacity);
  const fading = await h.page.screenshot({ clip });
  await h.page.addStyleTag({ content: ".map-container .zt-epd.minus::before { display: block !important; }" });
  const always = await h.page.screenshot({ clip });
  assert.ok(fading.equals(always), "the fading button looks as it did with its bar always made");
  await h.page.evaluate(() => {
    document.querySelector("style:last-of-type").remove();
    for (const a of document.getAnimations()) a.finish();
  });
  assert.deepEqual([(await bar())[0], (await bar())[5]], ["none", "0"], "faded out, the bar goes again");
});

test("expand buttons: an open branch's button makes no upright bar, and both buttons draw as with the hidden bar", async () => {
  const box = await h.page.evaluate(async () => {
    const zt = await window.mount("collapsed", { direction: 1 });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const at = (id) => {
      const b = zt.findEle(id).parentElement.querySelector(".zt-epd").getBoundingClientRect();
      return { x: b.left - 6, y: b.top - 6, width: b.width + 12, height: b.height + 12 };
    };
    const open = zt.findEle("Open").parentElement.querySelector(".zt-epd");
    return { shut: at("Shut"), open: at("Open"), content: getComputedStyle(open, "::after").content };
  });
  assert.equal(box.content, "none", "no box is made for a bar that never shows");
  // The sheet's old rules: every button made the upright bar, hidden on an open branch's.
  const old = ".map-container .zt-epd::after { content: ''; position: absolute; background: #000; left: 50%; top: 50%; transform: translate(-50%, -50%); width: 1.5px; height: 9px; } .map-container .zt-epd.minus::after { display: none; }";
  const shots = async () => [await h.page.screenshot({ clip: box.shut }), await h.page.screenshot({ clip: box.open })];
  const show = (on) => h.page.evaluate((on) => { for (const a of document.getAnimations()) a.finish(); document.querySelector(".map-container").classList.toggle("zt-test-hover", on); }, on);
  await h.page.addStyleTag({ content: ".map-container.zt-test-hover .zt-epd.minus { opacity: 0.8; transition: none; } .map-container.zt-test-hover .zt-epd.minus::before { display: block; transition: none; }" });
  for (const on of [false, true]) {
    await show(on);
    const now = await shots();
    const tag = await h.page.addStyleTag({ content: old });
    const before = await shots();
    await tag.evaluate((el) => el.remove());
    assert.ok(now[0].equals(before[0]) && now[1].equals(before[1]), `the buttons look as they did${on ? " (open one shown)" : ""}`);
  }
  await h.page.evaluate(() => document.querySelector("style:last-of-type").remove());
});

test("labels and layers", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("flat");
    const { createLabel, positionLabel, createPath, createSvgLayer, createGuideLine } = window.engine;
    const label = createLabel('<b onclick="x()">long label text that should wrap somewhere</b><script>1</script>', 300, 200, { anchor: "end", dataType: "arrow", svgId: "a1" });
    zt.labelContainer.appendChild(label);
    positionLabel(label);
    const tex = createLabel('<span class="katex">' + "x".repeat(400) + "</span>", 0, 0, { svgId: "t" });
    zt.labelContainer.appendChild(tex);
    const p = createPath("M 0 0 H 1");
    const layer = createSvgLayer("summary");
    const g = createGuideLine();
    return {
      html: label.innerHTML,
      attrs: [label.id, label.dataset.type, label.dataset.svgId, label.dataset.x, label.dataset.anchor, label.style.color],
      pos: [parseFloat(label.style.left) + label.offsetWidth, parseFloat(label.style.top) + label.offsetHeight / 2, label.style.visibility],
      width: label.offsetWidth <= 200,
      tex: tex.offsetWidth > 200,
      bg: getComputedStyle(label).backgroundColor,
      path: [p.namespaceURI, p.getAttribute("stroke"), p.getAttribute("fill"), p.getAttribute("stroke-width")],
      layer: [layer.getAttribute("class"), layer.getAttribute("overflow")],
      guide: [g.getAttribute("stroke"), g.getAttribute("stroke-width"), g.getAttribute("opacity")],
    };
  });
  assert.equal(r.html, "<b>long label text that should wrap somewhere</b>");
  assert.deepEqual(r.attrs, ["label-a1", "arrow", "a1", "300", "end", "rgb(102, 102, 102)"]);
  assert.ok(Math.abs(r.pos[0] - 300) < 0.5 && Math.abs(r.pos[1] - 200) < 0.5 && r.pos[2] === "visible", JSON.stringify(r.pos));
  assert.equal(r.width, true);
  assert.equal(r.tex, true);
  assert.equal(r.bg, "rgba(255, 255, 255, 0.8)");
  assert.deepEqual(r.path, ["http://www.w3.org/2000/svg", "#666", "none", "2"]);
  assert.deepEqual(r.layer, ["summary", "visible"]);
  assert.deepEqual(r.guide, ["#4dc4ff", "2", "0.45"]);
});

test("branch-style overrides follow data-branch-style", async () => {
  const r = await h.page.evaluate(async () => {
    const zt = await window.mount("deep", { direction: 1 });
    const cs = (el) => getComputedStyle(el);
    const root = zt.findEle("Root");
    const plain = [cs(root).paddingLeft, cs(zt.findEle("L1")).whiteSpace];
    window.engine.applyMapStyle(zt, "", "straight");
    const r1 = zt.findEle("Root");
    const sub = zt.findEle("L2").parentElement;
    const epd = sub.querySelector(".zt-epd").getBoundingClientRect();
    const sp = sub.getBoundingClientRect();
    const straight = [cs(r1).paddingLeft, cs(r1).marginLeft, cs(r1).backgroundColor, Math.round(epd.top + 9 - (sp.top + sp.height / 2)), Math.round(sp.right - epd.right)];
    window.engine.applyMapStyle(zt, "", "handDrawn");
    const hand = [cs(zt.lines.querySelector("path")).strokeWidth, cs(zt.nodes.querySelector(".subLines path")).strokeWidth, cs(zt.findEle("L3").closest(".zt-wrapper")).marginLeft];
    return { plain, straight, hand };
  });
  assert.deepEqual(r.plain, ["30px", "normal"]);
  assert.deepEqual(r.straight, ["3px", "30px", "rgba(0, 0, 0, 0)", 0, 3]);
  assert.deepEqual(r.hand, ["1.6px", "1.4px", "24px"]);
});
